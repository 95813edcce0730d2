#pragma once

#include "sampledseries.h"

#include <QString>

#include <functional>

#include <vector>

class QIODevice;

struct CsvColumn
{
    QString label;
    const SampledSeries* series = nullptr;
    // The name a value table gives a sample's value, empty for none:
    // written as "3 (Drive)". Envelopes are never named.
    std::function<QString(double)> valueName;
};

// The samples of the columns with time in [from, to] as CSV, in the shape
// "datalogger-cli samples" writes: a header "timestamp,<label>,...", then
// one line per sample time, seconds with three decimals, each column's value
// at that time or empty where it has none. False when writing fails.
// Where a column holds summaries (folded blocks) in the range, every line is
// a time span instead: "timestamp,until,<label> min,<label> max,...", one
// line per block, a sample's span being its own time and value.
bool writeRangeCsv(QIODevice& out, const std::vector<CsvColumn>& columns, double from, double to);

// The same CSV a few lines at a time, so a long export can show its progress
// and be cancelled between steps. The columns' series must not change while
// it writes.
class RangeCsvWriter
{
public:
    RangeCsvWriter(QIODevice& out, std::vector<CsvColumn> columns, double from, double to);

    // Up to `lines` more lines (the header first); false when writing fails.
    bool writeLines(int lines);
    bool done() const { return finished; }
    // How far through the time range, 0 to 1.
    double progress() const;

private:
    bool flush(bool always);

    QIODevice& out;
    std::vector<CsvColumn> columns;
    double from;
    double to;
    bool spans = false;
    bool started = false;
    bool finished = false;
    double lastTime;
    std::vector<std::size_t> next;
    std::vector<std::size_t> end;
    std::vector<SeriesSpan> current;
    QByteArray buffer;
};

// A CSV field, quoted when it holds a comma, a quote or a line break.
QByteArray csvField(const QString& text);
