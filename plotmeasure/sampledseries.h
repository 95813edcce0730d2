#pragma once

#include <cstddef>
#include <optional>
#include <vector>

struct SeriesSample
{
    double time = 0;
    double value = 0;
};

struct ValueSpan
{
    double lower = 0;
    double upper = 0;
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

    // Index of the first sample with time >= t (size() when none).
    std::size_t lowerBound(double t) const;
    // Index of the first sample with time > t (size() when none).
    std::size_t upperBound(double t) const;
    std::optional<ValueSpan> timeSpan() const;
    SeriesSample sampleAt(std::size_t index) const { return {timeAt(index), valueAt(index)}; }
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
