#include "pcantrace.h"

#include "linereading.h"
#include "textscan.h"

#include <cstring>
#include <string>

namespace {

struct Layout
{
    int major = 1;
    int minor = 0;
    std::string columns; // 2.x: one letter per column, "D" last
};

// Columns a 2.x file has when it does not list them.
const char kColumns20[] = "NOTIdlD";
const char kColumns21[] = "NOTBIdRLD";

void readHeader(std::string_view line, Layout& layout)
{
    constexpr std::string_view version = ";$FILEVERSION=";
    constexpr std::string_view columns = ";$COLUMNS=";
    if (line.substr(0, version.size()) == version) {
        const std::string_view text = textscan::trimmed(line.substr(version.size()));
        const std::size_t dot = text.find('.');
        bool majorOk = false;
        bool minorOk = dot != std::string_view::npos;
        layout.major = textscan::toInt32(text.substr(0, dot), &majorOk);
        layout.minor = minorOk ? textscan::toInt32(text.substr(dot + 1), &minorOk) : 0;
        if (!majorOk)
            layout.major = -1; // a version this reader does not know
        if (layout.major == 2 && layout.columns.empty())
            layout.columns = layout.minor == 0 ? kColumns20 : kColumns21;
    } else if (line.substr(0, columns.size()) == columns) {
        layout.columns.clear();
        for (char c : line.substr(columns.size()))
            if (c != ',' && !textscan::isSpace(c))
                layout.columns.push_back(c);
    }
}

// Bytes words[first, first + length) as hex, one byte per word.
LineKind readBytes(const textscan::Fields& words, std::size_t first, CanFrames& frame)
{
    if (frame.length < 0 || frame.length > int(frame.data.size()) || words.size() < first + std::size_t(frame.length))
        return LineKind::Unreadable;
    std::uint8_t bytes[sizeof frame.data];
    for (int i = 0; i < frame.length; ++i) {
        const std::string_view word = words[first + std::size_t(i)];
        bool ok = false;
        const std::int32_t value = textscan::hexToInt32(word, &ok);
        if (!ok || word.size() > 2 || value < 0)
            return LineKind::Unreadable;
        bytes[i] = std::uint8_t(value);
    }
    std::memcpy(frame.data.data(), bytes, std::size_t(frame.length));
    return LineKind::Frame;
}

bool readId(std::string_view word, CanFrames& frame)
{
    bool ok = false;
    frame.id = textscan::hexToInt32Slow(word, &ok);
    return ok && !word.empty() && word.size() <= 8 && textscan::hexDigit(word.front()) >= 0;
}

bool isDirection(std::string_view word)
{
    return word == "Rx" || word == "Tx";
}

//   1)  0  054F 3 01 73 FC                       1.0
//   1)  1059.9  Rx  0300  8  01 ...              1.1
//   1)  1059.9  1  Rx  0300  8  01 ...           1.2
//   1)  1059.9  1  Rx  0300  -  8  01 ...        1.3
LineKind readVersion1Line(const textscan::Fields& words, int minor, CanFrames& frame, double& time)
{
    if (words.size() < 2 || words[0].size() < 2 || words[0].back() != ')')
        return LineKind::Unreadable;
    bool ok = false;
    time = textscan::toDouble(words[1], &ok);
    if (!ok)
        return LineKind::Unreadable;
    std::size_t at = 2;
    if (minor >= 2) {
        if (words.size() <= at)
            return LineKind::Unreadable;
        frame.bus = textscan::toInt32(words[at++], &ok);
        if (!ok)
            return LineKind::Unreadable;
    }
    if (minor >= 1) {
        if (words.size() <= at)
            return LineKind::Unreadable;
        const std::string_view direction = words[at++];
        if (direction == "Error")
            return LineKind::Error;
        if (direction == "Warng")
            return LineKind::Status;
        if (!isDirection(direction))
            return LineKind::Unreadable;
    }
    if (words.size() <= at || !readId(words[at++], frame))
        return LineKind::Unreadable;
    if (minor >= 3 && (words.size() <= at || words[at++] != "-"))
        return LineKind::Unreadable;
    if (words.size() <= at)
        return LineKind::Unreadable;
    frame.length = textscan::toInt32(words[at++], &ok);
    if (!ok || frame.length > 8)
        return LineKind::Unreadable;
    if (words.size() > at && words[at] == "RTR")
        return LineKind::Remote;
    return readBytes(words, at, frame);
}

int fdLength(int code)
{
    static const int lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return code >= 0 && code < 16 ? lengths[code] : -1;
}

//       1      1059.900 DT 1      0300 Rx -  8    00 01 ...   (2.1 columns)
LineKind readVersion2Line(const textscan::Fields& words, const std::string& columns, CanFrames& frame,
                          double& time)
{
    const std::size_t typeAt = columns.find('T');
    const std::size_t timeAt = columns.find('O');
    if (typeAt == std::string::npos || timeAt == std::string::npos || words.size() <= typeAt)
        return LineKind::Unreadable;
    const std::string_view type = words[typeAt];
    const bool fd = type == "FD" || type == "FB" || type == "FE" || type == "BI";
    if (type == "RR")
        return LineKind::Remote;
    if (type == "ER")
        return LineKind::Error;
    if (type == "EC" || type == "ST" || type == "EV")
        return LineKind::Status;
    if (type != "DT" && !fd)
        return LineKind::Unreadable;

    const std::size_t dataAt = columns.find('D');
    const std::size_t fixed = dataAt == std::string::npos ? columns.size() : dataAt;
    if (words.size() < fixed || (dataAt != std::string::npos && dataAt + 1 != columns.size()))
        return LineKind::Unreadable;
    bool ok = false;
    time = textscan::toDouble(words[timeAt], &ok);
    if (!ok)
        return LineKind::Unreadable;
    bool haveId = false;
    bool haveLength = false;
    for (std::size_t k = 0; k < fixed; ++k) {
        const std::string_view word = words[k];
        switch (columns[k]) {
        case 'B':
            frame.bus = textscan::toInt32(word, &ok);
            if (!ok)
                return LineKind::Unreadable;
            break;
        case 'I':
            if (!readId(word, frame))
                return LineKind::Unreadable;
            haveId = true;
            break;
        case 'd':
            if (!isDirection(word))
                return LineKind::Unreadable;
            break;
        case 'l': // the data length, in bytes: it wins over the code
            frame.length = textscan::toInt32(word, &ok);
            if (!ok)
                return LineKind::Unreadable;
            haveLength = true;
            break;
        case 'L':
            if (!haveLength || columns.find('l') == std::string::npos) {
                const int code = textscan::toInt32(word, &ok);
                // A classic frame's codes above 8 still carry 8 bytes.
                frame.length = fd ? fdLength(code) : std::min(code, 8);
                if (!ok || frame.length < 0)
                    return LineKind::Unreadable;
                haveLength = true;
            }
            break;
        default:
            break;
        }
    }
    if (!haveId || !haveLength || (!fd && frame.length > 8))
        return LineKind::Unreadable;
    if (dataAt == std::string::npos)
        return frame.length == 0 ? LineKind::Frame : LineKind::Unreadable;
    return readBytes(words, dataAt, frame);
}

} // namespace

bool startsWithPcanHeader(QIODevice& in)
{
    const QByteArray head = in.peek(256);
    for (char c : head) {
        if (!textscan::isSpace(c))
            return c == ';';
    }
    return false;
}

ReadResult readPcanTrace(QIODevice& in, const ReadOptions& options)
{
    if (options.trace)
        options.trace(QByteArrayLiteral("trc file!"));
    ReadResult result;
    textscan::Fields words;
    Layout layout;
    ReferenceTime reference;

    LineLoopSettings settings;
    settings.stopAtEmptyLine = false;
    settings.breakAtCr = true;
    readFrameLines(in, options, result, settings, [&](std::string_view line, CanFrames& frame) {
        if (line.empty())
            return LineKind::NoFrame;
        if (line.front() == ';') {
            readHeader(line, layout);
            return LineKind::NoFrame;
        }
        textscan::splitWords(line, words);
        double time = 0;
        LineKind kind = LineKind::Unreadable;
        if (layout.major == 1 && layout.minor >= 0 && layout.minor <= 3)
            kind = readVersion1Line(words, layout.minor, frame, time);
        else if (layout.major == 2 && !layout.columns.empty())
            kind = readVersion2Line(words, layout.columns, frame, time);
        if (kind == LineKind::Frame)
            frame.timestamp = reference.since(time) / 1000;
        return kind;
    });
    result.report.summary = summaryLine(QStringLiteral("Read trc file. %1 canbus frames"), result.report);
    return result;
}
