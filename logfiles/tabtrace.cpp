/*
 * Reads tab-separated traces by handing a per-line callback to readFrameLines. The callback splits
 * a line, checks the field count and the length, then decodes payload, id and time into the frame.
 * The fields, the spare string and the reference time are shared by all lines of one call.
 */
#include "tabtrace.h"

#include "linereading.h"
#include "textscan.h"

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
    // Empty lines thus reach the callback, which must test for them before it calls front().
    settings.stopAtEmptyLine = false;
    settings.breakAtCr = true;
    readFrameLines(in, options, result, settings, [&](std::string_view line, CanFrames& frame) {
        if (line.empty() || line.front() == ';')
            return LineKind::NoFrame;
        textscan::splitSkipEmpty(line, '\t', fields);
        if (fields.size() < 5)
            return LineKind::Unreadable;
        const double seconds = decimalComma(fields[0], time);
        bool ok = false;
        frame.length = textscan::toInt32(fields[4], &ok);
        // The length bounds the payload, so a value outside 0 to the size of frame.data rejects
        // the line.
        if (!ok || frame.length < 0 || frame.length > int(frame.data.size()))
            return LineKind::Unreadable;
        // A line without a sixth field counts as zero payload bytes: with length 0 it is a full
        // frame, with length 8 a short one.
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
