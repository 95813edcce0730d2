#include "commatrace.h"

#include "linereading.h"
#include "textscan.h"

#include <cstring>
#include <string>

namespace {

// "R,150,100,01,02,,,,,,,...,1,0", every byte field empty or two hex
// digits: read without splitting. Takes only lines the general path reads
// as this frame, with the same raw time, into the frame list's record.
bool readPlainLine(std::string_view line, InlineFrame& frame, double& time)
{
    const char* p = line.data();
    const char* const end = p + line.size();
    textscan::takeUntil(p, end, ',');
    if (p == end || !textscan::plainDecimal(textscan::takeUntil(++p, end, ','), time) || p == end)
        return false;
    const std::string_view idText = textscan::takeUntil(++p, end, ',');
    std::uint8_t bytes[8] = {};
    int length = 0;
    for (int i = 0; i < 8; ++i) {
        if (p == end)
            return false;
        const std::string_view field = textscan::takeUntil(++p, end, ',');
        if (field.empty())
            continue;
        const int high = field.size() == 2 ? textscan::hexDigit(field[0]) : -1;
        const int low = field.size() == 2 ? textscan::hexDigit(field[1]) : -1;
        if ((high | low) < 0)
            return false;
        bytes[length++] = std::uint8_t(high << 4 | low);
    }
    // The ASCII field, then at least the count field: thirteen in all.
    if (p == end)
        return false;
    textscan::takeUntil(++p, end, ',');
    if (p == end)
        return false;
    const std::int32_t id = textscan::hexToInt32(idText);
    frame.setClassic(id, 0, unsigned(id) > 0x7ff, length, bytes);
    return true;
}

} // namespace

ReadResult readCommaTrace(QIODevice& in, const ReadOptions& options)
{
    if (options.trace)
        options.trace(QByteArrayLiteral("csv file!"));
    ReadResult result;
    textscan::Fields fields;
    std::string time;
    bool started = false;
    bool haveReference = false;
    double reference = 0;

    LineLoopSettings settings;
    settings.stopAtEmptyLine = false; // until the header, blank lines are passed over
    const auto usual = [&](std::string_view line, InlineFrame& frame) {
        double time = 0;
        if (!started || !readPlainLine(line, frame, time))
            return false;
        if (!haveReference) {
            reference = time;
            haveReference = true;
        }
        frame.timestamp = time - reference;
        return true;
    };
    readFrameLines(in, options, result, settings, usual, [&](std::string_view line, CanFrames& frame) {
        if (!started) {
            if (line == "TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD") {
                started = true;
                settings.stopAtEmptyLine = true;
                if (options.trace)
                    options.trace(QByteArrayLiteral("Found start marker"));
            }
            return LineKind::NoFrame;
        }
        textscan::splitKeepEmpty(line, ',', fields);
        if (fields.size() < 13) {
            if (options.trace)
                options.trace("Invalid line >" + QByteArray(line.data(), int(line.size())) + '<');
            return LineKind::Unreadable;
        }
        // "!" stands for a digit the tool did not print: read as "0".
        char copy[64];
        std::string_view timeText = fields[1];
        if (timeText.size() <= sizeof copy) {
            for (std::size_t i = 0; i < timeText.size(); ++i)
                copy[i] = timeText[i] == '!' ? '0' : timeText[i];
            timeText = std::string_view(copy, timeText.size());
        } else {
            time.assign(timeText.data(), timeText.size());
            for (char& c : time)
                if (c == '!')
                    c = '0';
            timeText = time;
        }
        const double value = textscan::toDouble(timeText);
        frame.id = textscan::hexToInt32(fields[2]);
        // The format has no id kind: only an id beyond 11 bits tells.
        frame.extended = unsigned(frame.id) > 0x7ff;
        for (std::size_t i = 3; i <= 10; ++i) {
            if (fields[i].empty())
                continue;
            if (!textscan::hexByte(fields[i], frame.data[std::size_t(frame.length++)]))
                return LineKind::Unreadable;
        }
        if (!haveReference) {
            reference = value;
            haveReference = true;
        }
        frame.timestamp = value - reference;
        return LineKind::Frame;
    });
    if (!started)
        result.report.error = QStringLiteral("no line \"TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD\" found");
    result.report.summary = summaryLine(QStringLiteral("Read csv file. %1 canbus frames"), result.report);
    return result;
}
