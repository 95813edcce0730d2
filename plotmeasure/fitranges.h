#pragma once

#include "sampledseries.h"

#include <optional>
#include <vector>

using SeriesList = std::vector<const SampledSeries*>;

// First to last sample time over all curves; none when all are empty.
std::optional<ValueSpan> combinedTimeSpan(const SeriesList& curves);
// Smallest to largest value of the samples in [from, to]. A curve without a
// sample there counts with the value it holds at `from` (its sample before).
std::optional<ValueSpan> combinedValuesBetween(const SeriesList& curves, double from, double to);
// Every value of every curve.
std::optional<ValueSpan> combinedValues(const SeriesList& curves);

// The span widened by `margin` of its width on both sides, so the curves do
// not touch the frame; a span without width becomes value ± 1.
ValueSpan paddedSpan(ValueSpan span, double margin);
// The time axis of a live view: as wide as `current`, ending at the newest
// sample, starting no earlier than 0 while the run is shorter than the view.
ValueSpan followedSpan(ValueSpan current, double newest);
