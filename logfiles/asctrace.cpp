#include "asctrace.h"

#include "linereading.h"
#include "textscan.h"

#include <cstring>

namespace {

struct AscState
{
    bool decimal = false;       // "base dec": ids and bytes in decimal
    bool relative = false;      // "timestamps relative": each time counts from the line before
    bool haveReference = false;
    double reference = 0;
    double clock = 0;           // the running time of relative files
};

bool isSingleDigit(std::string_view word, char low, char high)
{
    return word.size() == 1 && word[0] >= low && word[0] <= high;
}

std::int32_t readNumber(std::string_view text, bool decimal, bool* ok = nullptr)
{
    return decimal ? textscan::toInt32(text, ok) : textscan::hexToInt32(text, ok);
}

// "123", "12345678x": the trailing x marks an extended id.
bool readId(std::string_view text, bool decimal, int& id)
{
    if (!text.empty() && (text.back() == 'x' || text.back() == 'X'))
        text.remove_suffix(1);
    bool ok = false;
    id = readNumber(text, decimal, &ok);
    return ok;
}

bool hasExtendedMark(std::string_view idText)
{
    return !idText.empty() && (idText.back() == 'x' || idText.back() == 'X');
}

LineKind readPayload(const textscan::Fields& words, std::size_t first, bool decimal,
                     CanFrames& frame)
{
    if (frame.length < 0 || frame.length > int(frame.data.size())
        || words.size() < first + std::size_t(frame.length))
        return LineKind::Unreadable;
    // Into a local first: stores through the frame's bytes could alias
    // anything, so the loop would reload its state after each one.
    std::uint8_t bytes[sizeof frame.data];
    const int length = frame.length;
    if (decimal) {
        for (int i = 0; i < length; ++i)
            bytes[i] = std::uint8_t(textscan::toInt32(words[first + std::size_t(i)]));
    } else {
        for (int i = 0; i < length; ++i) {
            if (!textscan::hexByte(words[first + std::size_t(i)], bytes[i]))
                return LineKind::Unreadable;
        }
    }
    std::memcpy(frame.data.data(), bytes, std::size_t(length));
    return LineKind::Frame;
}

//  0.4 CANFD 1 Rx 123 [name] 1 0 9 12 11 22 ... 130000 130 3000 ...
LineKind readFdLine(const textscan::Fields& words, const AscState& state, CanFrames& frame)
{
    if (words.size() < 9)
        return LineKind::Unreadable;
    if (words[4] == "ErrorFrame")
        return LineKind::Error;
    // Vector puts an optional symbolic name after the id; BRS and ESI are 0 or 1.
    const std::size_t shift = isSingleDigit(words[5], '0', '1') && isSingleDigit(words[6], '0', '1') ? 0 : 1;
    if (words.size() < 9 + shift)
        return LineKind::Unreadable;
    bool ok = false;
    frame.bus = textscan::toInt32(words[2]);
    if (!readId(words[4], state.decimal, frame.id))
        return LineKind::Unreadable;
    frame.extended = hasExtendedMark(words[4]);
    frame.fd = true;
    frame.brs = words[5 + shift] == "1";
    frame.length = textscan::toInt32(words[8 + shift], &ok);
    if (!ok)
        return LineKind::Unreadable;
    const LineKind kind = readPayload(words, 9 + shift, state.decimal, frame);
    // After the bytes: message duration, bit count, then the flags, 0x10 = remote.
    const std::size_t flags = 9 + shift + std::size_t(frame.length) + 2;
    if (kind != LineKind::Frame || flags >= words.size())
        return kind;
    // Vector writes the CRC and more after the flags: flags as the last word
    // may be cut short, and a cut "3000" would read as remote "30".
    const bool flagsWhole = flags + 1 < words.size();
    if (textscan::hexToInt32(words[flags]) & 0x10)
        return flagsWhole ? LineKind::Remote : LineKind::Incomplete;
    return flagsWhole ? kind : LineKind::ShortFrame;
}

//  0.001 2 123x Rx d 8 01 02 03 04 05 06 07 08
LineKind readClassicLine(const textscan::Fields& words, const AscState& state, CanFrames& frame)
{
    if (words.size() < 3)
        return LineKind::Incomplete;
    if (words[2] == "ErrorFrame")
        return LineKind::Error;
    if (words.size() < 5)
        return LineKind::Incomplete;
    if (words[4] == "r")
        return LineKind::Remote;
    if (words[4] != "d")
        return LineKind::NoFrame; // statistics, status and other events
    if (words.size() < 6)
        return LineKind::Unreadable;
    frame.bus = textscan::toInt32(words[1]);
    if (!readId(words[2], state.decimal, frame.id))
        return LineKind::Unreadable;
    frame.extended = hasExtendedMark(words[2]);
    bool ok = false;
    frame.length = textscan::toInt32(words[5], &ok);
    if (!ok)
        return LineKind::Unreadable;
    return readPayload(words, 6, state.decimal, frame);
}

// "0.001 2 123x Rx d 8 01 02 ...", ids and bytes in hex, at most 8 bytes:
// the line most files are made of, read without splitting it, straight into
// the frame list's record. Takes only lines the general path reads as this
// frame, and no others.
bool readPlainClassicLine(std::string_view line, InlineFrame& frame, double& time)
{
    textscan::WordCursor words(line);
    if (!textscan::plainDecimal(words.word(), time) || !words.blanks())
        return false;
    bool ok = false;
    const int channel = textscan::toInt32(words.word(), &ok);
    if (!ok || channel <= 0 || channel > 0xffff || !words.blanks())
        return false;
    const std::string_view idText = words.word();
    int id = 0;
    if (!readId(idText, false, id) || !words.blanks() || words.word().empty() || !words.blanks()
        || words.word() != "d" || !words.blanks())
        return false;
    const int length = textscan::toInt32(words.word(), &ok);
    std::uint8_t bytes[8] = {};
    if (!ok || length < 0 || length > 8 || !words.hexByteWords(bytes, length))
        return false;
    if (!words.atEnd() && !words.blanks())
        return false;
    frame.setClassic(id, std::uint16_t(channel), hasExtendedMark(idText), length, bytes);
    return true;
}

} // namespace

ReadResult readAscTrace(QIODevice& in, const ReadOptions& options)
{
    ReadResult result;
    textscan::Fields words;
    AscState state;

    const auto usual = [&](std::string_view line, InlineFrame& frame) {
        double time = 0;
        if (state.decimal || !readPlainClassicLine(line, frame, time))
            return false;
        if (!state.haveReference) {
            state.reference = time;
            state.haveReference = true;
        }
        if (state.relative)
            state.clock += time;
        frame.timestamp = (state.relative ? state.clock : time) - state.reference;
        return true;
    };
    readFrameLines(in, options, result, LineLoopSettings{}, usual, [&](std::string_view line, CanFrames& frame) {
        double time = 0;
        textscan::splitWords(line, words);
        bool isTime = false;
        time = textscan::toDouble(words[0], &isTime);
        if (!state.haveReference) {
            state.reference = time;
            state.haveReference = true;
        }
        if (!isTime) {
            if (words[0] == "base" && words.size() >= 4) {
                state.decimal = words[1] == "dec";
                state.relative = words[3] == "relative";
            }
            return LineKind::NoFrame;
        }
        if (state.relative)
            state.clock += time;
        if (words.size() < 2)
            return LineKind::Incomplete;
        LineKind kind = LineKind::NoFrame;
        if (words[1] == "CANFD") {
            kind = readFdLine(words, state, frame);
        } else {
            bool isChannel = false;
            const int channel = textscan::toInt32(words[1], &isChannel);
            if (isChannel && channel > 0)
                kind = readClassicLine(words, state, frame);
            else if (std::string_view("CANFD").substr(0, words[1].size()) == words[1])
                kind = LineKind::Incomplete;
        }
        frame.timestamp = (state.relative ? state.clock : time) - state.reference;
        return kind;
    });
    result.report.summary = summaryLine(QStringLiteral("Read candump file. %1 canbus frames"), result.report);
    return result;
}
