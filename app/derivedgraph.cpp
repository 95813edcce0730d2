#include "derivedgraph.h"

#include "derivedvalue.h"
#include "plotstore.h"

#include <limits>
#include <new>

namespace {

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

DerivedGraph::DerivedGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, std::shared_ptr<const PlotStore> store)
    : QCPGraph(keyAxis, valueAxis), samples(std::move(store))
{
}

void DerivedGraph::setStore(std::shared_ptr<const PlotStore> store)
{
    samples = std::move(store);
    view = ChannelView();
    mDataContainer->clear();
}

void DerivedGraph::draw(QCPPainter* painter)
{
    const bool smooth = antialiased();
    try {
        const QCPRange range = keyAxis()->range();
        const int pixels = std::max(1, keyAxis()->axisRect()->width());
        if (view.update(*samples, 0, range.lower, range.upper, pixels)) {
            QVector<QCPGraphData> data;
            data.reserve(int(view.points().size()));
            for (const PlotPoint& p : view.points())
                data.append(QCPGraphData(p.x, derivedLowerEdge(qint32(p.y))));
            mDataContainer->set(data, true);
        }
        if (view.summarised())
            setAntialiased(false);
        QCPGraph::draw(painter);
    } catch (const std::bad_alloc&) {
        view = ChannelView();
    }
    setAntialiased(smooth);
}

QCPRange DerivedGraph::getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const
{
    const auto span = samples->timeSpan();
    foundRange = bool(span);
    if (!span)
        return QCPRange();
    return inDomain(QCPRange(span->first, span->last), inSignDomain, foundRange);
}

QCPRange DerivedGraph::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain, const QCPRange& inKeyRange) const
{
    const bool wholeRun = inKeyRange == QCPRange();
    const double lo = wholeRun ? -std::numeric_limits<double>::infinity() : inKeyRange.lower;
    const double hi = wholeRun ? std::numeric_limits<double>::infinity() : inKeyRange.upper;
    const auto span = samples->valueSpan(0, lo, hi);
    foundRange = bool(span);
    if (!span)
        return QCPRange();
    return inDomain(QCPRange(derivedLowerEdge(span->min), derivedUpperEdge(span->max)), inSignDomain, foundRange);
}
