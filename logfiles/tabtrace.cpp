#include "tabtrace.h"

#include "linereading.h"
#include "textscan.h"

#include <cstring>
#include <string>

namespace {

// The time with "," read as ".", copied on the stack unless unusually long.
double decimalComma(std::string_view text, std::string& spare)
{
    // The view made below points into this buffer or into spare, so the conversion has to finish
    // before the function returns. "1,234" gives 1.234.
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

// "1,5\tRx\t1\t123\t2\t0102": one tab between the fields, an id of at most
// seven digits, at most 8 bytes and as many as the length says. Read in one
// pass, the whole seconds, direction and bus passed over where they repeat
// the line before's; false leaves the line to the general path, which reads these
// lines as this frame, with the time decimalComma gives.
class UsualLineReader
{
public:
    bool read(std::string_view line, double& seconds, InlineFrame& frame);

private:
    textscan::RepeatedText wholeText; // "12345,"
    std::uint64_t whole = 0;
    int wholeDigits = 0;
    bool negative = false;
    textscan::RepeatedText middle; // "\tRx\t1\t"
};

bool UsualLineReader::read(std::string_view line, double& seconds, InlineFrame& frame)
{
    constexpr std::ptrdiff_t kRepeat = std::ptrdiff_t(textscan::RepeatedText::kMaxLength);
    const char* p = line.data();
    const char* const end = p + line.size();
    std::uint64_t fraction = 0;
    int places = 0;
    if (end - p >= kRepeat && wholeText.startsAt(p)) {
        p = textscan::readDigits(p + wholeText.length(), end, 16, fraction, places);
    } else {
        const char* const start = p;
        negative = p < end && *p == '-';
        p += negative;
        p = textscan::readDigits(p, end, 16, whole, wholeDigits);
        if (p < end && (*p == ',' || *p == '.')) {
            wholeText.rememberWithin(start, p + 1, end);
            p = textscan::readDigits(p + 1, end, 16, fraction, places);
        } else {
            wholeText.forget();
        }
    }
    if (p == end || *p != '\t' || wholeDigits + places == 0 || wholeDigits + places > 15)
        return false;
    seconds = textscan::exactDecimal(whole, fraction, places);
    if (negative)
        seconds = -seconds;
    if (end - p >= kRepeat && middle.startsAt(p)) {
        p += middle.length();
    } else {
        const char* const start = p;
        for (int field = 0; field < 2; ++field) {
            const char* const word = ++p;
            while (p < end && *p != '\t')
                ++p;
            if (p == end || p == word)
                return false;
        }
        ++p;
        middle.rememberWithin(start, p, end);
    }
    const char* const idText = p;
    std::uint32_t id = 0;
    for (int digit; p < end && (digit = textscan::hexDigit(*p)) >= 0; ++p)
        id = id << 4 | unsigned(digit);
    if (p == end || *p != '\t' || p == idText || p - idText > 7)
        return false;
    const char* const lengthText = ++p;
    int length = 0;
    for (; p < end && unsigned(*p - '0') <= 9u && length <= 8; ++p)
        length = length * 10 + (*p - '0');
    if (p == lengthText || length > 8)
        return false;
    std::uint8_t bytes[8] = {};
    if (length > 0) {
        if (p == end || *p != '\t' || end - ++p < 2 * length)
            return false;
        int i = 0;
#ifdef __SSE2__
        if (length == 8 && textscan::sixteenHexDigits(p, bytes)) {
            p += 16;
            i = 8;
        }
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
    // The format has no id kind: only an id beyond 11 bits tells.
    frame.setClassic(std::int32_t(id), 0, id > 0x7ffu, int(length), bytes);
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
    UsualLineReader usualLines;
    const auto usual = [&](std::string_view line, InlineFrame& frame) {
        double seconds = 0;
        if (!usualLines.read(line, seconds, frame))
            return false;
        frame.timestamp = reference.since(seconds);
        return true;
    };
    readFrameLines(in, options, result, settings, usual, [&](std::string_view line, CanFrames& frame) {
        if (line.empty() || line.front() == ';')
            return LineKind::NoFrame;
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
