#pragma once

#include "plotstore.h"
#include "sampledseries.h"

#include <memory>

// A channel's samples as the plot store holds them: an index is a row in
// time order. Where the store folded the oldest rows, an index stands for
// its block's summary, which spanAt marks and nextIndex steps over whole;
// statistics come from the store's summaries, not from walking rows.
class StoreSeries : public SampledSeries
{
public:
    StoreSeries(std::shared_ptr<const PlotStore> store, int channel);

    std::size_t size() const override;
    double timeAt(std::size_t index) const override;
    double valueAt(std::size_t index) const override;
    std::optional<ValueSpan> valuesBetween(double from, double to) const override;
    std::optional<SeriesStats> statisticsBetween(double from, double to) const override;
    SeriesSpan spanAt(std::size_t index) const override;
    std::size_t nextIndex(std::size_t index) const override;
    std::size_t firstIndexFrom(double t) const override;
    std::optional<double> summariesUntil() const override;

private:
    std::shared_ptr<const PlotStore> store;
    int channel;
};
