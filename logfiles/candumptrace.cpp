#include "candumptrace.h"

#include "linereading.h"
#include "textscan.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Seconds kept as whole and fraction: epoch times of can-utils logs would
// lose their microseconds in one double.
struct Seconds
{
    // Both parts carry the sign: -1.5 is -1 and -0.5. That way -0.5 keeps its sign although its
    // whole part is 0.
    std::int64_t whole = 0;
    double fraction = 0;
};

// Divisors of a fraction's digits, by their count.
constexpr double kFractionScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// "(1700000000.123456)", what every candump line starts with.
bool parsePlainSeconds(std::string_view text, Seconds& seconds)
{
    if (text.size() < 4 || text.front() != '(' || text.back() != ')')
        return false;
    const char* p = text.data() + 1;
    const char* const end = text.data() + text.size() - 1;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::uint64_t whole = 0;
    int digits = 0;
    p = textscan::readDigits(p, end, 18, whole, digits);
    if (digits == 0 || p == end || *p != '.')
        return false;
    ++p;
    std::uint64_t fraction = 0;
    int places = 0;
    p = textscan::readDigits(p, end, 12, fraction, places);
    if (places == 0 || p != end)
        return false;
    const double part = double(fraction) / kFractionScale[places];
    const std::int64_t signedWhole = std::int64_t(whole);
    seconds = negative ? Seconds{-signedWhole, -part} : Seconds{signedWhole, part};
    return true;
}

// Fallback for times the strict form declines. It reports no failure: a text that cannot be read
// counts as time 0.
Seconds parseSeconds(std::string_view text)
{
    Seconds plain;
    if (parsePlainSeconds(text, plain))
        return plain;
    // Every "(" and ")" is dropped, wherever it stands.
    char buffer[64];
    std::size_t n = 0;
    for (char c : text) {
        if (c == '(' || c == ')')
            continue;
        // More than 64 characters without the brackets are no time, and the result is 0.
        if (n == sizeof buffer)
            return {};
        buffer[n++] = c;
    }
    const std::string_view clean = textscan::trimmed(std::string_view(buffer, n));
    const std::size_t dot = clean.find('.');
    if (dot != std::string_view::npos && dot + 1 < clean.size()) {
        std::string_view head = clean.substr(0, dot);
        // The sign is taken off first and applied to both parts at the end; "-.5" would otherwise
        // lose it, having no whole digits. A second minus sign is refused below.
        const bool negative = !head.empty() && head.front() == '-';
        if (negative)
            head.remove_prefix(1);
        bool headOk = head.empty();
        const std::int64_t whole = head.empty() ? 0 : textscan::toInt64(head, &headOk);
        bool tailOk = false;
        // The dot stays with the digits, so ".25" converts directly to the fraction.
        const double fraction = textscan::toDouble(clean.substr(dot), &tailOk);
        if (headOk && tailOk && (head.empty() || head.front() != '-'))
            return negative ? Seconds{-whole, -fraction} : Seconds{whole, fraction};
    }
    // Anything else that converts ("12", "1e3"); what does not reads as 0.
    return {0, textscan::toDouble(clean)};
}

// "can2" is bus 2; a name without trailing digits, or too many, bus 0.
int busOfInterface(std::string_view interface)
{
    std::size_t digits = 0;
    while (digits < interface.size() && std::isdigit(static_cast<unsigned char>(interface[interface.size() - 1 - digits])))
        ++digits;
    // "can12" gives 12 and "can12345" gives 0; with four digits at most the sum cannot exceed
    // 9999.
    if (digits == 0 || digits > 4)
        return 0;
    int bus = 0;
    for (char c : interface.substr(interface.size() - digits))
        bus = bus * 10 + (c - '0');
    return bus;
}

// The line as candump -l writes it: "(seconds) interface id#hexdata", one
// space between the words, an id of at most 8 digits that is no error
// frame, data only hex digit pairs (at most 8). Read in one pass, the id's
// value taken as its digits are found, the whole seconds and the interface
// passed over where they repeat the line before's; false leaves the line to
// the general path, which reads these lines the same way.
class UsualLineReader
{
public:
    bool read(std::string_view line, Seconds& time, InlineFrame& frame);

private:
    bool readWholeSeconds(const char*& p, const char* end);
    bool readInterface(const char*& p, const char* end);

    textscan::RepeatedText wholeText; // "(1700000000."
    std::uint64_t whole = 0;
    bool negative = false;
    textscan::RepeatedText interfaceText; // "can0 "
    int bus = 0;
};

bool UsualLineReader::readWholeSeconds(const char*& p, const char* end)
{
    const char* const start = p;
    if (end - p >= std::ptrdiff_t(textscan::RepeatedText::kMaxLength) && wholeText.startsAt(p)) {
        p += wholeText.length();
        return end - p >= 8;
    }
    ++p;
    const bool minus = *p == '-';
    p += minus;
    std::uint64_t value = 0;
    int digits = 0;
    p = textscan::readDigits(p, end, 18, value, digits);
    if (digits == 0 || end - p < 9 || *p != '.')
        return false;
    ++p;
    whole = value;
    negative = minus;
    wholeText.rememberWithin(start, p, end);
    return true;
}

bool UsualLineReader::readInterface(const char*& p, const char* end)
{
    if (end - p >= std::ptrdiff_t(textscan::RepeatedText::kMaxLength) && interfaceText.startsAt(p)) {
        p += interfaceText.length();
        return true;
    }
    const char* const name = p;
    while (p < end && *p != ' ')
        ++p;
    if (p == end || p == name)
        return false;
    bus = busOfInterface(std::string_view(name, std::size_t(p - name)));
    ++p;
    interfaceText.rememberWithin(name, p, end);
    return true;
}

bool UsualLineReader::read(std::string_view line, Seconds& time, InlineFrame& frame)
{
    const char* const end = line.data() + line.size();
    const char* p = line.data();
    if (end - p < 4 || *p != '(' || !readWholeSeconds(p, end))
        return false;
    std::uint32_t fraction = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const int places = textscan::digitRun(p, fraction); // 8 or more: the general path
#else
    std::uint64_t digitsValue = 0;
    int places = 0;
    textscan::readDigits(p, end, 8, digitsValue, places);
    fraction = std::uint32_t(digitsValue);
#endif
    p += places;
    if (places == 0 || places == 8 || end - p < 2 || p[0] != ')' || p[1] != ' ')
        return false;
    const double part = double(fraction) / kFractionScale[places];
    time = negative ? Seconds{-std::int64_t(whole), -part} : Seconds{std::int64_t(whole), part};
    p += 2;
    if (!readInterface(p, end))
        return false;
    const char* const idText = p;
    std::uint32_t id = 0;
    for (int digit; p < end && (digit = textscan::hexDigit(*p)) >= 0; ++p)
        id = id << 4 | unsigned(digit);
    const std::ptrdiff_t idDigits = p - idText;
    if (p == end || *p != '#' || idDigits == 0 || idDigits > 8 || id > 0x7fffffffu
        || (idDigits == 8 && (id & 0x20000000u)))
        return false;
    ++p;
    std::uint8_t bytes[8] = {};
    int length = 0;
#ifdef __SSE2__
    if (end - p >= 16 && textscan::sixteenHexDigits(p, bytes)) {
        p += 16;
        length = 8;
    }
#endif
    for (; end - p >= 2 && length < 8; p += 2) {
        const int high = textscan::hexDigit(p[0]);
        const int low = textscan::hexDigit(p[1]);
        if ((high | low) < 0)
            break;
        bytes[length++] = std::uint8_t(high << 4 | low);
    }
    if (p != end && *p != ' ')
        return false;
    frame.id = std::int32_t(id);
    frame.length = std::uint8_t(length);
    frame.flags = idDigits == 8 || id > 0x7ffu ? CanFrameList::kExtended : 0; // as isExtendedIdText()
    std::memcpy(&frame.payload, bytes, sizeof bytes);
    frame.bus = std::uint16_t(bus); // at most 4 digits
    return true;
}

// candump writes standard ids in 3 digits and extended ones in 8; an id
// too large for 11 bits is extended however it is written.
bool isExtendedIdText(std::string_view idText, int id)
{
    // "00000123" is extended by its width, "800" by its value. The unsigned comparison also makes
    // a negative id extended.
    return idText.size() == 8 || unsigned(id) > 0x7ff;
}

// "(1.5) can0 123#0102", "123##1...", "123#R": the shape candump -l writes.
bool isCandumpLine(std::string_view line)
{
    const std::size_t space = line.find(' ');
    Seconds time;
    if (space == std::string_view::npos || !parsePlainSeconds(line.substr(0, space), time))
        return false;
    std::string_view rest = line.substr(space + 1);
    const std::size_t nameEnd = rest.find(' ');
    if (nameEnd == 0 || nameEnd == std::string_view::npos)
        return false;
    std::string_view frame = rest.substr(nameEnd + 1);
    const std::size_t end = frame.find(' ');
    frame = frame.substr(0, end); // flags after the frame, as candump -x prints them
    const std::size_t hash = frame.find('#');
    if (hash == 0 || hash == std::string_view::npos || hash > 8)
        return false;
    for (char c : frame.substr(0, hash))
        if (textscan::hexDigit(c) < 0)
            return false;
    std::string_view data = frame.substr(hash + 1);
    if (!data.empty() && (data.front() == 'R' || data.front() == 'r'))
        return true;
    // In "123##1AABB" the first "#" is already gone, so two more characters go and "AABB" is
    // checked. For "123##" only one is left, hence the min.
    if (!data.empty() && data.front() == '#')
        data.remove_prefix(std::min<std::size_t>(2, data.size())); // FD marker and flag digit
    for (char c : data)
        if (textscan::hexDigit(c) < 0)
            return false;
    return true;
}

// "# gap: 57 frames not written over 1200 ms": the capture marks lost lines
// so; no candump line starts with "#".
bool isCommentLine(std::string_view line)
{
    return !line.empty() && line.front() == '#';
}

} // namespace

bool looksLikeCandump(QIODevice& in)
{
    // Peeking leaves the position alone, so the same device can be read from the start afterwards.
    const QByteArray head = in.peek(1 << 16);
    std::string_view rest(head.constData(), std::size_t(head.size()));
    const bool wholeFile = head.size() < (1 << 16);
    int lines = 0;
    while (!rest.empty() && lines < 8) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos && !wholeFile)
            break; // a line cut by the peek says nothing
        const std::string_view line = textscan::trimmed(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty() || isCommentLine(line))
            continue;
        // One line of another shape refuses the file; eight good ones are enough, and blank lines
        // and comments do not count towards them.
        if (!isCandumpLine(line))
            return false;
        ++lines;
    }
    // An empty file, or one with nothing but comments, is not recognised.
    return lines > 0;
}

ReadResult readCandump(QIODevice& in, const ReadOptions& options)
{
    ReadResult result;
    textscan::Fields pieces;
    bool haveReference = false;
    Seconds reference;

    const auto since = [&](const Seconds& time) {
        if (!haveReference) {
            reference = time;
            haveReference = true;
        }
        // Exact as integers; whole seconds of 19 digits may not subtract so.
        std::int64_t whole = 0;
        const double wholeSeconds = __builtin_sub_overflow(time.whole, reference.whole, &whole)
                                        ? double(time.whole) - double(reference.whole)
                                        : double(whole);
        return wholeSeconds + (time.fraction - reference.fraction);
    };
    UsualLineReader usualLines;
    const auto usual = [&](std::string_view line, InlineFrame& frame) {
        Seconds time;
        if (!usualLines.read(line, time, frame))
            return false;
        if (!options.busFromInterface)
            frame.bus = 0;
        frame.timestamp = since(time);
        return true;
    };
    readFrameLines(in, options, result, LineLoopSettings{}, usual, [&](std::string_view line, CanFrames& frame) {
        if (isCommentLine(line))
            return LineKind::NoFrame;
        textscan::splitSkipEmpty(line, ' ', pieces);
        if (pieces.size() < 3)
            return LineKind::Unreadable;
        const Seconds time = parseSeconds(pieces[0]);
        if (!haveReference) {
            reference = time;
            haveReference = true;
        }
        if (options.busFromInterface)
            frame.bus = busOfInterface(pieces[1]);
        const std::string_view text = pieces[2];
        std::string_view idText;
        std::string_view payload;
        const std::size_t fd = text.find("##");
        if (fd != std::string_view::npos) {
            idText = text.substr(0, fd);
            payload = text.substr(std::min(text.size(), fd + 3)); // the FD flag digit is no data
            frame.fd = true;
            frame.brs = fd + 2 < text.size() && (textscan::hexDigit(text[fd + 2]) & 1) == 1;
        } else {
            const std::size_t hash = text.find('#');
            if (hash == std::string_view::npos)
                return LineKind::Unreadable;
            idText = text.substr(0, hash);
            payload = text.substr(hash + 1);
            // "123#R" and "123#R4": a request without data.
            if (!payload.empty() && (payload.front() == 'R' || payload.front() == 'r'))
                return LineKind::Remote;
        }
        frame.id = textscan::hexToInt32(idText);
        // candump prints error frames with CAN_ERR_FLAG in an 8-digit id.
        if (idText.size() == 8 && (frame.id & 0x20000000))
            return LineKind::Error;
        frame.extended = isExtendedIdText(idText, frame.id);
        frame.length = textscan::fromHex(payload, frame.data.data(), int(frame.data.size()));
        if (frame.length < 0)
            return LineKind::Unreadable;
        frame.timestamp = since(time);
        return LineKind::Frame;
    });
    result.report.summary = summaryLine(QStringLiteral("Read candump file. %1 canbus frames"), result.report);
    return result;
}
