/*
 * Turns arrow-separated text lines into frames. readFrameLines() drives the loop and calls the
 * lambda, which splits a line at the arrows, checks the clock time, takes the id from the second
 * element and the bytes from the fourth on, and returns Unreadable at the first part that does not
 * fit. Only the reference time carries meaning from line to line; elements and payload are scratch
 * storage.
 */
#include "arrowtrace.h"

#include "linereading.h"
#include "textscan.h"

#include <string>

namespace {

int twoDigits(const char* p)
{
    // Checking both characters first keeps signs and blanks out; -1 cannot clash with a result,
    // which is 0 to 99.
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// "HH:mm:ss.zzz" as milliseconds of the day, -1 when it is no valid time.
int clockMilliseconds(std::string_view text)
{
    text = textscan::trimmed(text);
    if (text.size() != 12 || text[2] != ':' || text[5] != ':' || text[8] != '.')
        return -1;
    const int hours = twoDigits(text.data());
    const int minutes = twoDigits(text.data() + 3);
    const int seconds = twoDigits(text.data() + 6);
    const int millisHigh = twoDigits(text.data() + 9);
    const char last = text[11];
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59
        || millisHigh < 0 || last < '0' || last > '9')
        return -1;
    // 12:00:00.500 gives 43200000 + 50 * 10 + 0 = 43200500.
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + millisHigh * 10 + (last - '0');
}

} // namespace

ReadResult readArrowTrace(QIODevice& in, const ReadOptions& options)
{
    ReadResult result;
    textscan::Fields elements;
    std::string payload;
    int reference = -1;

    readFrameLines(in, options, result, LineLoopSettings{}, [&](std::string_view line, CanFrames& frame) {
        // Pieces around " -> ", empty ones dropped.
        std::string_view pieces[2];
        int count = 0;
        std::string_view rest = line;
        // Stops at two pieces, so text after a further arrow is ignored; a leading arrow yields an
        // empty piece, which takes no slot.
        while (count < 2 && !rest.empty()) {
            const std::size_t arrow = rest.find(" -> ");
            const std::string_view piece = rest.substr(0, arrow);
            if (!piece.empty())
                pieces[count++] = piece;
            rest = arrow == std::string_view::npos ? std::string_view() : rest.substr(arrow + 4);
        }
        if (count < 2)
            return LineKind::Unreadable;
        const int time = clockMilliseconds(pieces[0]);
        if (time < 0)
            return LineKind::Unreadable;
        textscan::splitSkipEmpty(pieces[1], ':', elements);
        // "X:ID=17:L=1": without its length element the line is cut short.
        if (elements.size() < 3)
            return LineKind::Unreadable;
        const std::string_view key = elements[1];
        const std::size_t equals = key.find('=');
        if (equals == std::string_view::npos)
            return LineKind::Unreadable;
        // In "ID=17" the second find returns npos, and substr cuts the huge count to the end of
        // the text: 17. In "ID=17=x" the count is 5 - 2 - 1 = 2, also 17.
        const std::string_view idText = key.substr(equals + 1, key.find('=', equals + 1) - equals - 1);
        // The data bytes, joined; on the stack unless the line is unusually long.
        char joined[256];
        std::size_t joinedSize = 0;
        // Measured before copying, so the loop that fills joined needs no bounds check.
        for (std::size_t i = 3; i < elements.size(); ++i)
            joinedSize += elements[i].size();
        std::string_view bytes;
        if (joinedSize <= sizeof joined) {
            char* out = joined;
            for (std::size_t i = 3; i < elements.size(); ++i) {
                for (char c : elements[i]) // two digits each, a call per copy would dominate
                    *out++ = c;
            }
            bytes = std::string_view(joined, joinedSize);
        } else {
            payload.clear();
            for (std::size_t i = 3; i < elements.size(); ++i)
                payload.append(elements[i].data(), elements[i].size());
            bytes = payload;
        }
        frame.length = textscan::fromHex(bytes, frame.data.data(), int(frame.data.size()));
        if (frame.length < 0)
            return LineKind::Unreadable;
        frame.id = textscan::toInt32(idText);
        // The format has no id kind: only an id beyond 11 bits tells.
        frame.extended = unsigned(frame.id) > 0x7ff;
        // Set only by a line that passed the checks above; -1 is free as a mark because midnight
        // counts as 0. Lines at 12:00:00.500 and 12:00:01.000 get 0 and 500.
        if (reference < 0)
            reference = time;
        frame.timestamp = double(time - reference);
        return LineKind::Frame;
    });
    result.report.summary = summaryLine(QStringLiteral("Read txt file. %1 canbus frames"), result.report);
    return result;
}
