/*
 * Draws channel graphs from a shared plot store and answers their rescaling ranges from the same
 * store. At each draw a graph first refreshes its view for the visible key range and plot width;
 * its style and that view then decide between a plain line and filled spans. On raster output the
 * first span-capable graph of an axis pair on a layer fills the spans of its whole group into its
 * own canvas, so later members paint only when they need a line. The free functions take a
 * QCPGraph or a store rather than a StoreGraph, so other graphs can share the span and range work.
 */
#include "storegraph.h"

#include <new>

#include "plotstore.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int kEnvelopeAlpha = 110;

// The part of `range` in the sign domain; found is false when none is.
QCPRange inDomain(QCPRange range, QCP::SignDomain domain, bool& found)
{
    // numeric_limits<double>::min() is the smallest positive normal number, so zero is cut off
    // too, which a logarithmic axis cannot show. In the positive domain -5 to 20 becomes that
    // number to 20, while -5 to -1 ends with lower above upper and found turns false.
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
    // On false the container keeps the points of the last copy.
    if (!view.update(*samples, channelIndex, range.lower, range.upper, pixels))
        return;
    QVector<QCPGraphData> data;
    data.reserve(int(view.points().size()));
    for (const PlotPoint& p : view.points())
        data.append(QCPGraphData(p.x, p.y));
    // The flag says the keys already ascend, so the container does not sort them: the view has to
    // deliver its points in x order.
    mDataContainer->set(data, true);
}

bool StoreGraph::drawableAsSpans() const
{
    return drawableAsColumnSpans(*this);
}

bool StoreGraph::drawnAsSpans() const
{
    return drawnAsColumnSpans(*this, view, *samples);
}

const StoreGraph* StoreGraph::groupLeader() const
{
    // Without a leader, draw() fills this graph's spans itself.
    if (!layer())
        return nullptr;
    for (QCPLayerable* child : layer()->children()) {
        const auto* graph = qobject_cast<const StoreGraph*>(child);
        if (inGroupWith(graph))
            return graph;
    }
    return nullptr;
}

bool StoreGraph::inGroupWith(const StoreGraph* graph) const
{
    // Tests the other graph's style, not this one's, so callers make sure that this graph can be
    // drawn as spans. Null, which the cast gives for other kinds of layer children, is never in
    // the group.
    return graph && graph->keyAxis() == keyAxis() && graph->valueAxis() == valueAxis() && graph->drawableAsSpans();
}

void StoreGraph::drawAsLine(QCPPainter* painter)
{
    // A column drawn from its extremes is a one-pixel line: smoothing it
    // shows nothing and doubles the time 128 dense curves take.
    if (view.summarised())
        setAntialiased(false);
    QCPGraph::draw(painter);
}

void StoreGraph::draw(QCPPainter* painter)
{
    // Out of memory the curve is left out of this replot; a throw from here
    // would end the program inside the event loop.
    const bool smooth = antialiased();
    try {
        // Vector output keeps one rectangle per span; on a raster the group's
        // leader paints every span of its axes at its turn.
        const bool grouped = !painter->modes().testFlag(QCPPainter::pmVectorized) && drawableAsSpans();
        const StoreGraph* leader = grouped ? groupLeader() : nullptr;
        if (leader == this) {
            drawGroup(painter);
        } else {
            takeView();
            if (drawnAsSpans()) {
                // With a leader the spans are already on the plot: a layer draws its children in
                // order, and the leader is the first of the group.
                if (!leader)
                    fillColumnSpans(*this, view.points(), *samples, channelIndex,
                                    [painter](const QRect& r, const QColor& c) { painter->fillRect(r, c); });
            } else {
                drawAsLine(painter);
            }
        }
    } catch (const std::bad_alloc&) {
        view = ChannelView();
    }
    // Reached after a failed allocation as well, so the switch made in drawAsLine() lasts for one
    // draw only.
    setAntialiased(smooth);
}

void StoreGraph::drawGroup(QCPPainter* painter)
{
    if (!canvas)
        canvas = std::make_unique<SpanCanvas>();
    canvas->begin(keyAxis()->axisRect()->rect());
    SpanCanvas& target = *canvas;
    const FillRect fill = [&target](const QRect& r, const QColor& c) { target.fill(r, c); };
    bool selfAsSpans = false;
    for (QCPLayerable* child : layer()->children()) {
        auto* graph = qobject_cast<StoreGraph*>(child);
        if (!inGroupWith(graph))
            continue;
        // Caught per graph, so one that runs out of memory does not take the spans of the others
        // with it.
        try {
            graph->takeView();
            if (graph->drawnAsSpans()) {
                fillColumnSpans(*graph, graph->view.points(), *graph->samples, graph->channelIndex, fill);
                selfAsSpans = selfAsSpans || graph == this;
            }
        } catch (const std::bad_alloc&) {
            graph->view = ChannelView();
        }
    }
    // The leader is chosen by style alone, so its own view may still call for a line. That line
    // goes down before the image and lies beneath the group's spans.
    if (!selfAsSpans)
        drawAsLine(painter);
    // Smoothing shifts the painter by half a pixel: the image would be
    // resampled over two columns.
    const bool smoothPainter = painter->antialiasing();
    painter->setAntialiasing(false);
    canvas->paint(painter);
    painter->setAntialiasing(smoothPainter);
}

bool drawableAsColumnSpans(const QCPGraph& graph)
{
    // Visibility matters for the leader: a hidden graph gets no draw call, and the spans of its
    // group would be lost with it. The other tests hold because a span carries nothing but the
    // pen's colour in a width of one pixel.
    return graph.realVisibility() && graph.lineStyle() == QCPGraph::lsLine && graph.scatterStyle().isNone()
           && graph.pen().widthF() <= 1 && !graph.selected();
}

bool drawnAsColumnSpans(const QCPGraph& graph, const ChannelView& view, const PlotStore& store)
{
    if (!drawableAsColumnSpans(graph))
        return false;
    const auto folded = store.envelopesUntil();
    return view.summarised() || (folded && graph.keyAxis()->range().lower <= *folded);
}

void fillColumnSpans(const QCPGraph& graph, const std::vector<PlotPoint>& points, const PlotStore& store, int channel,
                     const FillRect& fill, StoredEdges edges)
{
    if (points.empty())
        return;
    QCPAxis* keys = graph.keyAxis();
    QCPAxis* values = graph.valueAxis();
    const QRect area = keys->axisRect()->rect();
    // Points carry stored integers as doubles, hence the cast back before decoding. The curve uses
    // the lower edge throughout; the upper one serves only the maxima of folded blocks.
    const auto lower = [&edges](double v) { return edges.lower ? edges.lower(qint32(v)) : v; };
    const auto upper = [&edges](qint32 v) { return edges.upper ? edges.upper(v) : double(v); };
    const int left = area.left();
    const int columns = area.width();
    // Per pixel column, the rows the polyline through the points crosses.
    std::vector<float> top(std::size_t(columns), std::numeric_limits<float>::max());
    std::vector<float> bottom(std::size_t(columns), std::numeric_limits<float>::lowest());
    // Columns outside the area are ignored here, so callers may pass -1 or the column count. An
    // unmarked column keeps top above bottom, which the last loop takes as empty.
    const auto mark = [&](int column, double a, double b) {
        if (column < 0 || column >= columns)
            return;
        const std::size_t c = std::size_t(column);
        top[c] = std::min(top[c], float(std::min(a, b)));
        bottom[c] = std::max(bottom[c], float(std::max(a, b)));
    };
    double px = keys->coordToPixel(points.front().x) - left;
    double py = values->coordToPixel(lower(points.front().y));
    mark(int(std::floor(px)), py, py);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double qx = keys->coordToPixel(points[i].x) - left;
        const double qy = values->coordToPixel(lower(points[i].y));
        // Clamped to one column beyond each side, so a segment reaching far out of view costs no
        // more steps than the plot has columns, plus two.
        const int from = int(std::floor(std::max(std::min(px, qx), -1.0)));
        const int to = int(std::floor(std::min(std::max(px, qx), double(columns))));
        if (from == to || qx == px) {
            mark(from, py, qy);
        } else {
            // Where the segment enters and leaves each column it crosses.
            const double slope = (qy - py) / (qx - px);
            // From (2.5, 10) to (4.5, 30) the slope is 10: column 2 gets rows 10 to 15, column 3
            // rows 15 to 25 and column 4 rows 25 to 30. Neighbours share an edge, so a steep curve
            // shows no gaps.
            for (int c = from; c <= to; ++c) {
                const double x0 = std::max<double>(c, std::min(px, qx));
                const double x1 = std::min<double>(c + 1, std::max(px, qx));
                mark(c, py + slope * (x0 - px), py + slope * (x1 - px));
            }
        }
        px = qx;
        py = qy;
    }
    const QColor colour = graph.pen().color();
    // Folded blocks are envelopes, not a curve: a lighter band says so.
    QColor band = colour;
    band.setAlpha(kEnvelopeAlpha);
    const auto folded = store.envelopesUntil();
    // With nothing folded, -1 keeps every column in the full colour.
    const int lastFoldedColumn = folded ? int(std::floor(keys->coordToPixel(*folded))) - left : -1;
    const int clipTop = area.top();
    const int clipBottom = area.bottom();
    // Zoomed in so far that a folded block is wider than a column, the band
    // covers each block's time span rather than a line between block edges.
    int bandsUpTo = -1;
    const QCPRange range = keys->range();
    if (folded && range.lower <= *folded) {
        // Dividing by the block size estimates the folded blocks from the left edge on. With 300
        // of them over 800 columns each block gets its own rectangle; with 5000 the per-column
        // spans are used, in the band colour.
        const qint64 foldedRows = store.firstRowFrom(*folded) - store.firstRowFrom(range.lower);
        if (foldedRows / PlotStore::kBlockRows < columns) {
            bandsUpTo = lastFoldedColumn;
            for (const StoredSample& block : store.samples(channel, range.lower, std::min(*folded, range.upper))) {
                if (block.exact)
                    continue;
                const int c0 = std::max(0, int(std::floor(keys->coordToPixel(block.x))) - left);
                const int c1 = std::min(columns - 1, int(std::floor(keys->coordToPixel(block.xEnd))) - left);
                // Pixel rows grow downwards, so the block's maximum gives the top row.
                const int y0 = std::max(clipTop, int(std::floor(values->coordToPixel(upper(block.max)))));
                const int y1 = std::min(clipBottom, int(std::floor(values->coordToPixel(lower(block.min)))));
                if (c0 <= c1 && y0 <= y1)
                    fill(QRect(left + c0, y0, c1 - c0 + 1, y1 - y0 + 1), band);
            }
        }
    }
    // Starts right of the block bands, so the line between block edges is not painted over them.
    // If the folded part reaches the right edge, no column is left to do.
    for (int c = bandsUpTo + 1; c < columns; ++c) {
        if (top[std::size_t(c)] > bottom[std::size_t(c)])
            continue;
        // Both rows are inclusive: a flat curve at 12.4 gives y0 = y1 = 12 and a span one pixel
        // high.
        const int y0 = std::max(clipTop, int(std::floor(top[std::size_t(c)])));
        const int y1 = std::min(clipBottom, int(std::floor(bottom[std::size_t(c)])));
        if (y0 <= y1)
            fill(QRect(left + c, y0, 1, y1 - y0 + 1), c <= lastFoldedColumn ? band : colour);
    }
}

QCPRange storeKeyRange(const PlotStore& store, QCP::SignDomain domain, bool& found)
{
    const auto span = store.timeSpan();
    found = bool(span);
    if (!span)
        return QCPRange();
    return inDomain(QCPRange(span->first, span->last), domain, found);
}

QCPRange storeValueRange(const PlotStore& store, int channel, QCP::SignDomain domain, const QCPRange& keyRange,
                         bool& found, StoredEdges edges)
{
    // A default range, 0 to 0, stands for the whole run, so the store is asked from minus to plus
    // infinity.
    const bool wholeRun = keyRange == QCPRange();
    const double lo = wholeRun ? -std::numeric_limits<double>::infinity() : keyRange.lower;
    const double hi = wholeRun ? std::numeric_limits<double>::infinity() : keyRange.upper;
    const auto span = store.valueSpan(channel, lo, hi);
    found = bool(span);
    if (!span)
        return QCPRange();
    const double lower = edges.lower ? edges.lower(span->min) : double(span->min);
    const double upper = edges.upper ? edges.upper(span->max) : double(span->max);
    return inDomain(QCPRange(lower, upper), domain, found);
}

QCPRange StoreGraph::getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const
{
    return storeKeyRange(*samples, inSignDomain, foundRange);
}

QCPRange StoreGraph::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain, const QCPRange& inKeyRange) const
{
    return storeValueRange(*samples, channelIndex, inSignDomain, inKeyRange, foundRange);
}

qint64 storedPointCount(const QCPAbstractPlottable* graph)
{
    // The cast also gives null for a null pointer, which therefore returns -1 too.
    const auto* own = qobject_cast<const StoreGraph*>(graph);
    return own ? own->store().pointCount(own->channel()) : -1;
}
