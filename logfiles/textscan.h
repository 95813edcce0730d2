#pragma once

// Field scanning shared by the text readers. Works on raw bytes: a QString
// per line would cost more than the whole rest of an import.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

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

std::string_view trimmed(std::string_view text);

// Splits at sep, dropping empty fields.
void splitSkipEmpty(std::string_view text, char sep, Fields& fields);
// Splits at sep, keeping empty fields.
void splitKeepEmpty(std::string_view text, char sep, std::vector<std::string_view>& fields);
void splitKeepEmpty(std::string_view text, char sep, Fields& fields);

// Decimal number with white space around it; ok = false and 0 when it does not convert.
double toDouble(std::string_view text, bool* ok = nullptr);
// Signed 64-bit decimal integer; 0 and ok = false when it does not convert.
std::int64_t toInt64(std::string_view text, bool* ok = nullptr);
// 32-bit signed decimal, out of range reads as 0.
std::int32_t toInt32(std::string_view text, bool* ok = nullptr);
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

// Hex digits decoded as QByteArray::fromHex does: pairs formed from the end,
// other characters skipped. Returns the byte count, or -1 when more than
// capacity bytes would result (nothing is written then).
int fromHex(std::string_view text, std::uint8_t* out, int capacity);

extern const signed char kHexValue[256];
inline int hexDigit(char c)
{
    return kHexValue[static_cast<unsigned char>(c)];
}

} // namespace textscan

namespace textscan {
// Splits at spaces and tabs, dropping empty fields.
void splitWords(std::string_view text, Fields& fields);
}
