#include "arrowtrace.h"

#include "linereading.h"
#include "textscan.h"

#include <cstring>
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

// The element at p up to the next ':' or the end; empty when it holds a
// space (a second " -> " could be in it) or is empty itself.
std::string_view plainElement(const char*& p, const char* end)
{
    const char* const start = p;
    while (p < end && *p != ':') {
        if (*p == ' ')
            return {};
        ++p;
    }
    return std::string_view(start, std::size_t(p - start));
}

// "HH:mm:ss.zzz -> X:ID=17:L=2:0a:0b", at most 8 bytes as digit pairs: the
// line this tool and its peers write, read without splitting it, into the
// frame list's record. Takes only lines the general path reads as this frame.
bool readPlainLine(std::string_view line, InlineFrame& frame, int& time)
{
    constexpr std::size_t kHead = 16; // the clock and " -> "
    if (line.size() < kHead + 1 || line.compare(12, 4, " -> ") != 0)
        return false;
    time = clockMilliseconds(line.substr(0, 12));
    const char* p = line.data() + kHead;
    const char* const end = line.data() + line.size();
    if (time < 0 || plainElement(p, end).empty() || p == end)
        return false;
    const std::string_view key = plainElement(++p, end);
    const std::size_t equals = key.find('=');
    if (key.empty() || equals == std::string_view::npos || p == end || plainElement(++p, end).empty())
        return false;
    std::uint8_t bytes[8] = {};
    int length = 0;
    for (; p < end; p += 3) {
        if (end - p < 3 || p[0] != ':' || length == int(sizeof bytes))
            return false;
        const int high = textscan::hexDigit(p[1]);
        const int low = textscan::hexDigit(p[2]);
        if ((high | low) < 0 || (end - p > 3 && p[3] != ':'))
            return false;
        bytes[length++] = std::uint8_t(high << 4 | low);
    }
    const std::int32_t id = textscan::toInt32(key.substr(equals + 1, key.find('=', equals + 1) - equals - 1));
    frame.setClassic(id, 0, unsigned(id) > 0x7ff, length, bytes);
    return true;
}

} // namespace

ReadResult readArrowTrace(QIODevice& in, const ReadOptions& options)
{
    ReadResult result;
    textscan::Fields elements;
    std::string payload;
    int reference = -1;

    const auto usual = [&](std::string_view line, InlineFrame& frame) {
        int time = 0;
        if (!readPlainLine(line, frame, time))
            return false;
        if (reference < 0)
            reference = time;
        frame.timestamp = double(time - reference);
        return true;
    };
    readFrameLines(in, options, result, LineLoopSettings{}, usual, [&](std::string_view line, CanFrames& frame) {
        // Pieces around " -> ", empty ones dropped.
        std::string_view pieces[2];
        int count = 0;
        std::string_view rest = line;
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
        const std::string_view idText = key.substr(equals + 1, key.find('=', equals + 1) - equals - 1);
        // The data bytes, joined; on the stack unless the line is unusually long.
        char joined[256];
        std::size_t joinedSize = 0;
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
        if (reference < 0)
            reference = time;
        frame.timestamp = double(time - reference);
        return LineKind::Frame;
    });
    result.report.summary = summaryLine(QStringLiteral("Read txt file. %1 canbus frames"), result.report);
    return result;
}
