/*
 * Turns the samples of several series into CSV lines in two stages that share no state but the
 * slice passed between them. The slicer walks the series and copies spans up to a common cut time;
 * the formatter merges those copies by time into lines. `writeRangeCsv` runs both in a loop on the
 * calling thread. Slices must be formatted in the order they were taken, after the header, because
 * the formatter keeps no position from one slice to the next.
 */
#include "rangecsv.h"

#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Spans copied at a time by writeRangeCsv: a few MB.
constexpr std::size_t kSyncSliceSpans = 1 << 16;

// NaN appends nothing, which leaves the field empty. Whole numbers go through qint64 because the
// shortest 'g' form would turn 1000000 into 1e+06; the bound keeps the cast within range.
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

// Inner quotes are doubled, so a"b becomes "a""b". Testing single bytes works because UTF-8 never
// uses these ASCII codes inside a longer character.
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
    RangeCsvSlicer slicer(columns, from, to);
    const RangeCsvFormatter formatter(columns, slicer.spans());
    QByteArray text = formatter.header();
    // A new slicer is never done, so an empty range still passes through once and gets its header
    // written.
    while (!slicer.done()) {
        formatter.append(slicer.nextSlice(kSyncSliceSpans), text);
        if (out.write(text) != text.size())
            return false;
        text.clear();
    }
    return text.isEmpty() || out.write(text) == text.size();
}

RangeCsvSlicer::RangeCsvSlicer(const std::vector<CsvColumn>& columns, double from, double to)
    : from(from), to(to), copiedIndices(columns.size())
{
    for (const CsvColumn& column : columns) {
        const auto until = column.series->summariesUntil();
        // Settled before any slice is copied, since the header and all lines must agree on the
        // number of fields.
        spanLines = spanLines || (until && *until >= from);
        series.push_back(column.series);
        next.push_back(column.series->firstIndexFrom(from));
        end.push_back(column.series->upperBound(to));
    }
}

CsvSlice RangeCsvSlicer::nextSlice(std::size_t maxSpans)
{
    CsvSlice slice;
    slice.columns.resize(series.size());
    if (finished) {
        slice.progress = 1;
        slice.last = true;
        return slice;
    }
    // At least one span per column, so a small `maxSpans` still moves forward; 65536 spans over 3
    // columns give 21845 each.
    const std::size_t perColumn = std::max<std::size_t>(1, maxSpans / std::max<std::size_t>(1, series.size()));
    // The slice ends at the earliest time some column could not take; each
    // column keeps what it copied before that time for this slice.
    double cut = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < series.size(); ++k) {
        std::vector<SeriesSpan>& spans = slice.columns[k];
        std::vector<std::size_t>& indices = copiedIndices[k];
        indices.clear();
        spans.reserve(perColumn);
        std::size_t index = next[k];
        while (index < end[k]) {
            const SeriesSpan span = series[k]->spanAt(index);
            // Samples of one time stay in one slice, so the cut lies past them.
            if (spans.size() >= perColumn && span.time != spans.back().time) {
                cut = std::min(cut, span.time);
                break;
            }
            indices.push_back(index);
            spans.push_back(span);
            index = series[k]->nextIndex(index);
        }
        next[k] = index;
    }
    // No column was stopped by its share, so all have reached their end and nothing has to be
    // handed back.
    if (std::isinf(cut)) {
        finished = true;
        slice.progress = 1;
        slice.last = true;
        return slice;
    }
    // Spans at or past the cut go back for the next slice. With two per column, times 1 2 3 4 and
    // 1 5 9 stop at 3 and 9: the cut is 3, the first column keeps 1 and 2, the second keeps 1 and
    // resumes at 5. The column that set the cut keeps all it copied, so each slice advances.
    for (std::size_t k = 0; k < series.size(); ++k) {
        std::vector<SeriesSpan>& spans = slice.columns[k];
        const auto kept = std::lower_bound(spans.begin(), spans.end(), cut,
                                           [](const SeriesSpan& span, double t) { return span.time < t; });
        const auto keptCount = std::size_t(kept - spans.begin());
        if (keptCount < spans.size()) {
            // The index is looked up, not computed, because `nextIndex` may step over a whole
            // folded block.
            next[k] = copiedIndices[k][keptCount];
            spans.resize(keptCount);
        }
    }
    // A folded block may start before `from`, which would make the fraction negative without the
    // clamp.
    slice.progress = to > from ? std::clamp((cut - from) / (to - from), 0.0, 1.0) : 0.0;
    return slice;
}

RangeCsvFormatter::RangeCsvFormatter(std::vector<CsvColumn> columns, bool spans)
    : columns(std::move(columns)), spans(spans)
{
    for (CsvColumn& column : this->columns)
        column.series = nullptr; // never read here
}

QByteArray RangeCsvFormatter::header() const
{
    QByteArray text = spans ? "timestamp,until" : "timestamp";
    for (const CsvColumn& column : columns) {
        text += spans ? ',' + csvField(column.label + QStringLiteral(" min")) + ','
                            + csvField(column.label + QStringLiteral(" max"))
                      : ',' + csvField(column.label);
    }
    text += '\n';
    return text;
}

// Merges the columns with one position per column. Samples of equal time within a column take a
// line each, and the other columns fill only as many of those lines as they have samples of that
// time.
void RangeCsvFormatter::append(const CsvSlice& slice, QByteArray& out) const
{
    const std::size_t count = std::min(columns.size(), slice.columns.size());
    std::vector<std::size_t> at(count, 0);
    const auto here = [&](std::size_t k, double time) {
        return at[k] < slice.columns[k].size() && slice.columns[k][at[k]].time == time;
    };
    char seconds[64];
    for (;;) {
        // The earliest time not yet written; every column that has a sample
        // or a summary starting there gives it to this line.
        double time = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < count; ++k) {
            if (at[k] < slice.columns[k].size())
                time = std::min(time, slice.columns[k][at[k]].time);
        }
        if (std::isinf(time))
            return;
        // Lines are matched on the full time, not on the printed one: 1.0001 and 1.0002 give two
        // lines that both read 1.000.
        out.append(seconds, std::snprintf(seconds, sizeof seconds, "%.3f", time));
        if (spans) {
            // The longest span starting here sets the end: a sample at 1 beside a block from 1 to
            // 3 gives 3.
            double until = -std::numeric_limits<double>::infinity();
            for (std::size_t k = 0; k < count; ++k) {
                if (here(k, time))
                    until = std::max(until, slice.columns[k][at[k]].timeEnd);
            }
            out += ',';
            out.append(seconds, std::snprintf(seconds, sizeof seconds, "%.3f", until));
        }
        for (std::size_t k = 0; k < count; ++k) {
            out += ',';
            const bool present = here(k, time);
            const SeriesSpan* span = present ? &slice.columns[k][at[k]] : nullptr;
            if (span && !std::isnan(span->minimum)) {
                const QString name = !spans && columns[k].valueName ? columns[k].valueName(span->minimum) : QString();
                if (name.isEmpty()) {
                    appendValue(out, span->minimum);
                } else {
                    QByteArray value;
                    appendValue(value, span->minimum);
                    // The value and its name are quoted as one field, since a name may itself hold
                    // a comma.
                    out += csvField(QString::fromLatin1(value) + QStringLiteral(" (") + name + QLatin1Char(')'));
                }
            }
            if (spans) {
                out += ',';
                if (span && !std::isnan(span->maximum))
                    appendValue(out, span->maximum);
            }
            // Advances for NaN too; otherwise the same time would be found again and the loop
            // would not end.
            if (present)
                ++at[k];
        }
        out += '\n';
    }
}
