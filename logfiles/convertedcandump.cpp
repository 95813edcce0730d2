#include "convertedcandump.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>

QString convertedCandumpName(const QString& prefix, const QDateTime& when)
{
    return QStringLiteral("%1-%2.candump").arg(prefix, when.toString(QStringLiteral("yyyy.MM.dd-HHmmss")));
}

namespace {

const char kHexDigits[] = "0123456789abcdef";

// "%.6f" of value. Below 10^6 seconds the scaled value is exact to 10^-4,
// so unless it lies within 10^-3 of a rounding tie, integer rounding gives
// the same digits as printf; ties and larger values take the exact path.
char* appendSeconds(char* out, double value)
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
    return std::to_chars(out, out + 340, value, std::chars_format::fixed, 6).ptr;
}

// The bytes of convertedCandumpLine, formatted in place: that function's
// snprintf and allocation per line cost more than reading the whole trace.
char* appendConvertedLine(char* out, const CanFrames& frame)
{
    *out++ = '(';
    out = appendSeconds(out, frame.timestamp);
    std::memcpy(out, ") can", 5);
    out += 5;
    out = std::to_chars(out, out + 24, std::uint32_t(frame.bus)).ptr; // a recording's bus is unsigned
    *out++ = ' ';
    char digits[8];
    int n = 0;
    unsigned id = unsigned(frame.id);
    do {
        digits[n++] = kHexDigits[id & 15];
        id >>= 4;
    } while (id != 0);
    for (int i = n; i < 3; ++i)
        *out++ = ' ';
    while (n > 0)
        *out++ = digits[--n];
    *out++ = '#';
    const int length = std::clamp(frame.length, 0, int(frame.data.size()));
    for (int i = 0; i < length; ++i) {
        *out++ = kHexDigits[frame.data[std::size_t(i)] >> 4];
        *out++ = kHexDigits[frame.data[std::size_t(i)] & 15];
    }
    *out++ = '\n';
    return out;
}

// The longest line: "(" + 309 digits of a huge time + ".000000" + ") can" + bus + id + 64 bytes.
constexpr int kMaxLine = 1 + 320 + 5 + 24 + 1 + 8 + 1 + 128 + 1;

} // namespace

QByteArray convertedLine(const CanFrames& frame)
{
    char line[kMaxLine];
    return QByteArray(line, int(appendConvertedLine(line, frame) - line));
}

bool writeConvertedCandump(QIODevice& out, const std::vector<CanFrames>& frames,
                           std::size_t first, std::size_t last)
{
    last = std::min(last, frames.size());
    constexpr int kBlock = 1 << 20;
    std::vector<char> block(std::size_t(kBlock + kMaxLine));
    char* p = block.data();
    for (std::size_t i = first; i < last; ++i) {
        p = appendConvertedLine(p, frames[i]);
        if (p - block.data() >= kBlock) {
            if (out.write(block.data(), p - block.data()) != p - block.data())
                return false;
            p = block.data();
        }
    }
    if (p != block.data() && out.write(block.data(), p - block.data()) != p - block.data())
        return false;
    if (auto* file = qobject_cast<QFileDevice*>(&out))
        file->flush();
    return true;
}
