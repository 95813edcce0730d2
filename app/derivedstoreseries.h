#pragma once

#include "sampledseries.h"

#include <memory>

class PlotStore;

// A derived channel's samples as its store holds them (the value's two words
// in columns 0 and 1). Where the store folded the oldest rows, the
// envelope's lower edge stands for their value.
class DerivedStoreSeries : public SampledSeries
{
public:
    explicit DerivedStoreSeries(std::shared_ptr<const PlotStore> store);

    std::size_t size() const override;
    double timeAt(std::size_t index) const override;
    double valueAt(std::size_t index) const override;
    std::optional<ValueSpan> valuesBetween(double from, double to) const override;

private:
    std::shared_ptr<const PlotStore> store;
};

// A logger channel of the plot store as the input of a derived channel: one
// sample per row, NaN where the row lacks the channel or was folded (an
// envelope is no sample to compute from).
class ExactChannelSeries : public SampledSeries
{
public:
    ExactChannelSeries(std::shared_ptr<const PlotStore> store, int channel);

    std::size_t size() const override;
    double timeAt(std::size_t index) const override;
    double valueAt(std::size_t index) const override;

private:
    std::shared_ptr<const PlotStore> store;
    int channel;
};
