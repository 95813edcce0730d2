#include "tabtrace.h"

#include "linereading.h"
#include "textscan.h"

#include <cstring>
#include <string>

namespace {

// The time with "," read as ".", copied on the stack unless unusually long.
double decimalComma(std::string_view text, std::string& spare)
{
    char copy[64];
    std::string_view converted;
    if (text.size() <= sizeof copy) {
        for (std::size_t i = 0; i < text.size(); ++i)
            copy[i] = text[i] == ',' ? '.' : text[i];
        converted = std::string_view(copy, text.size());
    } else {
        spare.assign(text.data(), text.size());
        for (char& c : spare)
            if (c == ',')
                c = '.';
        converted = spare;
    }
    return textscan::toDouble(converted);
}

// "1,5\tRx\t1\t123\t2\t0102", one tab between the fields and as many bytes
// as the length says: read without splitting. Takes only lines the general
// path reads as this frame; the time is the one decimalComma gives.
bool readPlainLine(std::string_view line, CanFrames& frame, double& seconds)
{
    const char* p = line.data();
    const char* const end = p + line.size();
    const std::string_view time = textscan::takeUntil(p, end, '\t');
    char copy[24];
    if (time.empty() || time.size() > sizeof copy)
        return false;
    for (std::size_t i = 0; i < time.size(); ++i)
        copy[i] = time[i] == ',' ? '.' : time[i];
    if (!textscan::plainDecimal(std::string_view(copy, time.size()), seconds))
        return false;
    std::string_view fields[3];
    for (std::string_view& field : fields) {
        if (p == end || (field = textscan::takeUntil(++p, end, '\t')).empty())
            return false;
    }
    bool ok = false;
    const int length = p < end ? textscan::toInt32(textscan::takeUntil(++p, end, '\t'), &ok) : -1;
    if (!ok || length < 0 || length > int(frame.data.size()))
        return false;
    std::uint8_t bytes[sizeof frame.data];
    if (length > 0) {
        if (p == end || end - ++p < 2 * length)
            return false;
        int i = 0;
#ifdef __SSE2__
        for (; i + 8 <= length && textscan::sixteenHexDigits(p, bytes + i); i += 8)
            p += 16;
#endif
        for (; i < length; ++i, p += 2) {
            const int high = textscan::hexDigit(p[0]);
            const int low = textscan::hexDigit(p[1]);
            if ((high | low) < 0)
                return false;
            bytes[i] = std::uint8_t(high << 4 | low);
        }
    }
    if (p != end && *p != '\t')
        return false;
    frame.id = textscan::hexToInt32(fields[2]);
    // The format has no id kind: only an id beyond 11 bits tells.
    frame.extended = unsigned(frame.id) > 0x7ff;
    frame.length = length;
    std::memcpy(frame.data.data(), bytes, std::size_t(length));
    return true;
}

} // namespace

ReadResult readTabTrace(QIODevice& in, const ReadOptions& options)
{
    if (options.trace)
        options.trace(QByteArrayLiteral("trc file!"));
    ReadResult result;
    textscan::Fields fields;
    std::string time;
    ReferenceTime reference;

    LineLoopSettings settings;
    settings.stopAtEmptyLine = false;
    settings.breakAtCr = true;
    readFrameLines(in, options, result, settings, [&](std::string_view line, CanFrames& frame) {
        if (line.empty() || line.front() == ';')
            return LineKind::NoFrame;
        if (double seconds = 0; readPlainLine(line, frame, seconds)) {
            frame.timestamp = reference.since(seconds);
            return LineKind::Frame;
        }
        textscan::splitSkipEmpty(line, '\t', fields);
        if (fields.size() < 5)
            return LineKind::Unreadable;
        const double seconds = decimalComma(fields[0], time);
        bool ok = false;
        frame.length = textscan::toInt32(fields[4], &ok);
        if (!ok || frame.length < 0 || frame.length > int(frame.data.size()))
            return LineKind::Unreadable;
        const int bytes = fields.size() > 5 ? textscan::fromHex(fields[5], frame.data.data(), int(frame.data.size())) : 0;
        if (bytes < 0)
            return LineKind::Unreadable;
        frame.id = textscan::hexToInt32(fields[3]);
        // The format has no id kind: only an id beyond 11 bits tells.
        frame.extended = unsigned(frame.id) > 0x7ff;
        frame.timestamp = reference.since(seconds);
        // Bytes the line leaves out stay 0, unless the line is cut short.
        return bytes < frame.length ? LineKind::ShortFrame : LineKind::Frame;
    });
    result.report.summary = summaryLine(QStringLiteral("Read trc file. %1 canbus frames"), result.report);
    return result;
}
