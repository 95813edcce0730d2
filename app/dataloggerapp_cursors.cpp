/*
 * Shows two draggable time cursors over the plot and a table of each shown curve's values at and
 * between them. Switching the action on creates the lines and labels on first use, places them in
 * the visible range and fills the table. Mouse events then move a cursor through placeCursor, the
 * one place that changes the stored times, the items and the times text together. The table is the
 * slower part: it is refilled when a cursor is dropped or jumps, not while it is dragged.
 */
#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "cursorreadout.h"
#include "panelines.h"

#include <QHeaderView>
#include <QMouseEvent>

#include <qcustomplot.h>

#include <cmath>

namespace {

// How close to a cursor line a press grabs it, in pixels.
constexpr int kGrabPixels = 6;
const char* const kCursorNames[2] = {"A", "B"};

} // namespace

void DataLoggerApp::setUpCursors()
{
    ui->cursorReadout->setHorizontalHeaderLabels({tr("Curve"), tr("at A"), tr("at B"), tr("B − A"), tr("min"),
                                                  tr("max"), tr("mean")});
    ui->cursorReadout->verticalHeader()->hide();
    ui->cursorReadout->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(ui->actionCursors, &QAction::toggled, this, [this](bool on) { setCursorsShown(on); });
}

// Made when first wanted: a window without cursors has no items but its own.
void DataLoggerApp::createCursorItems()
{
    // The new layer goes directly under the overlay layer, so the cursors are drawn above the
    // curves. It must exist before any line or label is put on it.
    plot->addLayer(QStringLiteral("cursors"), plot->layer(QStringLiteral("overlay")), QCustomPlot::limBelow);
    cursorLayer = plot->layer(QStringLiteral("cursors"));
    // A cursor drag redraws its own layer, not the 128 curves below it.
    cursorLayer->setMode(QCPLayer::lmBuffered);
    const QColor colours[2] = {QColor(200, 30, 30), QColor(30, 30, 200)};
    for (int k = 0; k < 2; ++k) {
        auto* line = new PaneLines(plotPanes, cursorLayer, QPen(colours[k], 1, Qt::DashLine), this);
        auto* label = new QCPItemText(plot);
        label->setLayer(cursorLayer);
        label->setText(QLatin1String(kCursorNames[k]));
        label->setColor(colours[k]);
        label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The label follows its time along x but is placed by a fraction of the axis rect's height
        // along y. With the 0 that placeCursor passes it stays at the top edge, however the value
        // axis is zoomed.
        label->position->setTypeX(QCPItemPosition::ptPlotCoords);
        label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        label->setSelectable(false);
        cursorLines[k] = line;
        cursorLabels[k] = label;
    }
}

void DataLoggerApp::setCursorsShown(bool shown)
{
    if (shown) {
        // The items are created once and afterwards only shown or hidden, so switching the cursors
        // on again reuses them.
        if (!cursorLayer)
            createCursorItems();
        // Placed in the visible range, a third and two thirds across.
        const QCPRange x = plot->xAxis->range();
        // With 30 to 60 visible, A lands at 40 and B at 50. Earlier positions are not kept, so the
        // cursors are in view each time they are switched on.
        placeCursor(0, x.lower + x.size() / 3);
        placeCursor(1, x.lower + 2 * x.size() / 3);
    }
    // The layer is still null if the cursors are switched off before they were ever shown.
    if (cursorLayer)
        cursorLayer->setVisible(shown);
    ui->cursorPanel->setVisible(shown);
    updateCursorReadout();
    requestReplot();
}

void DataLoggerApp::placeCursor(int which, double time)
{
    // The time is stored even when there are no items yet, because the readout and the hit test
    // work from these times and not from the lines.
    cursorTimes[which] = time;
    if (!cursorLines[which])
        return;
    cursorLines[which]->setTime(time);
    cursorLabels[which]->position->setCoords(time, 0);
    ui->cursorTimes->setText(cursorTimesText(cursorTimes[0], cursorTimes[1])
                             + tr("   (values at a cursor: the sample at or before it; min, max, mean: the "
                                  "samples between the cursors)"));
}

void DataLoggerApp::updateCursorReadout()
{
    // With the cursors off the table is emptied and no statistics are worked out.
    if (!ui->actionCursors->isChecked()) {
        ui->cursorReadout->setRowCount(0);
        return;
    }
    const std::vector<ShownCurve> curves = shownCurves(false);
    ui->cursorReadout->setRowCount(int(curves.size()));
    for (int row = 0; row < int(curves.size()); ++row) {
        const ShownCurve& curve = curves[std::size_t(row)];
        // The statistics come from the curve's series and not from the plotted points, with cursor
        // A's time always passed first, even when A stands to the right of B.
        const CursorStats stats = cursorStats(*curve.series, cursorTimes[0], cursorTimes[1]);
        // With no samples between the cursors, min, max and mean have no meaning, so those cells
        // get an empty optional instead of a number.
        const bool any = stats.count > 0;
        const std::optional<double> none;
        // Figures over folded blocks count the blocks whole: they say so.
        const QString folded = any && stats.envelope ? tr(" (envelope)") : QString();
        // An envelope has no single value to name.
        const auto cursorCell = [&](const std::optional<SeriesSample>& sample) {
            // Such a sample covers a range of values, so it is written by readoutSample; only a
            // single value goes on to namedReadoutValue, which is also given the graph.
            if (sample && sample->envelope)
                return readoutSample(sample);
            return namedReadoutValue(curve.graph, sample ? std::optional<double>(sample->value) : std::nullopt);
        };
        const QString cells[7] = {curve.label,
                                  cursorCell(stats.sampleA),
                                  cursorCell(stats.sampleB),
                                  readoutValue(stats.difference),
                                  readoutValue(any ? stats.minimum : none) + folded,
                                  readoutValue(any ? stats.maximum : none) + folded,
                                  readoutValue(any ? stats.mean : none) + folded};
        for (int column = 0; column < 7; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Columns 4 to 6 are min, max and mean, the ones that carry the envelope mark.
            if (column >= 4 && !folded.isEmpty())
                item->setToolTip(tr("Over folded blocks: every sample of each block the range reaches counts"));
            if (column == 0)
                item->setForeground(curve.graph->pen().color().darker(130));
            ui->cursorReadout->setItem(row, column, item);
        }
    }
}

int DataLoggerApp::cursorNear(const QPoint& pixel) const
{
    int nearest = -1;
    // Starting one pixel above the limit with a strict comparison means a distance of 6 still
    // grabs and 7 does not. At equal distances A wins, as it is tried first. The result is -1 when
    // neither is close enough.
    double best = kGrabPixels + 1;
    for (int k = 0; k < 2; ++k) {
        const double distance = std::fabs(plot->xAxis->coordToPixel(cursorTimes[k]) - pixel.x());
        if (distance < best) {
            best = distance;
            nearest = k;
        }
    }
    return nearest;
}

// Presses near a cursor drag it instead of the plot; a double click moves
// the nearer cursor to the click.
bool DataLoggerApp::handleCursorMouse(QEvent* event)
{
    // This also guards the layer used below: the action being on means setCursorsShown has created
    // it.
    if (!ui->actionCursors->isChecked())
        return false;
    const auto type = event->type();
    // Only these four types get through, and all of them are mouse events, which the cast below
    // relies on.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const double time = plot->xAxis->pixelToCoord(mouse->pos().x());
    switch (type) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A press that misses both cursors sets this to -1 and returns false, so the moves and the
        // release that follow are left alone as well.
        draggedCursor = cursorNear(mouse->pos());
        return draggedCursor >= 0;
    case QEvent::MouseMove:
        if (draggedCursor < 0)
            return false;
        placeCursor(draggedCursor, time);
        // Only the cursor layer is redrawn during a drag; the table waits for the release.
        cursorLayer->replot();
        return true;
    case QEvent::MouseButtonRelease:
        if (draggedCursor < 0)
            return false;
        // The release position is applied too, since the last move event may have been elsewhere.
        placeCursor(draggedCursor, time);
        draggedCursor = -1;
        updateCursorReadout();
        cursorLayer->replot();
        return true;
    case QEvent::MouseButtonDblClick: {
        const double toA = std::fabs(time - cursorTimes[0]);
        const double toB = std::fabs(time - cursorTimes[1]);
        // The distance is in time here, with no pixel limit, so a double click anywhere moves a
        // cursor. With A at 40 and B at 50, a double click at 44 moves A; at 45 the tie also goes
        // to A.
        placeCursor(toA <= toB ? 0 : 1, time);
        updateCursorReadout();
        cursorLayer->replot();
        return true;
    }
    default:
        return false;
    }
}
