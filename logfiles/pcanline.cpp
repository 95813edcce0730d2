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

bool PlainPcanLines::read(std::string_view line, InlineFrame& frame, double& time)
{
    constexpr std::ptrdiff_t kRepeat = std::ptrdiff_t(textscan::RepeatedText::kMaxLength);
    const char* const end = line.data() + line.size();
    textscan::WordCursor words(line);
    if (words.word().empty() || !words.blanks() || !textscan::plainDecimal(words.word(), time))
        return false;
    // The remembered words end in blanks: a longer run leaves an empty id.
    if (end - words.position() >= kRepeat && direction.startsAt(words.position())) {
        words.skip(direction.length());
    } else {
        const char* const start = words.position();
        if (!words.blanks())
            return false;
        const std::string_view name = words.word();
        if (name.empty() || name == "Error" || !words.blanks())
            return false;
        direction.rememberWithin(start, words.position(), end);
    }
    const std::string_view idText = words.word();
    if (idText.empty())
        return false;
    // The remembered length ends in its digits: the bytes' blanks must follow.
    if (end - words.position() >= kRepeat && lengthWord.startsAt(words.position())) {
        words.skip(lengthWord.length());
    } else {
        const char* const start = words.position();
        if (!words.blanks())
            return false;
        bool ok = false;
        const int count = textscan::toInt32(words.word(), &ok);
        // No bytes: an "RTR" may follow, which the general path reads.
        if (!ok || count <= 0 || count > 8)
            return false;
        length = count;
        lengthWord.rememberWithin(start, words.position(), end);
    }
    std::uint8_t bytes[8] = {};
    if (!words.hexByteWords(bytes, length) || (!words.atEnd() && !words.blanks()))
        return false;
    const std::int32_t id = textscan::hexToInt32(idText);
    frame.setClassic(id, 1, idText.size() == 8 || unsigned(id) > 0x7ff, length, bytes);
    return true;
}
