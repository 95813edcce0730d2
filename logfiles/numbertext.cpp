#include "numbertext.h"

#include <charconv>
#include <cmath>

// "%.6f" of value. Below 10^6 seconds the scaled value is exact to 10^-4,
// so unless it lies within 10^-3 of a rounding tie, integer rounding gives
// the same digits as printf; ties and larger values take the exact path.
char* appendSixDecimals(char* out, double value)
{
    const double magnitude = std::fabs(value);
    if (magnitude < 1e6) {
        const double scaled = magnitude * 1e6;
        const double below = std::floor(scaled);
        if (std::fabs(scaled - below - 0.5) > 1e-3) {
            const long long micros = static_cast<long long>(below) + (scaled - below > 0.5 ? 1 : 0);
            if (std::signbit(value))
                *out++ = '-';
            out = std::to_chars(out, out + 24, micros / 1000000).ptr;
            *out++ = '.';
            long long fraction = micros % 1000000;
            for (int i = 5; i >= 0; --i) {
                out[i] = char('0' + fraction % 10);
                fraction /= 10;
            }
            return out + 6;
        }
    }
    return std::to_chars(out, out + kMaxSixDecimals, value, std::chars_format::fixed, 6).ptr;
}

char* appendHex(char* out, unsigned value, int minDigits, char pad)
{
    static const char digits[] = "0123456789abcdef";
    char reversed[8];
    int n = 0;
    do {
        reversed[n++] = digits[value & 15];
        value >>= 4;
    } while (value != 0);
    for (int i = n; i < minDigits; ++i)
        *out++ = pad;
    while (n > 0)
        *out++ = reversed[--n];
    return out;
}
