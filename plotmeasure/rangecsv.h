#pragma once

#include "sampledseries.h"

#include <QByteArray>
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

// Every column's spans with time before the slice's end, in time order:
// no line of the CSV is split between two slices.
struct CsvSlice
{
    std::vector<std::vector<SeriesSpan>> columns;
    // How far through the range the CSV is once this slice is written, 0 to 1.
    double progress = 0;
    bool last = false;
};

// Copies the columns' spans out of their series, one bounded slice at a
// time, so that whoever owns the series (the window's thread) holds them
// only while copying and the text can be made elsewhere.
class RangeCsvSlicer
{
public:
    RangeCsvSlicer(const std::vector<CsvColumn>& columns, double from, double to);

    // Whether the lines are time spans (a column holds summaries in range).
    bool spans() const { return spanLines; }
    bool done() const { return finished; }
    // The next slice, about `maxSpans` spans over all columns (more only
    // where one column holds many samples of the same time).
    CsvSlice nextSlice(std::size_t maxSpans);

private:
    std::vector<const SampledSeries*> series;
    double from;
    double to;
    bool spanLines = false;
    bool finished = false;
    std::vector<std::size_t> next;
    std::vector<std::size_t> end;
    std::vector<std::vector<std::size_t>> copiedIndices;
};

// Turns slices into CSV text. Reads only the columns' labels and value
// names, never their series, so it may run on any thread.
class RangeCsvFormatter
{
public:
    RangeCsvFormatter(std::vector<CsvColumn> columns, bool spans);

    QByteArray header() const;
    void append(const CsvSlice& slice, QByteArray& out) const;

private:
    std::vector<CsvColumn> columns;
    bool spans;
};

// A CSV field, quoted when it holds a comma, a quote or a line break.
QByteArray csvField(const QString& text);
