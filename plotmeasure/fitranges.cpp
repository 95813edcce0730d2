/*
 * Works out the axis ranges of a plot from a list of curves. The combined functions start without
 * a span and let widen stretch it by each curve's part, so a curve without data leaves it
 * unchanged. paddedSpan and followedSpan turn a span into axis limits.
 */
#include "fitranges.h"

#include <algorithm>

namespace {

void widen(std::optional<ValueSpan>& total, const std::optional<ValueSpan>& part)
{
    if (!part)
        return;
    if (!total) {
        total = part;
        return;
    }
    total->lower = std::min(total->lower, part->lower);
    total->upper = std::max(total->upper, part->upper);
}

} // namespace

std::optional<ValueSpan> combinedTimeSpan(const SeriesList& curves)
{
    std::optional<ValueSpan> total;
    for (const SampledSeries* curve : curves)
        widen(total, curve->timeSpan());
    return total;
}

std::optional<ValueSpan> combinedValuesBetween(const SeriesList& curves, double from, double to)
{
    std::optional<ValueSpan> total;
    for (const SampledSeries* curve : curves) {
        std::optional<ValueSpan> inside = curve->valuesBetween(from, to);
        if (!inside) {
            // The self-comparison is false for NaN, so a held gap adds nothing.
            if (const auto held = sampleAtOrBefore(*curve, from); held && held->value == held->value)
                inside = ValueSpan{held->value, held->value};
        }
        widen(total, inside);
    }
    return total;
}

std::optional<ValueSpan> combinedValues(const SeriesList& curves)
{
    std::optional<ValueSpan> total;
    for (const SampledSeries* curve : curves) {
        if (const auto times = curve->timeSpan())
            widen(total, curve->valuesBetween(times->lower, times->upper));
    }
    return total;
}

ValueSpan paddedSpan(ValueSpan span, double margin)
{
    const double width = span.upper - span.lower;
    if (!(width > 0))
        return {span.lower - 1, span.lower + 1};
    // With a margin of 0.05, the span 10 to 20 becomes 9.5 to 20.5.
    return {span.lower - margin * width, span.upper + margin * width};
}

ValueSpan followedSpan(ValueSpan current, double newest)
{
    const double width = current.upper - current.lower;
    // For a view 10 wide, newest 4 gives 0 to 10 and newest 12 gives 2 to 12.
    if (newest - width < 0 && newest >= 0)
        return {0, width};
    return {newest - width, newest};
}
