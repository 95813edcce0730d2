#pragma once

#include "sampledseries.h"

#include <QString>

#include <optional>

// What one curve shows between the cursors A and B. The values at a cursor
// are the sample at or before it (the curve is sampled, nothing is
// interpolated); minimum, maximum and mean are over the samples whose time
// lies between the cursors, ends included.
struct CursorStats
{
    std::optional<SeriesSample> sampleA;
    std::optional<SeriesSample> sampleB;
    std::optional<double> atA;
    std::optional<double> atB;
    std::optional<double> difference; // atB - atA
    std::size_t count = 0;
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    // Minimum, maximum and mean count folded blocks whole.
    bool envelope = false;
};

CursorStats cursorStats(const SampledSeries& series, double timeA, double timeB);

// A value as the readout writes it: whole numbers without decimals, others
// with six significant digits; "–" for none.
QString readoutValue(std::optional<double> value);
// Seconds with three decimals: "1.250 s".
QString readoutSeconds(double seconds);
// "t_A = 1.000 s   t_B = 3.500 s   Δt = 2.500 s"
QString cursorTimesText(double timeA, double timeB);
// The hover line: "data 3: 512 at 4.200 s"; from a folded block
// "data 3: 12 … 40 (envelope) at 4.200 s".
QString hoverText(const QString& label, const SeriesSample& sample);
// With the value's name from a value table: "Gear: 3 (Drive) at 4.200 s".
QString hoverText(const QString& label, const SeriesSample& sample, const QString& valueName);
// A cursor's value: the sample's, or "12 … 40 (envelope)" from a folded block.
QString readoutSample(const std::optional<SeriesSample>& sample);
