/*
 * Moves the plot's view by toolbar action, wheel, drag and live following, and keeps the views
 * left behind so that Back can return to them. A view is the plot's time range plus its own value
 * range, and it has to be recorded before the ranges change. While Follow is checked,
 * followNewestSample sets the time range again before each replot, so code that picks another time
 * range unchecks it first. Mouse and wheel events on the plot come through eventFilter ahead of
 * the plot's own handling. setUpPlotTools relies on the plot and channel boxes that setUpPlot
 * makes.
 */
#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "fitranges.h"
#include "plotpanes.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolBar>
#include <QWheelEvent>

#include <qcustomplot.h>

#include <cmath>
#include <limits>

namespace {

// The library's own wheel step: 0.85 of the range per notch.
constexpr double kZoomPerNotch = 0.85;
constexpr double kValueMargin = 0.05;
// Wheel notches closer together than this are one zoom to go back from.
constexpr int kWheelBurstMs = 600;

// The list borrows raw pointers, so it may be used only while the curves it was made from are
// alive.
SeriesList seriesOf(const std::vector<ShownCurve>& curves)
{
    SeriesList list;
    for (const ShownCurve& curve : curves)
        list.push_back(curve.series.get());
    return list;
}

QCPRange rangeOf(const ValueSpan& span)
{
    return QCPRange(span.lower, span.upper);
}

} // namespace

void DataLoggerApp::setUpPlotTools()
{
    // The object name is how setUpPlotPanes finds this toolbar to add its button, so the toolbar
    // has to exist before that call below.
    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("plotToolBar"));
    tools->addActions({ui->actionFitAll, ui->actionFitY, ui->actionFollowLive, ui->actionBack});
    tools->addSeparator();
    tools->addActions({ui->actionLegend, ui->actionCursors});
    tools->addSeparator();
    tools->addAction(ui->actionExportCsv);
    ui->horizontalLayout->insertWidget(2, tools);
    // The plot gets the height; the CAN trace panel below keeps a quarter.
    ui->splitter_2->setStretchFactor(0, 3);
    ui->splitter_2->setStretchFactor(1, 1);

    connect(ui->actionFitAll, &QAction::triggered, this, [this] { fitAll(); });
    connect(ui->actionFitY, &QAction::triggered, this, [this] { fitY(); });
    connect(ui->actionBack, &QAction::triggered, this, [this] { goBack(); });
    connect(ui->actionFollowLive, &QAction::toggled, this, [this](bool on) {
        if (on)
            requestReplot();
    });
    // Following means something only while a run is going.
    ui->actionFollowLive->setChecked(false);
    ui->actionFollowLive->setEnabled(false);
    // The time range moves just before drawing, so many samples that arrive between two replots
    // cost a single move.
    connect(plot, &QCustomPlot::beforeReplot, this, [this] { followNewestSample(); });
    plot->installEventFilter(this);

    setUpPlotPanes();
    setUpReadout();
    ui->statusBar->addPermanentWidget(hoverReadout);
    setUpCursors();
    setUpExport();
    setUpChannelTools();
}

PlotView DataLoggerApp::currentView() const
{
    const QCPRange x = plot->xAxis->range();
    const QCPRange y = plot->yAxis->range();
    return {{x.lower, x.upper}, {y.lower, y.upper}};
}

// Call this before changing a range, since it records whatever the axes show at that moment.
void DataLoggerApp::leaveView()
{
    viewHistory.push(currentView());
}

// Records nothing itself, which lets goBack use it without putting the view it leaves on the
// history.
void DataLoggerApp::showView(const PlotView& view)
{
    plot->xAxis->setRange(rangeOf(view.x));
    plot->yAxis->setRange(rangeOf(view.y));
    requestReplot();
}

// With no samples to show it returns before touching the history or Follow. If only the first pane
// lacks values, its value range stays as it was while the time range still fits.
void DataLoggerApp::fitAll()
{
    const std::vector<ShownCurve> curves = shownCurves(false);
    const SeriesList series = seriesOf(curves);
    const auto times = combinedTimeSpan(series);
    if (!times)
        return;
    leaveView();
    stopFollowingLive();
    PlotView view = currentView();
    // A single sample, say at 5 s, gives a span from 5 to 5 with no width to draw, so paddedSpan
    // supplies the range instead.
    view.x = times->upper > times->lower ? *times : paddedSpan(*times, 0);
    plotPanes->fitValueAxes(view.x.lower, view.x.upper);
    // The plot's own value axis fits the curves of the first pane.
    SeriesList firstSeries;
    for (const ShownCurve& curve : curves) {
        if (plotPanes->paneOf(curve.graph) == 0)
            firstSeries.push_back(curve.series.get());
    }
    if (const auto values = combinedValues(firstSeries))
        view.y = paddedSpan(*values, kValueMargin);
    showView(view);
}

// Fits values to the samples inside the present time range. Follow stays on, because the time
// range does not change.
void DataLoggerApp::fitY()
{
    std::vector<ShownCurve> curves = shownCurves(false);
    const PlotView view = currentView();
    plotPanes->fitValueAxes(view.x.lower, view.x.upper);
    // A view holds only the plot's own value axis, so just the curves of pane 0 count from here
    // on; fitValueAxes has already run for the panes.
    curves.erase(std::remove_if(curves.begin(), curves.end(),
                                [this](const ShownCurve& c) { return plotPanes->paneOf(c.graph) != 0; }),
                 curves.end());
    const auto values = combinedValuesBetween(seriesOf(curves), view.x.lower, view.x.upper);
    if (!values)
        return;
    leaveView();
    showView({view.x, paddedSpan(*values, kValueMargin)});
}

void DataLoggerApp::goBack()
{
    // An empty history yields no view, and then Follow is left alone too.
    if (const auto view = viewHistory.back()) {
        stopFollowingLive();
        showView(*view);
    }
}

void DataLoggerApp::stopFollowingLive()
{
    ui->actionFollowLive->setChecked(false);
}

// The flag is set before the action is checked, because checking it asks for a replot and
// followNewestSample does nothing without the flag.
void DataLoggerApp::liveRunStarted()
{
    liveRun = true;
    ui->actionFollowLive->setEnabled(true);
    ui->actionFollowLive->setChecked(true);
}

void DataLoggerApp::liveRunStopped()
{
    liveRun = false;
    ui->actionFollowLive->setChecked(false);
    ui->actionFollowLive->setEnabled(false);
}

// Runs before every replot, and so must not ask for one unconditionally. The cursor readout comes
// first because it is kept up to date even when Follow is off.
void DataLoggerApp::followNewestSample()
{
    if (!liveRun || !timeAxis.hasOrigin())
        return;
    // The readout of cursors placed during a run takes in the samples since.
    // Rows appended after both cursors change nothing between them.
    if (ui->actionCursors->isChecked() && readoutTimestamp != timeAxis.newestStamp()) {
        // Samples newer than the last readout matter only if a cursor lies at or beyond it. With
        // the last readout at 10 s, cursors at 4 and 8 s need no update, while cursors at 4 and 12
        // s do. At 0xFFFFFFFF the bound is minus infinity, so the readout is made wherever the
        // cursors are.
        const double before = readoutTimestamp == 0xFFFFFFFF ? -std::numeric_limits<double>::infinity()
                                                              : timeAxis.x(readoutTimestamp);
        readoutTimestamp = timeAxis.newestStamp();
        if (std::max(cursorTimes[0], cursorTimes[1]) >= before)
            updateCursorReadout();
    }
    if (!ui->actionFollowLive->isChecked())
        return;
    const double newest = timeAxis.newestX();
    plot->xAxis->setRange(rangeOf(followedSpan(currentView().x, newest)));
}

// The wheel zooms the axis under the mouse, only time with Ctrl, only values
// with Shift, both axes elsewhere; around the point under the mouse.
bool DataLoggerApp::zoomByWheel(QWheelEvent* event)
{
    const QPoint pixel = event->position().toPoint();
    // The pane under the mouse (or beside it, on its value axis) zooms.
    int paneIndex = 0;
    // A mouse position level with no pane leaves index 0, so the first pane zooms.
    for (int i = 0; i < plotPanes->count(); ++i) {
        const QRect rect = plotPanes->pane(i)->outerRect();
        if (pixel.y() >= rect.top() && pixel.y() <= rect.bottom())
            paneIndex = i;
    }
    QCPAxis* values = plotPanes->valueAxis(paneIndex);
    const QRect area = plotPanes->pane(paneIndex)->rect();
    bool zoomTime = true;
    bool zoomValues = true;
    // Ctrl wins if both keys are held. The corner below and left of the pane matches none of the
    // tests, so both axes zoom there.
    if (event->modifiers() & Qt::ControlModifier)
        zoomValues = false;
    else if (event->modifiers() & Qt::ShiftModifier)
        zoomTime = false;
    else if (pixel.y() > area.bottom() && pixel.x() >= area.left())
        zoomValues = false;
    else if (pixel.x() < area.left() && pixel.y() <= area.bottom())
        zoomTime = false;
    // Shift turns a vertical wheel into a horizontal one on some systems.
    const QPoint delta = event->angleDelta();
    const int steps = delta.y() != 0 ? delta.y() : delta.x();
    if (steps == 0)
        return true;
    // The clock restarts at each wheel event, so a burst lasts as long as its gaps stay within the
    // limit: notches at 0, 500 and 1000 ms record one view, the one before the first.
    if (!lastWheel.isValid() || lastWheel.elapsed() > kWheelBurstMs)
        leaveView();
    lastWheel.start();
    stopFollowingLive();
    // Qt reports 120 for a usual notch. One notch up gives 0.85, two give 0.7225, and one down
    // gives 1 / 0.85, about 1.18, which undoes one up.
    const double factor = std::pow(kZoomPerNotch, steps / 120.0);
    if (zoomTime)
        plot->xAxis->scaleRange(factor, plot->xAxis->pixelToCoord(pixel.x()));
    if (zoomValues)
        values->scaleRange(factor, values->pixelToCoord(pixel.y()));
    requestReplot();
    // Taking the event keeps the plot's own wheel handling from acting on it as well.
    return true;
}

// Returning true swallows an event. Presses, moves and releases on the plot are passed on unless
// handleCursorMouse takes them, so the plot still does the dragging while this code only notes the
// view before and after.
bool DataLoggerApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == plot) {
        if (handleCursorMouse(event))
            return true;
        switch (event->type()) {
        case QEvent::Wheel:
            return zoomByWheel(static_cast<QWheelEvent*>(event));
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                pressView = currentView();
            break;
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->buttons() & Qt::LeftButton) {
                if (pressView)
                    stopFollowingLive();
            } else {
                showHover(mouse->pos());
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            // The drag has already moved the ranges by now, so the view from the press is what
            // goes on the history, and only if it differs from the present one.
            if (pressView && !(*pressView == currentView()))
                viewHistory.push(*pressView);
            pressView.reset();
            break;
        default:
            break;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
        || event->type() == QEvent::MouseButtonDblClick) {
        // A click on a channel's name picks its curve; only the box shows or hides it.
        auto* box = qobject_cast<QCheckBox*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (box && channelCheckBoxes.contains(box) && mouse->button() == Qt::LeftButton) {
            QStyleOptionButton option;
            option.initFrom(box);
            // Press, release and double click are all swallowed outside the indicator, since any
            // that reached the box could toggle it.
            if (!box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).contains(mouse->pos())) {
                if (event->type() == QEvent::MouseButtonPress) {
                    box->setFocus(Qt::MouseFocusReason);
                    // A box that already has the focus gets no FocusIn, so the curve is selected
                    // here directly too.
                    selectChannelCurve(channelCheckBoxes.indexOf(box));
                }
                return true;
            }
        }
    }
    if (event->type() == QEvent::FocusIn) {
        // The cast gives null for other objects, which the list does not hold, so the index is
        // then -1. Reaching a box by keyboard selects its curve this way.
        const int channel = channelCheckBoxes.indexOf(qobject_cast<QCheckBox*>(watched));
        if (channel >= 0)
            selectChannelCurve(channel);
    }
    // isHidden tells whether the widget itself was hidden, not whether a parent is, so the tools
    // follow the selector's own setting.
    if (watched == ui->dataSeriesWidget
        && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        ui->channelTools->setVisible(!ui->dataSeriesWidget->isHidden());
    return QMainWindow::eventFilter(watched, event);
}
