#include "rangecsv.h"

#include <QIODevice>
#include <QLocale>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr int kWriteChunk = 1 << 20;

void appendValue(QByteArray& line, double v)
{
    if (std::isnan(v))
        return;
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        line += QByteArray::number(qint64(v));
    else
        line += QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QByteArray csvField(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r'))
        return bytes;
    QByteArray quoted = "\"";
    for (char c : bytes) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool writeRangeCsv(QIODevice& out, const std::vector<CsvColumn>& columns, double from, double to)
{
    QByteArray buffer = "timestamp";
    std::vector<std::size_t> next;
    std::vector<std::size_t> end;
    for (const CsvColumn& column : columns) {
        buffer += ',';
        buffer += csvField(column.label);
        next.push_back(column.series->lowerBound(from));
        end.push_back(column.series->upperBound(to));
    }
    buffer += '\n';

    char seconds[64];
    for (;;) {
        // The earliest time not yet written; every column that has a sample
        // there gives it to this line.
        double time = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (next[k] < end[k])
                time = std::min(time, columns[k].series->timeAt(next[k]));
        }
        if (std::isinf(time))
            break;
        const int n = std::snprintf(seconds, sizeof seconds, "%.3f", time);
        buffer.append(seconds, n);
        for (std::size_t k = 0; k < columns.size(); ++k) {
            buffer += ',';
            if (next[k] < end[k] && columns[k].series->timeAt(next[k]) == time) {
                appendValue(buffer, columns[k].series->valueAt(next[k]));
                ++next[k];
            }
        }
        buffer += '\n';
        if (buffer.size() >= kWriteChunk) {
            if (out.write(buffer) != buffer.size())
                return false;
            buffer.clear();
        }
    }
    return out.write(buffer) == buffer.size();
}
