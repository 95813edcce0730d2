/*
 * Implements searches and summaries for a series on top of its virtual size, timeAt and valueAt.
 * The two bounds are binary searches that need ascending times; together they turn a time range
 * into the half-open index range the other methods walk. The free functions use the same bounds to
 * pick a single sample.
 */
#include "sampledseries.h"

#include <algorithm>
#include <cmath>

std::size_t SampledSeries::lowerBound(double t) const
{
    std::size_t first = 0;
    std::size_t count = size();
    // The answer stays between first and first + count. For times 1, 2, 2, 3 and t = 2 this ends
    // at 1, and upperBound at 3.
    while (count > 0) {
        const std::size_t half = count / 2;
        if (timeAt(first + half) < t) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

std::size_t SampledSeries::upperBound(double t) const
{
    std::size_t first = 0;
    std::size_t count = size();
    while (count > 0) {
        const std::size_t half = count / 2;
        if (!(t < timeAt(first + half))) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

std::optional<SeriesStats> SampledSeries::statisticsBetween(double from, double to) const
{
    SeriesStats stats;
    double sum = 0;
    const std::size_t end = upperBound(to);
    // Stepping with nextIndex visits a summary once, however many indices it covers.
    for (std::size_t i = firstIndexFrom(from); i < end; i = nextIndex(i)) {
        const SeriesSpan span = spanAt(i);
        if (std::isnan(span.minimum))
            continue;
        // The first real value seeds both extremes, as the zeros they start with are not data.
        if (stats.count == 0) {
            stats.minimum = span.minimum;
            stats.maximum = span.maximum;
        }
        stats.minimum = std::min(stats.minimum, span.minimum);
        stats.maximum = std::max(stats.maximum, span.maximum);
        stats.envelope = stats.envelope || span.summary;
        sum += span.mean;
        ++stats.count;
    }
    if (stats.count == 0)
        return std::nullopt;
    stats.mean = sum / double(stats.count);
    return stats;
}

SeriesSpan SampledSeries::spanAt(std::size_t index) const
{
    const double t = timeAt(index);
    const double v = valueAt(index);
    // A plain sample is a span without duration whose extremes and mean are its value.
    return {t, t, v, v, v, false};
}

std::optional<ValueSpan> SampledSeries::valuesBetween(double from, double to) const
{
    const std::size_t end = upperBound(to);
    std::optional<ValueSpan> span;
    for (std::size_t i = lowerBound(from); i < end; ++i) {
        const double v = valueAt(i);
        if (v != v)
            continue; // a NaN is a gap, not a value
        if (!span)
            span = ValueSpan{v, v};
        span->lower = std::min(span->lower, v);
        span->upper = std::max(span->upper, v);
    }
    return span;
}

std::optional<ValueSpan> SampledSeries::timeSpan() const
{
    if (size() == 0)
        return std::nullopt;
    return ValueSpan{timeAt(0), timeAt(size() - 1)};
}

std::optional<SeriesSample> sampleAtOrBefore(const SampledSeries& series, double t)
{
    // One before the upper bound is the last of several samples at the same time.
    const std::size_t after = series.upperBound(t);
    if (after == 0)
        return std::nullopt;
    return series.sampleAt(after - 1);
}

std::optional<SeriesSample> nearestSample(const SampledSeries& series, double t)
{
    const std::size_t n = series.size();
    if (n == 0)
        return std::nullopt;
    const std::size_t next = series.lowerBound(t);
    if (next == 0)
        return series.sampleAt(0);
    if (next == n)
        return series.sampleAt(n - 1);
    // The last of several samples at the earlier time: the one drawn there.
    const std::size_t before = next - 1;
    // For times 1 and 2, t = 1.4 compares 0.4 with 0.6 and takes the earlier; so does a tie at
    // 1.5.
    const bool earlier = t - series.timeAt(before) <= series.timeAt(next) - t;
    return series.sampleAt(earlier ? before : next);
}

VectorSeries::VectorSeries(std::vector<double> times, std::vector<double> values)
    : times(std::move(times)), values(std::move(values))
{
    // Missing values become 0 and surplus ones are dropped. this-> is needed because the
    // parameters of the same names have been moved from.
    this->values.resize(this->times.size());
}
