/*
 * Stacks axis rects in one column of the plot's layout and keeps them acting as one plot. The
 * lists of panes and weights run in parallel, so an index means the same pane in both. Heights are
 * held as relative weights; before a replot, shareHeights turns them into row stretch factors. A
 * range change on one pane's time axis passes through shareTimeRange to the others, and the event
 * filter turns a drag on a gap into moveBoundary calls.
 */
#include "plotpanes.h"

#include <QMouseEvent>
#include <QSettings>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

const char* const kPaneCountKey = "ui/plotPanes/count";
const char* const kPaneHeightsKey = "ui/plotPanes/heights";
// No pane is dragged smaller than this share of the two it sits between.
constexpr double kLeastShare = 0.1;

QString paneKey(int channel)
{
    return QStringLiteral("ui/plotPanes/channel%1").arg(channel);
}

// Share of the value span left free above and below: values 0..10 are shown as -0.5..10.5.
constexpr double kValueMargin = 0.05;
constexpr int kInnerEdgeMargin = 6;

} // namespace

PlotPanes::PlotPanes(QCustomPlot* plot, QObject* parent) : QObject(parent), plot(plot)
{
    margins = new QCPMarginGroup(plot);
    QCPAxisRect* first = plot->axisRect();
    first->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    panes.append(first);
    weights.append(1.0);
    // Read before labelBottomTimeAxisOnly first overwrites them; it puts them back on whichever
    // pane is at the bottom.
    timeLabel = first->axis(QCPAxis::atBottom)->label();
    timePadding = first->axis(QCPAxis::atBottom)->padding();
    outerMargins = first->minimumMargins();
    connect(first->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &PlotPanes::shareTimeRange);
    plot->installEventFilter(this);
    connect(plot, &QCustomPlot::beforeReplot, this, &PlotPanes::shareHeights);
}

int PlotPanes::rowOf(int index) const
{
    QCPLayoutGrid* grid = plot->plotLayout();
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (grid->element(row, 0) == panes.value(index))
            return row;
    }
    return -1;
}

int PlotPanes::boundaryAt(const QPoint& pixel) const
{
    for (int i = 0; i + 1 < panes.size(); ++i) {
        const QRect upper = panes[i]->rect();
        const QRect lower = panes[i + 1]->rect();
        // Strictly between the plotting areas: with one ending at pixel 199 and the next starting
        // at 212, 200..211 hit. Presses inside a plotting area stay with the plot.
        if (pixel.x() >= upper.left() && pixel.x() <= upper.right() && pixel.y() > upper.bottom()
            && pixel.y() < lower.top())
            return i;
    }
    return -1;
}

// Reads y as the lower outer edge of the upper pane. With the upper pane's top at 0, its margins
// 20 and a span of 400, y = 120 gives a share of 0.25, so weights 1 and 1 become 0.5 and 1.5.
// Their sum is kept, which leaves the other panes' heights alone.
void PlotPanes::moveBoundary(int boundary, int y)
{
    if (boundary < 0 || boundary + 1 >= panes.size())
        return;
    const QRect upper = panes[boundary]->outerRect();
    const QRect lower = panes[boundary + 1]->outerRect();
    // The plotting areas share what the two panes hold besides their margins.
    const int upperMargins = upper.height() - panes[boundary]->rect().height();
    const int lowerMargins = lower.height() - panes[boundary + 1]->rect().height();
    const double span = lower.bottom() - upper.top() - upperMargins - lowerMargins;
    if (span <= 0)
        return;
    const double share = std::clamp((y - upper.top() - upperMargins) / span, kLeastShare, 1 - kLeastShare);
    const double both = weights[boundary] + weights[boundary + 1];
    weights[boundary] = both * share;
    weights[boundary + 1] = both * (1 - share);
}

void PlotPanes::shareHeights()
{
    if (panes.size() < 2)
        return;
    // The layout splits outer heights; margins differ (only the bottom pane
    // labels the time axis), so each pane's stretch is its share of the
    // plotting height plus its own margins, measured in a margins pass.
    QCPLayoutGrid* grid = plot->plotLayout();
    // Margins depend on the tick labels of the moment, so they are measured anew here, before the
    // replot lays out the rows.
    grid->setOuterRect(plot->viewport());
    grid->update(QCPLayoutElement::upPreparation);
    grid->update(QCPLayoutElement::upMargins);
    double plotting = grid->rect().height() - grid->rowSpacing() * (grid->rowCount() - 1);
    double total = 0;
    for (int i = 0; i < panes.size(); ++i) {
        plotting -= panes[i]->margins().top() + panes[i]->margins().bottom();
        total += weights[i];
    }
    // No room to plot in: the stretch factors set earlier stay.
    if (plotting <= 0 || total <= 0)
        return;
    // With 600 pixels for plotting and weights 1 and 2, the panes get 200 and 400, each plus its
    // own margins.
    for (int i = 0; i < panes.size(); ++i) {
        const int row = rowOf(i);
        if (row >= 0)
            grid->setRowStretchFactor(
                row, plotting * weights[i] / total + panes[i]->margins().top() + panes[i]->margins().bottom());
    }
}

bool PlotPanes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != plot)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Holds the boundary until the release; consuming the press keeps the plot from starting a
        // range drag of its own.
        draggedBoundary = boundaryAt(mouse->pos());
        return draggedBoundary >= 0;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (draggedBoundary < 0) {
            // Shows where a press would set heights.
            if (!mouse->buttons())
                plot->setCursor(boundaryAt(mouse->pos()) >= 0 ? Qt::SplitVCursor : Qt::ArrowCursor);
            return false;
        }
        moveBoundary(draggedBoundary, mouse->pos().y());
        // Queued, so a burst of mouse moves ends in one redraw.
        plot->replot(QCustomPlot::rpQueuedReplot);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (draggedBoundary < 0)
            return false;
        moveBoundary(draggedBoundary, static_cast<QMouseEvent*>(event)->pos().y());
        draggedBoundary = -1;
        // Told once, at the end of the drag, not for each move.
        emit layoutChanged();
        return true;
    }
    default:
        return false;
    }
}

QCPAxis* PlotPanes::valueAxis(int index) const
{
    QCPAxisRect* rect = pane(index);
    return rect ? rect->axis(QCPAxis::atLeft) : nullptr;
}

// Goes by the value axis alone. The graph is dereferenced, so it must not be null; save() relies
// on channelGraph giving one for each channel.
int PlotPanes::paneOf(const QCPGraph* graph) const
{
    for (int i = 0; i < panes.size(); ++i) {
        if (graph->valueAxis() == panes[i]->axis(QCPAxis::atLeft))
            return i;
    }
    return 0;
}

int PlotPanes::addPane()
{
    auto* rect = new QCPAxisRect(plot);
    // On the layers of the plot's own axes, or the grid covers the curves.
    rect->setLayer(QStringLiteral("background"));
    for (QCPAxis* axis : rect->axes()) {
        axis->setLayer(QStringLiteral("axes"));
        axis->grid()->setLayer(QStringLiteral("grid"));
    }
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    rect->setRangeDrag(panes.front()->rangeDrag());
    rect->setRangeZoom(panes.front()->rangeZoom());
    QCPAxis* time = rect->axis(QCPAxis::atBottom);
    // One ticker: the same ticks in every pane, on the same range.
    time->setTicker(panes.front()->axis(QCPAxis::atBottom)->ticker());
    // Ranges are set before rangeChanged is connected, so a new pane takes the shared range
    // without sending it round again.
    time->setRange(panes.front()->axis(QCPAxis::atBottom)->range());
    rect->axis(QCPAxis::atLeft)->setRange(panes.front()->axis(QCPAxis::atLeft)->range());
    plot->plotLayout()->addElement(plot->plotLayout()->rowCount(), 0, rect);
    panes.append(rect);
    weights.append(1.0);
    connect(time, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &PlotPanes::shareTimeRange);
    labelBottomTimeAxisOnly();
    emit layoutChanged();
    return panes.size() - 1;
}

// Returns a list of its own, which lets removePane move graphs while it walks the result.
QList<QCPGraph*> PlotPanes::graphsIn(int index) const
{
    QList<QCPGraph*> out;
    for (int i = 0; i < plot->graphCount(); ++i) {
        if (paneOf(plot->graph(i)) == index)
            out.append(plot->graph(i));
    }
    return out;
}

void PlotPanes::removePane(int index)
{
    // Pane 0 takes in what the others leave behind, so it can't go.
    if (index <= 0 || index >= panes.size())
        return;
    // Graphs and items must leave before the layout deletes the rect, as its axes are deleted with
    // it.
    for (QCPGraph* graph : graphsIn(index))
        moveGraph(graph, 0);
    QCPAxisRect* rect = panes.takeAt(index);
    weights.removeAt(index);
    // Items placed on the pane's axes (cursors, tags) go back to pane 0.
    for (int i = 0; i < plot->itemCount(); ++i) {
        for (QCPItemPosition* position : plot->item(i)->positions()) {
            if (position->keyAxis() == rect->axis(QCPAxis::atBottom))
                position->setAxes(panes.front()->axis(QCPAxis::atBottom), panes.front()->axis(QCPAxis::atLeft));
        }
        if (plot->item(i)->clipAxisRect() == rect)
            plot->item(i)->setClipAxisRect(panes.front());
    }
    plot->plotLayout()->remove(rect);
    // Removing the rect leaves an empty cell; this drops its row.
    plot->plotLayout()->simplify();
    labelBottomTimeAxisOnly();
    emit layoutChanged();
}

void PlotPanes::labelBottomTimeAxisOnly()
{
    for (QCPAxisRect* rect : panes) {
        const bool bottom = rect == panes.back();
        QCPAxis* time = rect->axis(QCPAxis::atBottom);
        time->setTickLabels(bottom);
        time->setLabel(bottom ? timeLabel : QString());
        time->setPadding(bottom ? timePadding : 0);
        // Inner edges between panes need room only for half a value label each.
        QMargins least = outerMargins;
        if (!bottom)
            least.setBottom(kInnerEdgeMargin);
        if (rect != panes.front())
            least.setTop(kInnerEdgeMargin);
        // Automatic margins don't shrink below these. The top pane keeps the outer top margin, the
        // bottom pane the outer bottom one, and a single pane both.
        rect->setMinimumMargins(least);
    }
}

void PlotPanes::setPaneCount(int n)
{
    n = std::max(1, n);
    // Taken from the end, so the panes that stay keep their indexes.
    while (panes.size() > n)
        removePane(panes.size() - 1);
    while (panes.size() < n)
        addPane();
    for (double& weight : weights)
        weight = 1.0;
    emit layoutChanged();
}

void PlotPanes::moveGraph(QCPGraph* graph, int index)
{
    QCPAxisRect* rect = pane(index);
    // An index without a pane, or the pane the graph is already in, changes nothing and emits
    // nothing.
    if (!rect || paneOf(graph) == index)
        return;
    // Both axes must come from the same rect: the value axis decides what paneOf answers, the key
    // axis gives the time scale.
    graph->setKeyAxis(rect->axis(QCPAxis::atBottom));
    graph->setValueAxis(rect->axis(QCPAxis::atLeft));
    emit layoutChanged();
}

void PlotPanes::fitValueAxes(double x0, double x1)
{
    for (int i = 1; i < panes.size(); ++i) {
        bool any = false;
        QCPRange values;
        for (QCPGraph* graph : graphsIn(i)) {
            if (!graph->visible())
                continue;
            bool found = false;
            const QCPRange range = graph->getValueRange(found, QCP::sdBoth, QCPRange(x0, x1));
            if (!found)
                continue;
            values = any ? QCPRange(std::min(values.lower, range.lower), std::max(values.upper, range.upper)) : range;
            any = true;
        }
        // A pane with no visible values in x0..x1 keeps its range.
        if (!any)
            continue;
        // A flat curve has no span to take a share of: a constant 5 is shown as 4..6. QCustomPlot
        // ignores a range of zero size.
        const double pad = values.size() > 0 ? values.size() * kValueMargin : 1.0;
        panes[i]->axis(QCPAxis::atLeft)->setRange(values.lower - pad, values.upper + pad);
    }
}

// Tests plotting areas only; over axis labels or a gap the answer is -1.
int PlotPanes::paneAt(const QPoint& pixel) const
{
    for (int i = 0; i < panes.size(); ++i) {
        if (panes[i]->rect().contains(pixel))
            return i;
    }
    return -1;
}

void PlotPanes::shareTimeRange(const QCPRange& range)
{
    if (sharing)
        return;
    // Setting the other axes emits their rangeChanged, which leads back here; the flag ends those
    // nested calls at once.
    sharing = true;
    for (QCPAxisRect* rect : panes)
        rect->axis(QCPAxis::atBottom)->setRange(range);
    sharing = false;
}

void PlotPanes::save(QSettings& settings, const std::function<QCPGraph*(int)>& channelGraph, int channels) const
{
    settings.setValue(QLatin1String(kPaneCountKey), panes.size());
    QVariantList heights;
    // Weights, not pixels, so the proportions hold in a window of another size.
    for (double weight : weights)
        heights.append(weight);
    settings.setValue(QLatin1String(kPaneHeightsKey), heights);
    for (int channel = 0; channel < channels; ++channel) {
        const int index = paneOf(channelGraph(channel));
        if (index > 0)
            settings.setValue(paneKey(channel), index);
        else
            settings.remove(paneKey(channel));
    }
}

void PlotPanes::restore(QSettings& settings, const std::function<QCPGraph*(int)>& channelGraph, int channels)
{
    // The settings may hold anything: text that is no number reads as 0 and becomes 1, and 500
    // becomes 16.
    const int n = std::clamp(settings.value(QLatin1String(kPaneCountKey), 1).toInt(), 1, 16);
    // Comes first: it makes the panes that the indexes below refer to and resets the weights to 1,
    // which a height that is not positive and finite then leaves in place.
    setPaneCount(n);
    const QVariantList heights = settings.value(QLatin1String(kPaneHeightsKey)).toList();
    if (heights.size() == n) {
        for (int i = 0; i < n; ++i) {
            const double factor = heights[i].toDouble();
            if (factor > 0 && std::isfinite(factor))
                weights[i] = factor;
        }
    }
    for (int channel = 0; channel < channels; ++channel) {
        const int index = settings.value(paneKey(channel), 0).toInt();
        if (index > 0 && index < n)
            moveGraph(channelGraph(channel), index);
    }
}
