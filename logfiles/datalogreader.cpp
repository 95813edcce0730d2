#include "datalogreader.h"

#include "linesource.h"
#include "textscan.h"

#include <cstring>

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

// A sample line, its fields split and converted in one pass. Fields that are
// no plain number take readValue. Returns the field count after the rules
// of the general path (a trailing empty field dropped).
std::size_t readSampleFields(std::string_view line, std::string_view& stampText, std::vector<qint32>& values)
{
    const char* p = line.data();
    const char* const end = p + line.size();
    std::size_t count = 0;
    bool firstEmpty = false;
    bool lastEmpty = false;
    for (;;) {
        const char* const start = p;
        const bool negative = p < end && *p == '-';
        p += negative;
        const char* const digitsStart = p;
        qint32 value = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::uint32_t run = 0;
        const int length = end - p >= 8 ? textscan::digitRun(p, run) : 8;
        if (length < 8) {
            value = qint32(run);
            p += length;
        } else
#endif
        {
            for (; p < end && p - digitsStart < 9 && unsigned(*p - '0') <= 9u; ++p)
                value = value * 10 + (*p - '0');
        }
        if (p < end && *p != ';') {
            p = static_cast<const char*>(std::memchr(p, ';', std::size_t(end - p)));
            if (!p)
                p = end;
            value = readValue(std::string_view(start, std::size_t(p - start)));
        } else if (p == digitsStart) {
            value = readValue(std::string_view(start, std::size_t(p - start))); // "" or "-"
        } else if (negative) {
            value = -value;
        }
        if (count == 1)
            stampText = std::string_view(start, std::size_t(p - start));
        if (count >= 2) {
            if (count - 2 >= values.size())
                values.resize(values.size() * 2 + 64);
            values[count - 2] = value;
        }
        lastEmpty = p == start;
        if (count == 0)
            firstEmpty = lastEmpty;
        ++count;
        if (p == end)
            break;
        ++p;
    }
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
