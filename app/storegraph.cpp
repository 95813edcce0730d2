#include "storegraph.h"

#include <new>

#include "plotstore.h"

#include <limits>

namespace {

// The part of `range` in the sign domain; found is false when none is.
QCPRange inDomain(QCPRange range, QCP::SignDomain domain, bool& found)
{
    if (domain == QCP::sdPositive)
        range.lower = std::max(range.lower, std::numeric_limits<double>::min());
    else if (domain == QCP::sdNegative)
        range.upper = std::min(range.upper, -std::numeric_limits<double>::min());
    found = range.lower <= range.upper;
    return range;
}

} // namespace

StoreGraph::StoreGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, std::shared_ptr<const PlotStore> store, int channel)
    : QCPGraph(keyAxis, valueAxis), samples(std::move(store)), channelIndex(channel)
{
    // The store's view is sampled to the pixel columns already; sampling it
    // again drops the column extremes and, unsmoothed, leaves columns empty.
    setAdaptiveSampling(false);
}

void StoreGraph::takeView()
{
    const QCPRange range = keyAxis()->range();
    const int pixels = std::max(1, keyAxis()->axisRect()->width());
    if (!view.update(*samples, channelIndex, range.lower, range.upper, pixels))
        return;
    QVector<QCPGraphData> data;
    data.reserve(int(view.points().size()));
    for (const PlotPoint& p : view.points())
        data.append(QCPGraphData(p.x, p.y));
    mDataContainer->set(data, true);
}

void StoreGraph::draw(QCPPainter* painter)
{
    // Out of memory the curve is left out of this replot; a throw from here
    // would end the program inside the event loop.
    const bool smooth = antialiased();
    try {
        takeView();
        // A column drawn from its extremes is a one-pixel line: smoothing it
        // shows nothing and doubles the time 128 dense curves take.
        if (view.summarised())
            setAntialiased(false);
        QCPGraph::draw(painter);
    } catch (const std::bad_alloc&) {
        view = ChannelView();
    }
    setAntialiased(smooth);
}

QCPRange StoreGraph::getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const
{
    const auto span = samples->timeSpan();
    foundRange = bool(span);
    if (!span)
        return QCPRange();
    return inDomain(QCPRange(span->first, span->last), inSignDomain, foundRange);
}

QCPRange StoreGraph::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain, const QCPRange& inKeyRange) const
{
    const bool wholeRun = inKeyRange == QCPRange();
    const double lo = wholeRun ? -std::numeric_limits<double>::infinity() : inKeyRange.lower;
    const double hi = wholeRun ? std::numeric_limits<double>::infinity() : inKeyRange.upper;
    const auto span = samples->valueSpan(channelIndex, lo, hi);
    foundRange = bool(span);
    if (!span)
        return QCPRange();
    return inDomain(QCPRange(span->min, span->max), inSignDomain, foundRange);
}

qint64 storedPointCount(const QCPAbstractPlottable* graph)
{
    const auto* own = qobject_cast<const StoreGraph*>(graph);
    return own ? own->store().pointCount(own->channel()) : -1;
}
