#pragma once

// Field scanning shared by the text readers. Works on raw bytes: a QString
// per line would cost more than the whole rest of an import.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace textscan {

// The fields of one line, without a heap allocation per field. Words past
// the capacity are dropped: no frame line of any format comes near it.
class Fields
{
public:
    static constexpr std::size_t kCapacity = 256;
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const std::string_view& operator[](std::size_t i) const { return items[i]; }
    const std::string_view& back() const { return items[count - 1]; }
    void clear() { count = 0; }
    // For fillers that keep the count in a register: write storage(), then setSize.
    std::string_view* storage() { return items.data(); }
    void setSize(std::size_t size) { count = size; }
    void push(const char* begin, std::size_t size)
    {
        if (count < kCapacity)
            items[count++] = std::string_view(begin, size);
    }

private:
    std::array<std::string_view, kCapacity> items;
    std::size_t count = 0;
};

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmedSlow(std::string_view text);
inline std::string_view trimmed(std::string_view text)
{
    // Nearly every line has nothing to trim: no call for those.
    if (!text.empty() && !isSpace(text.front()) && !isSpace(text.back()))
        return text;
    return trimmedSlow(text);
}

// Splits at sep, dropping empty fields.
void splitSkipEmpty(std::string_view text, char sep, Fields& fields);
// Splits at sep, keeping empty fields.
void splitKeepEmpty(std::string_view text, char sep, std::vector<std::string_view>& fields);
void splitKeepEmpty(std::string_view text, char sep, Fields& fields);

// Decimal number with white space around it; ok = false and 0 when it does not convert.
double toDouble(std::string_view text, bool* ok = nullptr);
// The fast path of toDouble: "[-]digits[.digits]" with at most 15 digits,
// converted to the same double. False for anything else.
bool plainDecimal(std::string_view text, double& value);
// Signed 64-bit decimal integer; 0 and ok = false when it does not convert.
std::int64_t toInt64(std::string_view text, bool* ok = nullptr);
// 32-bit signed decimal, out of range reads as 0.
std::int32_t toInt32Slow(std::string_view text, bool* ok);
inline std::int32_t toInt32(std::string_view text, bool* ok = nullptr)
{
    // Plain digits, at most nine, the usual case: no overflow possible.
    if (!text.empty() && text.size() <= 9) {
        std::int32_t value = 0;
        std::size_t i = 0;
        for (; i < text.size() && unsigned(text[i] - '0') <= 9u; ++i)
            value = value * 10 + (text[i] - '0');
        if (i == text.size()) {
            if (ok)
                *ok = true;
            return value;
        }
    }
    return toInt32Slow(text, ok);
}
// Hexadecimal (an "0x" prefix is accepted) that fits a signed 32-bit int, else 0.
std::int32_t hexToInt32Slow(std::string_view text, bool* ok);
int hexDigit(char c);
inline std::int32_t hexToInt32(std::string_view text, bool* ok = nullptr)
{
    // Plain digits, at most seven: cannot overflow, no prefix, no white space.
    if (!text.empty() && text.size() <= 7) {
        std::int32_t value = 0;
        std::size_t i = 0;
        for (; i < text.size(); ++i) {
            const int digit = hexDigit(text[i]);
            if (digit < 0)
                break;
            value = value * 16 + digit;
        }
        if (i == text.size()) {
            if (ok)
                *ok = true;
            return value;
        }
    }
    return hexToInt32Slow(text, ok);
}

// Hex digit pairs, other characters skipped. Returns the byte count, or -1
// for an odd digit count or when more than capacity bytes would result.
int fromHex(std::string_view text, std::uint8_t* out, int capacity);
// One byte written as two hex digits, the way every trace tool writes them.
bool hexByte(std::string_view text, std::uint8_t& value);

// Powers of ten up to 10^15, as integers and as doubles: both exact.
inline constexpr std::uint64_t kDecimalScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                                   1000000000, 10000000000, 100000000000, 1000000000000,
                                                   10000000000000, 100000000000000, 1000000000000000};
inline constexpr double kDecimalPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The decimal whole.fraction of at most 15 digits in all: the digits as one
// integer and a power of ten are both exact doubles, so their quotient is
// rounded once, exactly as a full conversion rounds.
inline double exactDecimal(std::uint64_t whole, std::uint64_t fraction, int places)
{
    return double(whole * kDecimalScale[places] + fraction) / kDecimalPowers[places];
}

// True when the eight bytes at p are all decimal digits; value is then their number.
inline bool eightDigits(const char* p, std::uint64_t& value)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if ((((v & 0xF0F0F0F0F0F0F0F0u) | (((v + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4))
         != 0x3333333333333333u))
        return false;
    // Little-endian: the first digit is the lowest byte.
    v -= 0x3030303030303030u;
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32)))
         + (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))))
        >> 32;
    value = v;
    return true;
}

// Reads up to limit decimal digits at p (not past end) into value; returns
// the end of the digits. Eight at a time where the line has them.
inline const char* readDigits(const char* p, const char* end, int limit, std::uint64_t& value, int& count)
{
    std::uint64_t v = 0;
    int n = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t eight;
    while (end - p >= 8 && n + 8 <= limit && eightDigits(p, eight)) {
        v = v * 100000000u + eight;
        p += 8;
        n += 8;
    }
#endif
    for (; p < end && n < limit && unsigned(*p - '0') <= 9u; ++p, ++n)
        v = v * 10 + unsigned(*p - '0');
    value = v;
    count = n;
    return p;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The run of decimal digits at p, found and converted without a branch per
// digit (a number's length is what a byte loop mispredicts). Needs eight
// readable bytes at p. Returns the run's length, 0 to 8; at 8 the run may
// go on and value is not set.
inline int digitRun(const char* p, std::uint32_t& value)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    const std::uint64_t t = v ^ 0x3030303030303030u; // digits become 0..9
    const std::uint64_t other = (((t & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | t) & 0x8080808080808080u;
    if (other == 0)
        return 8;
    const int length = __builtin_ctzll(other) >> 3;
    if (length == 0)
        return 0;
    std::uint64_t d = t << (8 * (8 - length)); // zero digits in front
    d = d * 10 + (d >> 8);
    d = (((d & 0x000000FF000000FFu) * (100 + (1000000ull << 32)))
         + (((d >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))))
        >> 32;
    value = std::uint32_t(d);
    return length;
}
#endif

#ifdef __SSE2__
// Sixteen hex digits at p as eight bytes into out; false, out untouched,
// unless all sixteen are hex digits.
inline bool sixteenHexDigits(const char* p, std::uint8_t* out)
{
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lower = _mm_or_si128(chunk, _mm_set1_epi8(0x20)); // 'A'-'F' become 'a'-'f', digits stay
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(chunk, _mm_set1_epi8('9' + 1)));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF)
        return false;
    // Letters minus ('a' - 10), digits minus '0': 0x57 less 0x27 for a digit.
    const __m128i values = _mm_add_epi8(_mm_sub_epi8(lower, _mm_set1_epi8(0x57)),
                                        _mm_and_si128(digit, _mm_set1_epi8(0x27)));
    // Each 16-bit lane holds a pair, the high digit in its low byte.
    const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4),
                                       _mm_srli_epi16(values, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, _mm_setzero_si128()));
    return true;
}
#endif

// The text a field had on the line before (up to 16 bytes, its separator
// included), to pass over a field that repeats from line to line, such as a
// time's whole seconds or an interface name, without converting it again.
class RepeatedText
{
public:
    static constexpr std::size_t kMaxLength = 16;
    // True when the kMaxLength readable bytes at p start with the text
    // remembered last.
    bool startsAt(const char* p) const
    {
        std::uint64_t low;
        std::uint64_t high;
        std::memcpy(&low, p, 8);
        std::memcpy(&high, p + 8, 8);
        return (((low ^ textLow) & maskLow) | ((high ^ textHigh) & maskHigh)) == 0 && textLength != 0;
    }
    std::size_t length() const { return textLength; }
    void forget() { textLength = 0; }
    // Remembers [begin, past) where kMaxLength bytes from begin are before
    // end and it is no longer; forgets otherwise.
    void rememberWithin(const char* begin, const char* past, const char* end)
    {
        if (std::size_t(end - begin) >= kMaxLength && std::size_t(past - begin) <= kMaxLength)
            remember(begin, std::size_t(past - begin));
        else
            forget();
    }
    // Remembers [p, p + length), length at most kMaxLength; kMaxLength bytes at p readable.
    void remember(const char* p, std::size_t length)
    {
        std::memcpy(&textLow, p, 8);
        std::memcpy(&textHigh, p + 8, 8);
        unsigned char mask[kMaxLength] = {};
        std::memset(mask, 0xff, length);
        std::memcpy(&maskLow, mask, 8);
        std::memcpy(&maskHigh, mask + 8, 8);
        textLength = length;
    }

private:
    std::uint64_t textLow = 0;
    std::uint64_t textHigh = 0;
    std::uint64_t maskLow = 0;
    std::uint64_t maskHigh = 0;
    std::size_t textLength = 0;
};

extern const signed char kHexValue[256];
inline int hexDigit(char c)
{
    return kHexValue[static_cast<unsigned char>(c)];
}

} // namespace textscan

namespace textscan {
// Splits at spaces and tabs, dropping empty fields.
void splitWords(std::string_view text, Fields& fields);

// The text from p up to the next separator or the end; p is left there.
inline std::string_view takeUntil(const char*& p, const char* end, char separator)
{
    const char* const start = p;
    while (p < end && *p != separator)
        ++p;
    return std::string_view(start, std::size_t(p - start));
}

// Reads a line word by word where its shape is known, without splitting
// it first: the fast paths of the readers. Words are separated by spaces
// and tabs, as splitWords separates them.
class WordCursor
{
public:
    explicit WordCursor(std::string_view line) : p(line.data()), end(line.data() + line.size()) {}
    bool atEnd() const { return p == end; }
    const char* position() const { return p; }
    // Passes over n bytes known to be there.
    void skip(std::size_t n) { p += n; }
    // Passes over one or more spaces and tabs; false when there is none.
    bool blanks()
    {
        const char* const start = p;
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        return p > start;
    }
    // The word at the cursor, up to the next space, tab or the end.
    std::string_view word()
    {
        const char* const start = p;
        while (p < end && *p != ' ' && *p != '\t')
            ++p;
        return std::string_view(start, std::size_t(p - start));
    }
    // A word of exactly two hex digits.
    bool hexByteWord(std::uint8_t& value)
    {
        if (end - p < 2)
            return false;
        const int high = hexDigit(p[0]);
        const int low = hexDigit(p[1]);
        if ((high | low) < 0 || (end - p > 2 && p[2] != ' ' && p[2] != '\t'))
            return false;
        value = std::uint8_t(high << 4 | low);
        p += 2;
        return true;
    }
    // count words of two hex digits, each after blanks, into out.
    bool hexByteWords(std::uint8_t* out, int count)
    {
        if (count <= 0)
            return true;
        if (!blanks())
            return false;
        if (spacedHexBytes(out, count))
            return true;
        for (int i = 0; i < count; ++i) {
            if ((i > 0 && !blanks()) || !hexByteWord(out[i]))
                return false;
        }
        return true;
    }

private:
    // The usual spelling of hexByteWords' bytes after their first blanks,
    // "0a 1b 2c", checked without a branch per byte.
    bool spacedHexBytes(std::uint8_t* out, int count)
    {
        if (end - p < 3 * std::ptrdiff_t(count) - 1)
            return false;
        bool bad = false;
        for (int i = 0; i < count; ++i) {
            const char* const q = p + 3 * i;
            const int high = hexDigit(q[0]);
            const int low = hexDigit(q[1]);
            bad |= (i > 0 && q[-1] != ' ') | ((high | low) < 0);
            out[i] = std::uint8_t(unsigned(high) << 4 | unsigned(low)); // not used once bad is set
        }
        const char* const after = p + 3 * count - 1;
        if (bad || (after != end && *after != ' ' && *after != '\t'))
            return false;
        p = after;
        return true;
    }

public:

private:
    const char* p;
    const char* end;
};
}
