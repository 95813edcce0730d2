/*
 * Presents one channel of a PlotStore as a SampledSeries by turning each index into a store row
 * and each stored value into a double. Range queries go straight to the store, which answers them
 * from its own summaries.
 */
#include "storeseries.h"

#include <limits>

StoreSeries::StoreSeries(std::shared_ptr<const PlotStore> store, int channel)
    : store(std::move(store)), channel(channel)
{
    // The store's sampleAt and rowX do not merge late rows themselves, so that is done before the
    // first read.
    this->store->flush();
}

std::size_t StoreSeries::size() const
{
    return std::size_t(store->rowCount());
}

double StoreSeries::timeAt(std::size_t index) const
{
    return store->rowX(qint64(index));
}

double StoreSeries::valueAt(std::size_t index) const
{
    const auto sample = store->sampleAt(channel, qint64(index));
    // A row without this channel reads as NaN, which the series treats as a gap.
    return sample ? double(sample->value()) : std::numeric_limits<double>::quiet_NaN();
}

std::optional<ValueSpan> StoreSeries::valuesBetween(double from, double to) const
{
    const auto span = store->valueSpan(channel, from, to);
    if (!span)
        return std::nullopt;
    return ValueSpan{double(span->min), double(span->max)};
}

std::optional<SeriesStats> StoreSeries::statisticsBetween(double from, double to) const
{
    const auto stats = store->statistics(channel, from, to);
    if (!stats)
        return std::nullopt;
    return SeriesStats{std::size_t(stats->count), double(stats->min), double(stats->max), stats->mean(),
                       stats->envelope};
}

SeriesSpan StoreSeries::spanAt(std::size_t index) const
{
    const auto sample = store->sampleAt(channel, qint64(index));
    if (!sample) {
        const double none = std::numeric_limits<double>::quiet_NaN();
        const double x = store->rowX(qint64(index));
        // The row keeps its time even without a value, so time searches still work across it.
        return {x, x, none, none, none, false};
    }
    return {sample->x, sample->xEnd, double(sample->min), double(sample->max), sample->mean, !sample->exact};
}

std::size_t StoreSeries::nextIndex(std::size_t index) const
{
    return std::size_t(store->nextSampleRow(qint64(index)));
}

std::optional<double> StoreSeries::summariesUntil() const
{
    return store->envelopesUntil();
}

std::size_t StoreSeries::firstIndexFrom(double t) const
{
    return std::size_t(store->firstRowFrom(t));
}
