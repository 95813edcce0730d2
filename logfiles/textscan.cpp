/*
 * Cuts raw text lines into fields and converts fields to numbers or bytes. The splitters hand out
 * string_views into the caller's text, so the fields are valid only while that text lives. Several
 * converters first try the usual spelling and fall back to a slower path that trims, accepts
 * prefixes and checks ranges; hex reading goes through one 256-entry table. With SSE2 the
 * splitters into Fields find separators as 64-bit masks, one bit per byte, and without it they use
 * byte loops.
 */
#include "textscan.h"

#include <charconv>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <limits>

namespace textscan {

namespace {
// Value of each hex digit character, -1 for other bytes, computed at compile time. The negative
// marker lets callers check two digits at once: (high | low) is below zero when either is.
struct HexTable
{
    // Explicitly signed: plain char is unsigned on some platforms, where -1 would read back as
    // 255.
    signed char values[256];
    constexpr HexTable() : values()
    {
        for (int i = 0; i < 256; ++i)
            values[i] = -1;
        for (int i = 0; i < 10; ++i)
            values['0' + i] = char(i);
        for (int i = 0; i < 6; ++i) {
            values['a' + i] = char(10 + i);
            values['A' + i] = char(10 + i);
        }
    }
};
constexpr HexTable kTable;
} // namespace

// Copied out of the constexpr table, so it is constant data before any dynamic initialiser runs.
// The header's inline hexDigit indexes it.
const signed char kHexValue[256] = {
#define R16(base) kTable.values[base], kTable.values[base + 1], kTable.values[base + 2], kTable.values[base + 3], \
    kTable.values[base + 4], kTable.values[base + 5], kTable.values[base + 6], kTable.values[base + 7],            \
    kTable.values[base + 8], kTable.values[base + 9], kTable.values[base + 10], kTable.values[base + 11],          \
    kTable.values[base + 12], kTable.values[base + 13], kTable.values[base + 14], kTable.values[base + 15]
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240)
#undef R16
};

std::string_view trimmedSlow(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    // Stops at begin, so text of nothing but white space gives an empty view.
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Gives one field more than there are separators: "a,,b" becomes "a", "", "b", and empty text one
// empty field.
void splitKeepEmpty(std::string_view text, char sep, std::vector<std::string_view>& fields)
{
    fields.clear();
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        const char* start = p;
        while (p < end && *p != sep)
            ++p;
        fields.emplace_back(start, std::size_t(p - start));
        // Tested after the field is stored, so a separator at the very end still yields its empty
        // last field.
        if (p == end)
            break;
        ++p;
    }
}

// "-12.50" gives whole 12, fraction 50 and places 2, so (12 * 100 + 50) / 100 = 12.5, negated
// last. "5." and ".5" pass, a lone "." does not. value is untouched on false.
bool plainDecimal(std::string_view text, double& value)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p < end && *p == '-';
    p += negative;
    std::uint64_t whole = 0;
    int wholeDigits = 0;
    // The limit is one above the 15 digits allowed, so a 16th digit shows up in count, and further
    // ones leave p short of end. Both are refused before exactDecimal indexes its tables.
    p = readDigits(p, end, 16, whole, wholeDigits);
    std::uint64_t fraction = 0;
    int places = 0;
    if (p < end && *p == '.')
        p = readDigits(p + 1, end, 16, fraction, places);
    const int count = wholeDigits + places;
    if (p != end || count == 0 || count > 15)
        return false;
    value = exactDecimal(whole, fraction, places);
    // Negating the double rather than the integer keeps the sign of "-0".
    if (negative)
        value = -value;
    return true;
}

double toDouble(std::string_view text, bool* ok)
{
    if (double plain; plainDecimal(text, plain)) {
        if (ok)
            *ok = true;
        return plain;
    }
    text = trimmed(text);
    // std::from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end pointer check refuses trailing characters, as in "1.5x". from_chars also reads "inf"
    // and "nan", which isfinite turns away.
    const bool good = !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size()
                      && std::isfinite(value);
    if (ok)
        *ok = good;
    return good ? value : 0.0;
}

std::int64_t toInt64(std::string_view text, bool* ok)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a number beyond 64 bits as an error, so it reads as 0 and not as a
    // wrapped value.
    const bool good = !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
    if (ok)
        *ok = good;
    return good ? value : 0;
}

// Takes what toInt32 leaves over: signs, white space, ten or more characters and malformed text.
// Converting in 64 bits first makes the range check possible: 2147483648 is refused and reads as
// 0.
std::int32_t toInt32Slow(std::string_view text, bool* ok)
{
    bool good = false;
    const std::int64_t value = toInt64(text, &good);
    good = good && value >= std::numeric_limits<std::int32_t>::min()
           && value <= std::numeric_limits<std::int32_t>::max();
    if (ok)
        *ok = good;
    return good ? std::int32_t(value) : 0;
}

std::int32_t hexToInt32Slow(std::string_view text, bool* ok)
{
    if (text.empty() || isSpace(text.front()) || isSpace(text.back()))
        text = trimmed(text);
    // A bare "0x" keeps its prefix and then fails at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    std::uint64_t value = 0;
    bool good = !text.empty();
    for (char c : text) {
        const int digit = hexDigit(c);
        // Checked before multiplying, so value stays below 2^35 and cannot wrap however long the
        // text is. Leading zeros do no harm.
        if (digit < 0 || value > 0x7fffffffu) {
            good = false;
            break;
        }
        value = value * 16 + unsigned(digit);
    }
    // The last digit can still go over: "80000000" passes the check in the loop and ends at
    // 0x80000000.
    good = good && value <= 0x7fffffffu;
    if (ok)
        *ok = good;
    return good ? std::int32_t(value) : 0;
}

// Tries unbroken digit pairs first, then starts over with a pass that skips other characters. out
// may already hold some bytes when -1 is returned.
int fromHex(std::string_view text, std::uint8_t* out, int capacity)
{
    // Usual case first: only hex digit pairs, decoded in one forward pass.
    if (text.size() % 2 == 0 && text.size() <= std::size_t(capacity) * 2) {
        const std::size_t bytes = text.size() / 2;
        std::size_t i = 0;
        for (; i < bytes; ++i) {
            const int high = hexDigit(text[2 * i]);
            const int low = hexDigit(text[2 * i + 1]);
            // Not a pair of digits here: the general pass below decodes the whole text again.
            if ((high | low) < 0)
                break;
            out[i] = std::uint8_t(high << 4 | low);
        }
        if (i == bytes)
            return int(bytes);
    }
    int digits = 0;
    for (char c : text)
        digits += hexDigit(c) >= 0;
    // An odd digit count means a digit is missing, and pairing from either
    // end would shift every byte: not a payload.
    if (digits % 2 != 0)
        return -1;
    const int bytes = digits / 2;
    if (bytes > capacity)
        return -1;
    // Fills from the last byte backwards. For "1 23 4" bytes is 2: the 4 and 3 make out[1] = 0x34,
    // then the 2 and 1 make out[0] = 0x12.
    int index = bytes;
    bool low = true;
    for (std::size_t i = text.size(); i-- > 0;) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            continue;
        if (low) {
            // Assigned, not or-ed: this clears whatever the first pass left in the byte.
            out[--index] = std::uint8_t(digit);
        } else {
            out[index] = std::uint8_t(out[index] | (digit << 4));
        }
        low = !low;
    }
    return bytes;
}

bool hexByte(std::string_view text, std::uint8_t& value)
{
    // Two characters are taken as they stand, so the usual field needs no trimming. value is
    // written only on success.
    if (text.size() != 2)
        text = trimmed(text);
    if (text.size() != 2)
        return false;
    const int high = hexDigit(text[0]);
    const int low = hexDigit(text[1]);
    if ((high | low) < 0)
        return false;
    value = std::uint8_t(high << 4 | low);
    return true;
}

} // namespace textscan

namespace textscan {

#ifdef __SSE2__
namespace {

// Bit i set when byte i of the 16 or 64 at p is one of the separators.
struct WordSeparators
{
    static bool is(char c) { return c == ' ' || c == '\t'; }
    static unsigned block16(const char* p)
    {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return unsigned(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\t')))));
    }
    static std::uint64_t block64(const char* p)
    {
        // Each part is widened before its shift, since shifting a 32-bit unsigned by 32 or 48 is
        // undefined.
        return std::uint64_t(block16(p)) | std::uint64_t(block16(p + 16)) << 16
               | std::uint64_t(block16(p + 32)) << 32 | std::uint64_t(block16(p + 48)) << 48;
    }
};

// Offers the same is, block16 and block64 as WordSeparators, so the templates below take either
// one.
struct CharSeparator
{
    char separator;
    bool is(char c) const { return c == separator; }
    unsigned block16(const char* p) const
    {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(separator))));
    }
    std::uint64_t block64(const char* p) const
    {
        return std::uint64_t(block16(p)) | std::uint64_t(block16(p + 16)) << 16
               | std::uint64_t(block16(p + 32)) << 32 | std::uint64_t(block16(p + 48)) << 48;
    }
};

// The separator mask of the 64 bytes from base; bytes past the text count
// as separators. Short lines are the usual case: their tail is looked at
// byte by byte rather than copied.
template <typename Separators>
inline std::uint64_t maskAt(const char* begin, std::size_t size, std::size_t base, const Separators& separators)
{
    // Callers keep base below size, so at least one byte is left.
    const std::size_t left = size - base;
    if (left >= 64)
        return separators.block64(begin + base);
    // left is under 64 here, which the shift needs. With 5 bytes left, bits 5 to 63 are set, and
    // that gives a word at the end of the text its end bit.
    std::uint64_t mask = ~std::uint64_t(0) << left;
    std::size_t i = 0;
    // Loads only whole groups of 16, so nothing past the text is read.
    for (; i + 16 <= left; i += 16)
        mask |= std::uint64_t(separators.block16(begin + base + i)) << i;
    for (; i < left; ++i)
        mask |= std::uint64_t(separators.is(begin[base + i])) << i;
    return mask;
}

// Word starts and ends as bit masks, 64 bytes at a time: traces pad their
// columns with runs of spaces, and a branch per byte or per word boundary
// is what a byte loop spends its time on.
template <typename Separators>
void splitSkipEmptyBy(std::string_view text, Fields& fields, const Separators& isSeparator)
{
    const char* const begin = text.data();
    const std::size_t size = text.size();
    constexpr std::size_t kNone = std::size_t(-1);
    std::string_view* const out = fields.storage();
    std::size_t count = 0;
    std::size_t wordStart = kNone;
    std::uint64_t previousLetter = 0;
    for (std::size_t base = 0; base < size; base += 64) {
        const std::uint64_t separators = maskAt(begin, size, base, isSeparator);
        const std::uint64_t letters = ~separators;
        // Each letter bit moved to the next byte, with the previous block's last byte carried into
        // bit 0. For "ab c" letters has bits 0, 1 and 3, shifted has 1, 2 and 4: starts are 0 and
        // 3, ends 2 and 4, giving the words [0, 2) and [3, 4).
        const std::uint64_t shifted = letters << 1 | previousLetter;
        std::uint64_t starts = letters & ~shifted;
        std::uint64_t ends = separators & shifted;
        previousLetter = letters >> 63;
        // Starts and ends alternate: a word open from the block before ends
        // first, then the n-th start pairs with the n-th end.
        if (wordStart != kNone && ends) {
            const std::size_t end = base + std::size_t(__builtin_ctzll(ends));
            // Clears the lowest set bit, the end just used.
            ends &= ends - 1;
            out[count++] = std::string_view(begin + wordStart, end - wordStart);
            wordStart = kNone;
        }
        // Runs on ends, so a word still open at the block's end leaves its bit in starts.
        while (ends && count < Fields::kCapacity) {
            const std::size_t start = base + std::size_t(__builtin_ctzll(starts));
            const std::size_t end = base + std::size_t(__builtin_ctzll(ends));
            starts &= starts - 1;
            ends &= ends - 1;
            out[count++] = std::string_view(begin + start, end - start);
        }
        // Returning here keeps count below the capacity for the single writes before and after
        // this loop.
        if (count == Fields::kCapacity) {
            fields.setSize(count);
            return; // further words would be dropped
        }
        if (starts) // a word that goes on in the next block
            wordStart = base + std::size_t(__builtin_ctzll(starts));
    }
    // Happens only when size is a multiple of 64; otherwise the padding bits have closed the word.
    if (wordStart != kNone) // the text ended at a block's end, inside a word
        out[count++] = std::string_view(begin + wordStart, size - wordStart);
    fields.setSize(count);
}

} // namespace
#endif

void splitWords(std::string_view text, Fields& fields)
{
    fields.clear();
#ifdef __SSE2__
    splitSkipEmptyBy(text, fields, WordSeparators{});
#else
    const char* const begin = text.data();
    const std::size_t size = text.size();
    // -1 means the scan is between words.
    std::ptrdiff_t wordStart = -1;
    for (std::size_t i = 0; i < size; ++i) {
        const bool separator = begin[i] == ' ' || begin[i] == '\t';
        if (wordStart < 0 && !separator) {
            wordStart = std::ptrdiff_t(i);
        } else if (wordStart >= 0 && separator) {
            fields.push(begin + wordStart, i - std::size_t(wordStart));
            wordStart = -1;
        }
    }
    if (wordStart >= 0)
        fields.push(begin + wordStart, size - std::size_t(wordStart));
#endif
}

// Runs of sep count as one and those at either end give nothing: ",,a,b," becomes "a", "b".
void splitSkipEmpty(std::string_view text, char sep, Fields& fields)
{
    fields.clear();
#ifdef __SSE2__
    splitSkipEmptyBy(text, fields, CharSeparator{sep});
#else
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        while (p < end && *p == sep)
            ++p;
        const char* start = p;
        while (p < end && *p != sep)
            ++p;
        if (p > start)
            fields.push(start, std::size_t(p - start));
    }
#endif
}

// Same fields as the vector overload up to the capacity: "a,b," gives "a", "b", "".
void splitKeepEmpty(std::string_view text, char sep, Fields& fields)
{
    fields.clear();
    const char* const begin = text.data();
    const std::size_t size = text.size();
    std::string_view* const out = fields.storage();
    std::size_t count = 0;
    std::size_t start = 0;
#ifdef __SSE2__
    // Every separator ends a field: one bit per field, no branch per byte.
    const CharSeparator isSeparator{sep};
    for (std::size_t base = 0; base < size; base += 64) {
        std::uint64_t separators = maskAt(begin, size, base, isSeparator);
        // The guard also keeps the shift below 64. With 5 bytes left, only bits 0 to 4 survive.
        if (size - base < 64)
            separators &= ~(~std::uint64_t(0) << (size - base)); // the padding ends no field
        while (separators) {
            const std::size_t end = base + std::size_t(__builtin_ctzll(separators));
            separators &= separators - 1;
            out[count++] = std::string_view(begin + start, end - start);
            start = end + 1;
            // Leaving at the capacity also guarantees room for the final field stored after the
            // loop.
            if (count == Fields::kCapacity) {
                fields.setSize(count);
                return; // further fields would be dropped
            }
        }
    }
#else
    for (std::size_t i = 0; i < size; ++i) {
        if (begin[i] == sep) {
            out[count++] = std::string_view(begin + start, i - start);
            start = i + 1;
            if (count == Fields::kCapacity) {
                fields.setSize(count);
                return;
            }
        }
    }
#endif
    // The rest after the last separator is stored even when empty, so empty text gives one empty
    // field.
    out[count++] = std::string_view(begin + start, size - start);
    fields.setSize(count);
}

} // namespace textscan
