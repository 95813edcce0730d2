#pragma once

#include "sampledseries.h"

#include <QString>

#include <vector>

class QIODevice;

struct CsvColumn
{
    QString label;
    const SampledSeries* series = nullptr;
};

// The samples of the columns with time in [from, to] as CSV, in the shape
// "datalogger-cli samples" writes: a header "timestamp,<label>,...", then
// one line per sample time, seconds with three decimals, each column's value
// at that time or empty where it has none. False when writing fails.
// Where a column holds summaries (folded blocks) in the range, every line is
// a time span instead: "timestamp,until,<label> min,<label> max,...", one
// line per block, a sample's span being its own time and value.
bool writeRangeCsv(QIODevice& out, const std::vector<CsvColumn>& columns, double from, double to);

// A CSV field, quoted when it holds a comma, a quote or a line break.
QByteArray csvField(const QString& text);
