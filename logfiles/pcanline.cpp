#include "pcanline.h"

#include "textscan.h"

#include <cstring>

LineKind parsePcanLine(const textscan::Fields& words, CanFrames& frame, double& time)
{
    if (words.size() < 5)
        return LineKind::Unreadable;
    time = textscan::toDouble(words[1]);
    if (words[2] == "Error")
        return LineKind::Error;
    if (words.size() > 5 && words[5] == "RTR")
        return LineKind::Remote;
    frame.bus = 1;
    frame.id = textscan::hexToInt32(words[3]);
    frame.extended = words[3].size() == 8 || unsigned(frame.id) > 0x7ff;
    bool ok = false;
    frame.length = textscan::toInt32(words[4], &ok);
    if (!ok || frame.length < 0 || frame.length > int(frame.data.size())
        || words.size() < std::size_t(5 + frame.length))
        return LineKind::Unreadable;
    // Into a local first: stores through the frame's bytes could alias
    // anything, so the loop would reload its state after each one.
    std::uint8_t bytes[sizeof frame.data];
    const int length = frame.length;
    for (int i = 0; i < length; ++i) {
        if (!textscan::hexByte(words[std::size_t(5 + i)], bytes[i]))
            return LineKind::Unreadable;
    }
    std::memcpy(frame.data.data(), bytes, std::size_t(length));
    return LineKind::Frame;
}

bool readPlainPcanLine(std::string_view line, CanFrames& frame, double& time)
{
    textscan::WordCursor words(line);
    if (words.word().empty() || !words.blanks() || !textscan::plainDecimal(words.word(), time) || !words.blanks())
        return false;
    const std::string_view direction = words.word();
    if (direction.empty() || direction == "Error" || !words.blanks())
        return false;
    const std::string_view idText = words.word();
    if (idText.empty() || !words.blanks())
        return false;
    bool ok = false;
    const int length = textscan::toInt32(words.word(), &ok);
    std::uint8_t bytes[sizeof frame.data];
    // No bytes: an "RTR" may follow, which the general path reads.
    if (!ok || length <= 0 || length > int(frame.data.size()) || !words.hexByteWords(bytes, length)
        || (!words.atEnd() && !words.blanks()))
        return false;
    frame.bus = 1;
    frame.id = textscan::hexToInt32(idText);
    frame.extended = idText.size() == 8 || unsigned(frame.id) > 0x7ff;
    frame.length = length;
    std::memcpy(frame.data.data(), bytes, std::size_t(length));
    return true;
}
