/*
 * Turns drags over the plot into pane moves: an event filter looks up the dragged key's graph and
 * the pane under the pixel, and a drop on a pane ends in PlotPanes::moveGraph.
 */
#include "panedrop.h"

#include "curvedrag.h"
#include "plotpanes.h"

#include <QDropEvent>

#include <qcustomplot.h>

PaneDropTarget::PaneDropTarget(QCustomPlot* plot, PlotPanes* panes, GraphOf graphOf, QObject* parent)
    : QObject(parent), plot(plot), panes(panes), graphOf(std::move(graphOf))
{
    plot->setAcceptDrops(true);
    plot->installEventFilter(this);
}

bool PaneDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != plot)
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    // Enter and move derive from the drop event.
    auto* drop = static_cast<QDropEvent*>(event);
    QCPGraph* graph = graphOf(draggedCurveKey(drop->mimeData()));
    const int pane = panes->paneAt(drop->pos());
    if (!graph || pane < 0) {
        // Entering accepted, so that moves over the panes are still told.
        if (type == QEvent::DragEnter && graph)
            drop->acceptProposedAction();
        else
            drop->ignore();
        // Consumed even when refused, which keeps the plot's own handlers out of it.
        return true;
    }
    // Whatever action the drag proposed, it is answered as a move.
    drop->setDropAction(Qt::MoveAction);
    drop->accept();
    if (type == QEvent::Drop)
        panes->moveGraph(graph, pane);
    return true;
}
