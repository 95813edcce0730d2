/*
 * Builds the menus that stack the plot into panes, move curves between them and draw a channel as
 * steps, and keeps these choices in the settings. Menu actions change PlotPanes, whose
 * layoutChanged signal then saves the layout, updates the axis unit and asks for a replot. Channel
 * numbers serve as graph numbers and as checkbox positions alike, so setUpPlot must have made the
 * graphs and boxes in that order before setUpPlotPanes runs.
 */
#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "loggerchannelcount.h"
#include "panelines.h"
#include "plotpanes.h"

#include <QCheckBox>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <qcustomplot.h>

namespace {

constexpr int kChannelCount = kLoggerChannelCount;
// Limits only the equal-pane entries of the menu; Add pane does not check it.
constexpr int kMostEqualPanes = 4;

// Steps hold each sample until the next, as the readout reads the curve.
QString stepsKey(int channel)
{
    return QStringLiteral("ui/channels/%1/steps").arg(channel);
}

} // namespace

void DataLoggerApp::setUpPlotPanes()
{
    plotPanes = new PlotPanes(plot, this);
    const auto channelGraph = [this](int channel) { return plot->graph(channel); };
    // Restoring comes before the connection below, so a layout change it signals is not saved
    // straight back or drawn early.
    plotPanes->restore(settings, channelGraph, kChannelCount);
    connect(plotPanes, &PlotPanes::layoutChanged, this, [this] {
        savePlotPanes();
        updateValueAxisUnit();
        requestReplot();
    });

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("plotPanesMenu"));
    QAction* add = menu->addAction(tr("Add pane"));
    add->setObjectName(QStringLiteral("actionAddPane"));
    connect(add, &QAction::triggered, this, [this] { plotPanes->addPane(); });
    QAction* remove = menu->addAction(tr("Remove bottom pane"));
    remove->setObjectName(QStringLiteral("actionRemovePane"));
    // The count is read at the click, so the entry means the pane that is at the bottom then.
    connect(remove, &QAction::triggered, this, [this] { plotPanes->removePane(plotPanes->count() - 1); });
    menu->addSeparator();
    for (int n = 1; n <= kMostEqualPanes; ++n) {
        QAction* equal = menu->addAction(n == 1 ? tr("One pane") : tr("%1 equal panes").arg(n));
        equal->setObjectName(QStringLiteral("actionEqualPanes%1").arg(n));
        connect(equal, &QAction::triggered, this, [this, n] { plotPanes->setPaneCount(n); });
    }
    QAction* perUnit = menu->addAction(tr("One pane per unit"));
    perUnit->setObjectName(QStringLiteral("actionPanePerUnit"));
    connect(perUnit, &QAction::triggered, this, [this] { onePanePerUnit(); });
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("plotPanesButton"));
    button->setText(tr("Panes"));
    button->setToolTip(tr("Stack panes on one time axis; drag a channel onto a pane, or right-click it, to move its curve"));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    if (auto* tools = findChild<QToolBar*>(QStringLiteral("plotToolBar")))
        tools->addWidget(button);

    // Both bounds matter, because the loop indexes the graphs and the checkboxes with the same
    // number.
    for (int channel = 0; channel < kChannelCount && channel < channelCheckBoxes.size(); ++channel) {
        // Without a stored choice the graph keeps its present line style.
        if (settings.value(stepsKey(channel), false).toBool())
            plot->graph(channel)->setLineStyle(QCPGraph::lsStepLeft);
        QCheckBox* box = channelCheckBoxes.at(channel);
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        // The signal gives a position inside the box, while the menu opens at a screen position,
        // hence mapToGlobal.
        connect(box, &QWidget::customContextMenuRequested, this,
                [this, channel, box](const QPoint& at) { showChannelPaneMenu(channel, box->mapToGlobal(at)); });
    }
}

// The menu lives on the stack, and exec returns only once it has closed, so its actions and their
// connections last just for this one showing.
void DataLoggerApp::showChannelPaneMenu(int channel, const QPoint& at)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("channelPaneMenu"));
    QCPGraph* graph = plot->graph(channel);
    addPaneMoves(menu, graph);
    menu.addSeparator();
    QAction* steps = menu.addAction(tr("Draw as steps"));
    steps->setCheckable(true);
    // The mark is set before toggled is connected, so opening the menu neither writes the setting
    // nor asks for a replot.
    steps->setChecked(graph->lineStyle() == QCPGraph::lsStepLeft);
    connect(steps, &QAction::toggled, this, [this, graph, channel](bool on) {
        graph->setLineStyle(on ? QCPGraph::lsStepLeft : QCPGraph::lsLine);
        settings.setValue(stepsKey(channel), on);
        requestReplot();
    });
    menu.exec(at);
}

// Labels count from 1 and pane indexes from 0, so "Move to pane 2" passes index 1. The curve's
// present pane is listed but disabled.
void DataLoggerApp::addPaneMoves(QMenu& menu, QCPGraph* graph)
{
    const int current = plotPanes->paneOf(graph);
    for (int i = 0; i < plotPanes->count(); ++i) {
        QAction* move = menu.addAction(tr("Move to pane %1").arg(i + 1));
        move->setEnabled(i != current);
        connect(move, &QAction::triggered, this, [this, graph, i] { plotPanes->moveGraph(graph, i); });
    }
    QAction* fresh = menu.addAction(tr("Move to a new pane"));
    // addPane is called inside the handler, so a pane is made only if the entry is chosen, and its
    // result is the index the graph moves to.
    connect(fresh, &QAction::triggered, this, [this, graph] { plotPanes->moveGraph(graph, plotPanes->addPane()); });
}

// Runs at each layoutChanged, so the stored layout keeps up with the panes without a separate save
// on closing.
void DataLoggerApp::savePlotPanes()
{
    plotPanes->save(settings, [this](int channel) { return plot->graph(channel); }, kChannelCount);
    saveNamedPanes();
}

void DataLoggerApp::markAcrossPanes(QObject* tag, double x)
{
    // The overlay layer is one QCustomPlot creates itself, above its other standard layers, so the
    // lines are drawn over the curves.
    auto* lines = new PaneLines(plotPanes, plot->layer(QStringLiteral("overlay")), QPen(QColor(130, 130, 230), 1), tag);
    lines->setTime(x);
}
