/*
 * Merges the samples of several columns by time into CSV lines. The first writeLines call chooses
 * the header and gives each column a cursor: next and end bound its indices, current holds the
 * entry at next. A line takes the smallest current time, and the columns that have it print their
 * value and step on. Text gathers in buffer, which flush hands to the device; writeRangeCsv
 * repeats the steps until done.
 */
#include "rangecsv.h"

#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr int kWriteChunk = 1 << 20;

void appendValue(QByteArray& line, double v)
{
    if (std::isnan(v))
        return;
    // Whole numbers go through qint64 because 'g' could write 1000000 as 1e+06. The bound also
    // keeps infinities and values too large for qint64 out of the cast.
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
    // A quote inside the field is doubled: a"b becomes "a""b".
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
    RangeCsvWriter writer(out, columns, from, to);
    while (!writer.done()) {
        if (!writer.writeLines(1 << 16))
            return false;
    }
    return true;
}

RangeCsvWriter::RangeCsvWriter(QIODevice& out, std::vector<CsvColumn> columns, double from, double to)
    : out(out), columns(std::move(columns)), from(from), to(to), lastTime(from)
{
}

double RangeCsvWriter::progress() const
{
    if (finished)
        return 1.0;
    if (!(to > from))
        return 0.0;
    // A folded block may start before `from`, so the fraction can fall below 0 without the clamp.
    return std::clamp((lastTime - from) / (to - from), 0.0, 1.0);
}

bool RangeCsvWriter::flush(bool always)
{
    if (!always && buffer.size() < kWriteChunk)
        return true;
    // A short write counts as a failure. The buffer is emptied either way, so a failed export
    // cannot be resumed.
    const bool written = out.write(buffer) == buffer.size();
    buffer.clear();
    return written;
}

bool RangeCsvWriter::writeLines(int lines)
{
    if (finished)
        return true;
    if (!started) {
        started = true;
        // One column with summaries reaching into the range switches the whole file to the span
        // form, since the columns share a header.
        for (const CsvColumn& column : columns) {
            const auto until = column.series->summariesUntil();
            spans = spans || (until && *until >= from);
        }
        buffer = spans ? "timestamp,until" : "timestamp";
        for (const CsvColumn& column : columns) {
            buffer += spans ? ',' + csvField(column.label + QStringLiteral(" min")) + ','
                                  + csvField(column.label + QStringLiteral(" max"))
                            : ',' + csvField(column.label);
            next.push_back(column.series->firstIndexFrom(from));
            end.push_back(column.series->upperBound(to));
            current.push_back(next.back() < end.back() ? column.series->spanAt(next.back()) : SeriesSpan());
        }
        buffer += '\n';
    }
    char seconds[64];
    for (int line = 0; line < lines; ++line) {
        // The earliest time not yet written; every column that has a sample
        // or a summary starting there gives it to this line.
        double time = std::numeric_limits<double>::infinity();
        // Entries that start together may end apart: a block from 10 to 12 and a sample at 10 give
        // a line until 12.
        double until = -std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (next[k] < end[k])
                time = std::min(time, current[k].time);
        }
        if (std::isinf(time)) {
            finished = true;
            return flush(true);
        }
        lastTime = time;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (next[k] < end[k] && current[k].time == time)
                until = std::max(until, current[k].timeEnd);
        }
        buffer.append(seconds, std::snprintf(seconds, sizeof seconds, "%.3f", time));
        if (spans) {
            buffer += ',';
            buffer.append(seconds, std::snprintf(seconds, sizeof seconds, "%.3f", until));
        }
        for (std::size_t k = 0; k < columns.size(); ++k) {
            buffer += ',';
            // Exact comparison works because time was copied from one of these entries.
            const bool here = next[k] < end[k] && current[k].time == time;
            if (here && !std::isnan(current[k].minimum)) {
                const QString name = !spans && columns[k].valueName ? columns[k].valueName(current[k].minimum)
                                                                   : QString();
                if (name.isEmpty()) {
                    appendValue(buffer, current[k].minimum);
                } else {
                    QByteArray value;
                    appendValue(value, current[k].minimum);
                    buffer += csvField(QString::fromLatin1(value) + QStringLiteral(" (") + name + QLatin1Char(')'));
                }
            }
            // Both fields are written even when empty, or later columns would shift under the
            // wrong header.
            if (spans) {
                buffer += ',';
                if (here && !std::isnan(current[k].maximum))
                    appendValue(buffer, current[k].maximum);
            }
            // Columns not on this line keep their cursor. Two samples of one column at the same
            // time go to two lines.
            if (here) {
                next[k] = columns[k].series->nextIndex(next[k]);
                if (next[k] < end[k])
                    current[k] = columns[k].series->spanAt(next[k]);
            }
        }
        buffer += '\n';
        if (!flush(false))
            return false;
    }
    return flush(true);
}
