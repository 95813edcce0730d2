/*
 * Collects the hex digits of a text as values 0 to 15, then joins them in pairs into bytes.
 */
#include "canpayloadtext.h"

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string canPayloadFromText(const QString& text)
{
    std::string digits;
    for (const char c : text.toUtf8()) {
        const int value = hexValue(c);
        if (value >= 0)
            digits.push_back(char(value));
    }

    std::string payload;
    payload.reserve((digits.size() + 1) / 2);
    std::size_t i = 0;
    // Taking the odd digit first leaves an even count, so digits[i + 1] below stays in range.
    if (digits.size() % 2 == 1)
        payload.push_back(digits[i++]);
    for (; i < digits.size(); i += 2)
        payload.push_back(char(digits[i] << 4 | digits[i + 1]));
    return payload;
}
