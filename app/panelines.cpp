/*
 * Keeps one vertical line in each pane, all at the same time value. Line i belongs to pane i: when
 * the layout changes, followPanes adds or removes lines until the counts match, binds each to its
 * pane's axes and sets the time again.
 */
#include "panelines.h"

#include "plotpanes.h"

#include <qcustomplot.h>

PaneLines::PaneLines(PlotPanes* panes, QCPLayer* layer, const QPen& pen, QObject* parent)
    : QObject(parent), panes(panes), layer(layer), pen(pen)
{
    connect(panes, &PlotPanes::layoutChanged, this, &PaneLines::followPanes);
    followPanes();
}

PaneLines::~PaneLines()
{
    // The plot owns the items, so they are removed through it; a null pointer is a line that is
    // already gone.
    for (const QPointer<QCPItemStraightLine>& line : lines) {
        if (line)
            line->parentPlot()->removeItem(line);
    }
}

void PaneLines::setTime(double time)
{
    at = time;
    for (const QPointer<QCPItemStraightLine>& line : lines) {
        if (!line)
            continue;
        // Equal times make the line upright. The values 0 and 1 only give its direction, as a
        // straight line item runs on past both points.
        line->point1->setCoords(time, 0);
        line->point2->setCoords(time, 1);
    }
}

void PaneLines::followPanes()
{
    if (!panes)
        return;
    const int wanted = panes->count();
    while (lines.size() > wanted) {
        const QPointer<QCPItemStraightLine> line = lines.takeLast();
        if (line)
            line->parentPlot()->removeItem(line);
    }
    while (lines.size() < wanted) {
        QCustomPlot* plot = panes->pane(0)->parentPlot();
        auto* line = new QCPItemStraightLine(plot);
        line->setLayer(layer);
        line->setPen(pen);
        line->setSelectable(false);
        lines.append(line);
    }
    // Pane i's line on pane i's axes, re-set each time: removing a pane
    // hands the items on its axes to pane 0.
    for (int i = 0; i < wanted; ++i) {
        QCPItemStraightLine* line = lines[i];
        if (!line)
            continue;
        QCPAxisRect* rect = panes->pane(i);
        for (QCPItemPosition* position : {line->point1, line->point2})
            position->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        line->setClipAxisRect(rect);
    }
    // Lines created above have not been given the time yet.
    setTime(at);
}
