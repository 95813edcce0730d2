#pragma once

#include <cstddef>
#include <optional>
#include <vector>

struct SeriesSample
{
    double time = 0;
    double value = 0;
    // From a summary: `value` is its lowest, `upper` its highest value.
    bool envelope = false;
    double upper = 0;
};

struct ValueSpan
{
    double lower = 0;
    double upper = 0;
};

// What a series holds at one index: a sample, or where it keeps only a
// summary of several samples (a folded block), their extremes and mean over
// the time from `time` to `timeEnd`. A summary is not a sample: whoever
// reads one must say so.
struct SeriesSpan
{
    double time = 0;
    double timeEnd = 0;
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    bool summary = false;
};

// Count, extremes and mean of the samples over a time range. `envelope`
// when summaries were counted whole, so the figures may cover a little
// more than the range.
struct SeriesStats
{
    std::size_t count = 0;
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    bool envelope = false;
};

// One curve as samples sorted by time (equal times allowed). Whatever holds
// the samples implements size, timeAt and valueAt; the summaries have plain
// defaults that a store with precomputed ones may override.
class SampledSeries
{
public:
    virtual ~SampledSeries() = default;

    virtual std::size_t size() const = 0;
    virtual double timeAt(std::size_t index) const = 0;
    virtual double valueAt(std::size_t index) const = 0;

    // Smallest and largest value of the samples with time in [from, to].
    virtual std::optional<ValueSpan> valuesBetween(double from, double to) const;
    // Statistics of the samples with time in [from, to]; none without any.
    virtual std::optional<SeriesStats> statisticsBetween(double from, double to) const;
    // What the index holds, and the first index past it (past the whole
    // summary where it holds one). NaN values stand for no sample.
    virtual SeriesSpan spanAt(std::size_t index) const;
    virtual std::size_t nextIndex(std::size_t index) const { return index + 1; }
    // The first index whose sample, or summary's span, reaches t or later.
    virtual std::size_t firstIndexFrom(double t) const { return lowerBound(t); }
    // The time up to which the series holds summaries, if it holds any.
    virtual std::optional<double> summariesUntil() const { return std::nullopt; }

    // Index of the first sample with time >= t (size() when none).
    std::size_t lowerBound(double t) const;
    // Index of the first sample with time > t (size() when none).
    std::size_t upperBound(double t) const;
    std::optional<ValueSpan> timeSpan() const;
    SeriesSample sampleAt(std::size_t index) const
    {
        const SeriesSpan span = spanAt(index);
        return {span.time, span.minimum, span.summary, span.maximum};
    }
};

// The sampled value at t: the last sample at or before it.
std::optional<SeriesSample> sampleAtOrBefore(const SampledSeries& series, double t);
// The sample closest to t in time; the earlier one on a tie.
std::optional<SeriesSample> nearestSample(const SampledSeries& series, double t);

// Samples held in two vectors of equal length, sorted by time.
class VectorSeries : public SampledSeries
{
public:
    VectorSeries() = default;
    VectorSeries(std::vector<double> times, std::vector<double> values);

    std::size_t size() const override { return times.size(); }
    double timeAt(std::size_t index) const override { return times[index]; }
    double valueAt(std::size_t index) const override { return values[index]; }

private:
    std::vector<double> times;
    std::vector<double> values;
};
