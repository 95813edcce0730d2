/*
 * Collects CSV text in a string and writes it to a stdio stream in large pieces. The other methods
 * append to the buffer, and endLine() flushes once it holds a mebibyte, so rows are not split by
 * its flushes. Commas are the caller's job, since field() and the number methods add none.
 * writeFrameRow() formats a whole frame on the stack and appends it in one go.
 */
#include "csvout.h"

#include "linesafetext.h"
#include "numbertext.h"

#include <charconv>
#include <cstring>
#include <cinttypes>

namespace {
const char kHex[] = "0123456789abcdef";
constexpr std::size_t kFlushAt = std::size_t(1) << 20;
}

CsvOut::CsvOut(std::FILE* stream) : stream(stream)
{
    // The extra 4096 bytes let the row that crosses the flush mark fit without the string having
    // to grow.
    buffer.reserve(kFlushAt + 4096);
}

CsvOut::~CsvOut()
{
    // The result is lost here, so a caller that must know whether the output arrived calls flush()
    // itself. The stream is not closed, and it has to be still open at this point.
    flush();
}

void CsvOut::put(char c)
{
    buffer.push_back(c);
}

void CsvOut::text(const char* text, std::size_t size)
{
    buffer.append(text, size);
}

void CsvOut::text(const char* text)
{
    buffer.append(text);
}

void CsvOut::field(const QString& value)
{
    const QByteArray bytes = lineSafeText(value).toUtf8();
    // Testing bytes works for UTF-8, where a comma or quote never occurs inside a longer
    // character. The label a"b comes out as "a""b".
    if (bytes.contains(',') || bytes.contains('"')) {
        put('"');
        for (char c : bytes) {
            if (c == '"')
                put('"');
            put(c);
        }
        put('"');
    } else {
        buffer.append(bytes.constData(), std::size_t(bytes.size()));
    }
}

void CsvOut::number(long long value)
{
    char digits[32];
    buffer.append(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

void CsvOut::fixed(double value, int decimals)
{
    // The largest double has 309 digits before the point, so the few decimals asked for always
    // fit.
    char digits[400];
    if (decimals == 6) {
        buffer.append(digits, std::size_t(appendSixDecimals(digits, value) - digits));
        return;
    }
    const int n = std::snprintf(digits, sizeof digits, "%.*f", decimals, value);
    buffer.append(digits, std::size_t(n));
}

void CsvOut::milliseconds(unsigned long long value)
{
    char digits[32];
    // Integer division keeps every digit: 12345 gives 12.345 and 7 gives 0.007.
    const int n = std::snprintf(digits, sizeof digits, "%llu.%03llu", value / 1000, value % 1000);
    buffer.append(digits, std::size_t(n));
}

void CsvOut::hex(unsigned value)
{
    char digits[8];
    buffer.append(digits, std::size_t(appendHex(digits, value) - digits));
}

void CsvOut::hexBytes(const std::uint8_t* data, int size)
{
    for (int i = 0; i < size; ++i) {
        put(kHex[data[i] >> 4]);
        put(kHex[data[i] & 15]);
    }
}

void CsvOut::endLine()
{
    put('\n');
    if (buffer.size() >= kFlushAt)
        flush();
}

bool CsvOut::flush()
{
    const bool ok = buffer.empty() || std::fwrite(buffer.data(), 1, buffer.size(), stream) == buffer.size();
    // Emptied after a failed write as well, so the same rows are not written a second time and the
    // buffer stays small.
    buffer.clear();
    return ok && std::fflush(stream) == 0;
}

void writeFrameRow(CsvOut& out, const CanFrames& frame)
{
    // Formatted in place and appended once: a million rows a second.
    char row[kMaxSixDecimals + 1 + 10 + 1 + 8 + 1 + 2 + 1 + 128 + 1 + 6];
    char* p = appendSixDecimals(row, frame.timestamp);
    *p++ = ',';
    p = std::to_chars(p, p + 10, std::uint32_t(frame.bus)).ptr; // a recording's bus is unsigned
    *p++ = ',';
    // Extended ids are written with eight digits, which tells them from standard ones: 0x123 gives
    // 00000123 when extended, 123 when not.
    p = frame.extended ? appendHex(p, unsigned(frame.id), 8, '0') : appendHex(p, unsigned(frame.id));
    *p++ = ',';
    // A length from the file may be negative or exceed the data array; the clamp keeps the loop
    // inside the array and the text inside row.
    const int length = frame.length < 0 ? 0 : std::min<int>(frame.length, int(frame.data.size()));
    p = std::to_chars(p, p + 2, length).ptr;
    *p++ = ',';
    for (int i = 0; i < length; ++i) {
        *p++ = kHex[frame.data[std::size_t(i)] >> 4];
        *p++ = kHex[frame.data[std::size_t(i)] & 15];
    }
    // The FD column: empty for classic frames.
    *p++ = ',';
    // The bit rate switch is printed for FD frames only; brs on a classic frame leaves the column
    // empty.
    if (frame.fd) {
        std::memcpy(p, frame.brs ? "fd brs" : "fd", frame.brs ? 6 : 2);
        p += frame.brs ? 6 : 2;
    }
    out.text(row, std::size_t(p - row));
    out.endLine();
}
