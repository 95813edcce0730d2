/*
 * Presents the rows of a PlotStore as samples with a time and a value: one class joins the two
 * words of a derived value, the other reads a single channel. Both flush the store when
 * constructed, and valueAt gives NaN where there is no sample.
 */
#include "derivedstoreseries.h"

#include "derivedvalue.h"
#include "plotstore.h"

#include <limits>

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

} // namespace

DerivedStoreSeries::DerivedStoreSeries(std::shared_ptr<const PlotStore> store) : store(std::move(store))
{
    // this-> is needed: the parameter of the same name has been moved from and is null here.
    this->store->flush();
}

std::size_t DerivedStoreSeries::size() const
{
    return std::size_t(store->rowCount());
}

double DerivedStoreSeries::timeAt(std::size_t index) const
{
    return store->rowX(qint64(index));
}

double DerivedStoreSeries::valueAt(std::size_t index) const
{
    const auto high = store->sampleAt(0, qint64(index));
    if (!high)
        return kNone;
    if (!high->exact)
        return derivedLowerEdge(high->min);
    const auto low = store->sampleAt(1, qint64(index));
    // Without the second word, the first alone still gives the lower edge of the value.
    return low ? derivedFromWords(high->value(), low->value()) : derivedLowerEdge(high->value());
}

std::optional<ValueSpan> DerivedStoreSeries::valuesBetween(double from, double to) const
{
    const auto span = store->valueSpan(0, from, to);
    if (!span)
        return std::nullopt;
    // Column 0 holds only the first word, so the span is widened to the edges that word allows.
    return ValueSpan{derivedLowerEdge(span->min), derivedUpperEdge(span->max)};
}

ExactChannelSeries::ExactChannelSeries(std::shared_ptr<const PlotStore> store, int channel)
    : store(std::move(store)), channel(channel)
{
    this->store->flush();
}

std::size_t ExactChannelSeries::size() const
{
    return std::size_t(store->rowCount());
}

double ExactChannelSeries::timeAt(std::size_t index) const
{
    return store->rowX(qint64(index));
}

double ExactChannelSeries::valueAt(std::size_t index) const
{
    const auto sample = store->sampleAt(channel, qint64(index));
    return sample && sample->exact ? double(sample->value()) : kNone;
}
