/*
 * Each draw asks the cached view for points fitting the current key range and pixel width, copies
 * them into the graph's own container when they changed, then paints column spans or the ordinary
 * QCPGraph line. Range queries go to the store instead, because the container holds only the
 * points of the last view.
 */
#include "derivedgraph.h"

#include "derivedvalue.h"
#include "plotstore.h"
#include "storegraph.h"

#include <new>

DerivedGraph::DerivedGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, std::shared_ptr<const PlotStore> store)
    : QCPGraph(keyAxis, valueAxis), samples(std::move(store))
{
    // As the channel graphs: the view is sampled to the pixel columns
    // already, and sampling it again leaves columns empty.
    setAdaptiveSampling(false);
}

void DerivedGraph::setStore(std::shared_ptr<const PlotStore> store)
{
    samples = std::move(store);
    // View and container still describe the old store, so both are emptied and the next draw fills
    // them from the new one.
    view = ChannelView();
    mDataContainer->clear();
}

void DerivedGraph::draw(QCPPainter* painter)
{
    const bool smooth = antialiased();
    try {
        const QCPRange range = keyAxis()->range();
        // A collapsed axis rect of width 0 still counts as one pixel column.
        const int pixels = std::max(1, keyAxis()->axisRect()->width());
        if (view.update(*samples, 0, range.lower, range.upper, pixels)) {
            QVector<QCPGraphData> data;
            data.reserve(int(view.points().size()));
            for (const PlotPoint& p : view.points())
                data.append(QCPGraphData(p.x, derivedLowerEdge(qint32(p.y))));
            mDataContainer->set(data, true);
        }
        if (drawnAsColumnSpans(*this, view, *samples)) {
            // As the channel curves: spans on whole pixels, not smoothed
            // over two columns.
            const bool smoothPainter = painter->antialiasing();
            painter->setAntialiasing(false);
            fillColumnSpans(*this, view.points(), *samples, 0,
                            [painter](const QRect& r, const QColor& c) { painter->fillRect(r, c); },
                            {derivedLowerEdge, derivedUpperEdge});
            painter->setAntialiasing(smoothPainter);
        } else {
            // Holds for this draw only: the setting saved in `smooth` is put back at the end, also
            // after a failed allocation.
            if (view.summarised())
                setAntialiased(false);
            QCPGraph::draw(painter);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory ends this draw quietly; the emptied view frees its points.
        view = ChannelView();
    }
    setAntialiased(smooth);
}

QCPRange DerivedGraph::getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const
{
    return storeKeyRange(*samples, inSignDomain, foundRange);
}

QCPRange DerivedGraph::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain, const QCPRange& inKeyRange) const
{
    return storeValueRange(*samples, 0, inSignDomain, inKeyRange, foundRange, {derivedLowerEdge, derivedUpperEdge});
}
