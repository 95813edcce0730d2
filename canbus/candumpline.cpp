/*
 * Formats one CAN frame as a candump text line: time in parentheses, bus, hexadecimal id, "#" and
 * the payload. Both public functions build the line in a QByteArray reserved up front and share
 * the two hex helpers. The first takes whole milliseconds and zero-pads ids; the second takes
 * seconds as a double and pads standard ids with spaces.
 */
#include "candumpline.h"

#include <charconv>

namespace {

const char kHexDigits[] = "0123456789abcdef";

void appendHexBytes(QByteArray& out, const unsigned char* data, std::size_t size)
{
    // Grows the line once and writes in place, two digits per byte: 0x0a becomes "0a".
    const int start = out.size();
    out.resize(start + int(size * 2));
    char* p = out.data() + start;
    for (std::size_t i = 0; i < size; ++i) {
        *p++ = kHexDigits[data[i] >> 4];
        *p++ = kHexDigits[data[i] & 0x0f];
    }
}

void appendHexNumber(QByteArray& out, unsigned int value, int width, char fill)
{
    // Eight digits hold any 32-bit value. They come out lowest first and are appended in reverse;
    // the do loop gives 0 its one digit. A number wider than width is kept whole.
    char digits[8];
    int n = 0;
    do {
        digits[n++] = kHexDigits[value & 0x0f];
        value >>= 4;
    } while (value != 0);
    for (int i = n; i < width; ++i)
        out.append(fill);
    while (n > 0)
        out.append(digits[--n]);
}

} // namespace

QByteArray candumpLine(int bus, int timeMs, int id, bool extended, bool fd, bool brs,
                       const char* data, std::size_t size)
{
    QByteArray line;
    line.reserve(48 + int(size) * 2);
    line.append('(');
    // Whole milliseconds, so the six decimals are exact: integer formatting
    // gives the same text as printing time / 1000.0 with "%.6f".
    const long long ms = timeMs;
    if (ms < 0)
        line.append('-');
    // Negating in unsigned arithmetic: -5 gives 5 and prints as "-0.005000".
    const unsigned long long magnitude = ms < 0 ? 0ull - static_cast<unsigned long long>(ms)
                                                : static_cast<unsigned long long>(ms);
    line.append(QByteArray::number(magnitude / 1000));
    line.append('.');
    const unsigned int fraction = unsigned(magnitude % 1000);
    line.append(char('0' + fraction / 100));
    line.append(char('0' + fraction / 10 % 10));
    line.append(char('0' + fraction % 10));
    line.append("000) can", 8);
    line.append(QByteArray::number(bus));
    line.append(' ');
    appendHexNumber(line, unsigned(id), extended ? 8 : 3, '0');
    line.append('#');
    if (fd)
        line.append(brs ? "#1" : "#0", 2);
    appendHexBytes(line, reinterpret_cast<const unsigned char*>(data), size);
    line.append('\n');
    return line;
}

QByteArray convertedCandumpLine(double timestampSeconds, qint64 bus, int id,
                                const unsigned char* data, int length,
                                bool extended, bool fd, bool brs)
{
    QByteArray line;
    line.reserve(48 + length * 2);
    // Not printf: the process locale may use a decimal comma. The buffer holds
    // the widest double in fixed notation.
    char time[400];
    // to_chars writes no terminating NUL, so the length comes from the returned pointer.
    const auto printed = std::to_chars(time, time + sizeof time, timestampSeconds,
                                       std::chars_format::fixed, 6);
    line.append('(');
    line.append(time, int(printed.ptr - time));
    line.append(") can", 5);
    line.append(QByteArray::number(bus));
    line.append(' ');
    if (extended)
        appendHexNumber(line, unsigned(id), 8, '0');
    else
        appendHexNumber(line, unsigned(id), 3, ' ');
    line.append('#');
    if (fd)
        line.append(brs ? "#1" : "#0", 2);
    // A negative length counts as an empty payload.
    appendHexBytes(line, data, std::size_t(length < 0 ? 0 : length));
    line.append('\n');
    return line;
}
