#include "datalogreader.h"

#include "linesource.h"
#include "textscan.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// A stamp field: the writer prints samples unsigned and tags signed, so both
// forms are accepted; anything else reads as 0.
quint32 readStamp(std::string_view text)
{
    bool ok = false;
    const std::int64_t value = textscan::toInt64(text, &ok);
    if (!ok || value < -2147483648LL || value > 4294967295LL)
        return 0;
    return quint32(std::uint64_t(value));
}

// Fast path for the plain decimals the writer prints; the general parser
// handles white space and odd forms.
qint32 readValue(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    if (p < end && end - p <= 9) {
        qint32 value = 0;
        const char* q = p;
        for (; q < end && *q >= '0' && *q <= '9'; ++q)
            value = value * 10 + (*q - '0');
        if (q == end)
            return negative ? -value : value;
    }
    return textscan::toInt32(text);
}

// A stamp as the writer prints it, "-" and up to 18 digits: the value
// toInt64 would give, without its trimming and checks.
bool plainStamp(std::string_view text, quint32& stamp)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p < end && *p == '-';
    p += negative;
    std::uint64_t digits = 0;
    int count = 0;
    p = textscan::readDigits(p, end, 18, digits, count);
    if (count == 0 || p != end)
        return false;
    const std::int64_t value = negative ? -std::int64_t(digits) : std::int64_t(digits);
    stamp = value < -2147483648LL || value > 4294967295LL ? 0 : quint32(std::uint64_t(value));
    return true;
}

// A field's value, as readValue gives it; up to eight digits (and a
// sign) are converted at once where eight bytes of the line can be read.
qint32 fieldValue(const char* field, std::size_t size, const char* lineEnd)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const bool negative = size > 0 && field[0] == '-';
    const char* const digits = field + negative;
    const std::size_t count = size - negative;
    if (count >= 1 && count <= 8 && lineEnd - digits >= 8) {
        std::uint64_t v;
        std::memcpy(&v, digits, 8);
        // Digits become 0..9; the bytes after the field are shifted out and
        // zero digits come in front.
        std::uint64_t t = (v ^ 0x3030303030303030u) << (8 * (8 - count));
        if (((((t & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | t) & 0x8080808080808080u) == 0) {
            t = t * 10 + (t >> 8);
            t = (((t & 0x000000FF000000FFu) * (100 + (1000000ull << 32)))
                 + (((t >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))))
                >> 32;
            const qint32 value = qint32(std::uint32_t(t));
            return negative ? -value : value;
        }
    }
#else
    (void)lineEnd;
#endif
    return readValue(std::string_view(field, size));
}

#ifdef __SSE2__
// Bit i set where byte base + i of the line is a ";"; bytes past it are not.
std::uint64_t separatorsAt(const char* line, std::size_t size, std::size_t base)
{
    const __m128i separator = _mm_set1_epi8(';');
    const std::size_t left = size - base;
    std::uint64_t mask = 0;
    std::size_t i = 0;
    for (; i + 16 <= left && i < 64; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + base + i));
        mask |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, separator)))) << i;
    }
    for (; i < left && i < 64; ++i)
        mask |= std::uint64_t(line[base + i] == ';') << i;
    return mask;
}
#endif

// A sample line, its fields split and converted in one pass: the ";" are
// found sixteen bytes at a time first, so no field's conversion waits for
// the one before it. Returns the field count after the rules of the
// general path (a trailing empty field dropped).
std::size_t readSampleFields(std::string_view line, std::string_view& stampText, std::vector<qint32>& values)
{
    const char* const begin = line.data();
    const std::size_t size = line.size();
    const char* const end = begin + size;
    std::size_t count = 0;
    std::size_t start = 0;
    bool firstEmpty = false;
    const auto take = [&](std::size_t fieldEnd) {
        const std::size_t length = fieldEnd - start;
        if (count == 0) {
            firstEmpty = length == 0;
        } else if (count == 1) {
            stampText = std::string_view(begin + start, length);
        } else {
            if (count - 2 >= values.size())
                values.resize(values.size() * 2 + 64);
            values[count - 2] = fieldValue(begin + start, length, end);
        }
        ++count;
        start = fieldEnd + 1;
    };
#ifdef __SSE2__
    for (std::size_t base = 0; base < size; base += 64) {
        for (std::uint64_t mask = separatorsAt(begin, size, base); mask; mask &= mask - 1)
            take(base + std::size_t(__builtin_ctzll(mask)));
    }
#else
    for (std::size_t i = 0; i < size; ++i) {
        if (begin[i] == ';')
            take(i);
    }
#endif
    const bool lastEmpty = start == size;
    take(size);
    if (count > 1 && lastEmpty)
        --count;
    if (count == 1 && firstEmpty)
        count = 0;
    return count;
}

void noteSkipped(DataLogReport& report)
{
    if (report.skippedLines++ == 0)
        report.firstSkippedLine = report.lines;
}

} // namespace

QString DataLogReport::skippedText() const
{
    QStringList parts;
    if (skippedLines > 0)
        parts << QStringLiteral("%1 unreadable lines skipped (first: line %2)").arg(skippedLines).arg(firstSkippedLine);
    if (lastLineCut)
        parts << QStringLiteral("the last line is cut short (a file still being written?): skipped");
    if (cancelled)
        parts << QStringLiteral("import cancelled");
    if (!error.isEmpty())
        parts << error;
    return parts.join(QStringLiteral("; "));
}

DataLogReport readDataLog(QIODevice& in, DataLogSink& sink, const ReadOptions& options)
{
    if (options.trace)
        options.trace(QByteArrayLiteral("catchall"));
    DataLogReport report;
    if (!in.isOpen() || !in.isReadable())
        report.error = QStringLiteral("the file could not be opened");
    LineSource lines(in, options.progress);
    std::vector<std::string_view> fields;
    std::vector<qint32> values;
    std::vector<qint32> sampleValues(256);
    std::string_view line;
    while (lines.next(line)) {
        ++report.lines;
        // UTF-8 up to the first zero byte, without its line end.
        if (const void* zero = std::memchr(line.data(), 0, line.size()))
            line = line.substr(0, std::size_t(static_cast<const char*>(zero) - line.data()));
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        if (lines.lastLineUnended() && !line.empty() && line.front() != '$' && line.back() != ';') {
            // Sample and header lines end with ";": without it the rest is missing.
            report.lastLineCut = true;
            break;
        }
        if (!line.empty() && line.front() != '#' && line.front() != '$') {
            // Sample lines, nearly all of a log: no field list built.
            std::string_view stampText;
            const std::size_t count = readSampleFields(line, stampText, sampleValues);
            if (count < 2) {
                noteSkipped(report);
                continue;
            }
            quint32 stamp = 0;
            if (!plainStamp(stampText, stamp))
                stamp = readStamp(stampText);
            ++report.samples;
            sink.onSample(stamp, sampleValues.data(), int(count - 2));
            continue;
        }
        textscan::splitKeepEmpty(line, ';', fields);
        if (fields.size() > 1 && fields.back().empty())
            fields.pop_back(); // the separator after the last field
        if (fields.size() == 1 && fields[0].empty())
            fields.clear();

        if (!fields.empty() && fields[0] == "#") {
            QStringList labels;
            for (std::size_t k = 2; k < fields.size() && labels.size() < 128; ++k)
                labels << QString::fromUtf8(fields[k].data(), int(fields[k].size()));
            ++report.headers;
            sink.onHeader(labels);
        } else if (!fields.empty() && fields[0] == "$") {
            if (fields.size() < 3) {
                noteSkipped(report);
                continue;
            }
            // The text is the rest of the line: a ";" typed into a tag stays in it.
            const std::size_t textStart = std::size_t(fields[2].data() - line.data());
            const std::string_view text = textscan::trimmed(line.substr(textStart));
            ++report.tags;
            sink.onTag(readStamp(fields[1]), QString::fromUtf8(text.data(), int(text.size())));
        } else {
            if (fields.size() < 2) {
                if (!line.empty())
                    noteSkipped(report);
                continue;
            }
            values.resize(fields.size() - 2);
            for (std::size_t k = 2; k < fields.size(); ++k)
                values[k - 2] = readValue(fields[k]);
            ++report.samples;
            sink.onSample(readStamp(fields[1]), values.data(), int(values.size()));
        }
    }
    report.cancelled = lines.cancelled();
    return report;
}
