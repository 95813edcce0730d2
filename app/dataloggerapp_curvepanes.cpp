#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "curvedrag.h"
#include "derivedchannels.h"
#include "panedrop.h"
#include "plotpanes.h"
#include "signalcells.h"

#include <QCheckBox>

#include <QListWidget>
#include <QMenu>
#include <QTimer>

#include <qcustomplot.h>

namespace {

// Signal rows and derived definitions come and go in any order and are
// renumbered as they do; their names stay.
const char* const kNamedPanesKey = "ui/plotPanes/named";

// The prefix keeps a signal and a derived channel of the same name apart: "signal:Speed" and
// "derived:Speed" are separate entries.
QString signalKey(const QString& name)
{
    return QStringLiteral("signal:") + name;
}

QString derivedKey(const QString& name)
{
    return QStringLiteral("derived:") + name;
}

const QString& channelKeyPrefix()
{
    static const QString prefix = QStringLiteral("channel:");
    return prefix;
}

} // namespace

void DataLoggerApp::setUpCurvePanes()
{
    // Rows fill cell by cell: one pass once they are in.
    auto* pending = new QTimer(this);
    pending->setSingleShot(true);
    pending->setInterval(0);
    connect(pending, &QTimer::timeout, this, &DataLoggerApp::applyNamedPanes);
    const auto later = [pending] { pending->start(); };
    QAbstractItemModel* rows = ui->canTraceFrames->model();
    connect(rows, &QAbstractItemModel::dataChanged, pending, later);
    connect(rows, &QAbstractItemModel::rowsInserted, pending, later);
    connect(derivedChannels, &DerivedChannels::changed, pending, later);
    applyNamedPanes();

    ui->canTraceFrames->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->canTraceFrames, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int row = ui->canTraceFrames->rowAt(at.y());
        if (row >= 0 && row < canGraphs.size())
            showCurvePaneMenu(canGraphs.at(row), ui->canTraceFrames->viewport()->mapToGlobal(at));
    });
    auto* list = findChild<QListWidget*>(QStringLiteral("derivedList"));
    setUpCurveDrags(list);
    if (list) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
            const QListWidgetItem* item = list->itemAt(at);
            const int index = item ? list->row(item) : -1;
            if (index >= 0 && index < derivedChannels->count())
                showCurvePaneMenu(derivedChannels->graph(index), list->viewport()->mapToGlobal(at));
        });
    }
}

void DataLoggerApp::setUpCurveDrags(QListWidget* derivedList)
{
    // Channels by number, signals and derived curves by name, as their panes are kept.
    auto* drags = new CurveDragSource(
        [this, derivedList](QWidget* widget, const QPoint& at) {
            const int channel = channelCheckBoxes.indexOf(qobject_cast<QCheckBox*>(widget));
            if (channel >= 0)
                return channelKeyPrefix() + QString::number(channel);
            if (widget == ui->canTraceFrames->viewport()) {
                // From the name only: elsewhere a press and move selects rows.
                const int row = ui->canTraceFrames->rowAt(at.y());
                const bool named = ui->canTraceFrames->columnAt(at.x()) == NameColumn && row >= 0 && row < canGraphs.size() && row < canSignals.size()
                                   && !canSignals.at(row).name.isEmpty();
                return named ? signalKey(canSignals.at(row).name) : QString();
            }
            const QListWidgetItem* item = derivedList ? derivedList->itemAt(at) : nullptr;
            const int index = item ? derivedList->row(item) : -1;
            const bool named = derivedChannels && index >= 0 && index < derivedChannels->count()
                               && !derivedChannels->name(index).isEmpty();
            return named ? derivedKey(derivedChannels->name(index)) : QString();
        },
        this);
    drags->setObjectName(QStringLiteral("curveDragSource"));
    for (QCheckBox* box : channelCheckBoxes)
        drags->watch(box);
    drags->watch(ui->canTraceFrames->viewport());
    if (derivedList)
        drags->watch(derivedList->viewport());

    new PaneDropTarget(
        plot, plotPanes,
        [this](const QString& key) -> QCPGraph* {
            if (key.startsWith(channelKeyPrefix())) {
                bool number = false;
                const int channel = key.mid(channelKeyPrefix().size()).toInt(&number);
                return number && channel >= 0 && channel < channelCheckBoxes.size() ? plot->graph(channel) : nullptr;
            }
            QCPGraph* found = nullptr;
            forEachNamedCurve([&](const QString& named, QCPGraph* graph) {
                if (named == key)
                    found = graph;
            });
            return found;
        },
        this);
}

void DataLoggerApp::showCurvePaneMenu(QCPGraph* graph, const QPoint& at)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("curvePaneMenu"));
    addPaneMoves(menu, graph);
    menu.exec(at);
}

void DataLoggerApp::forEachNamedCurve(const std::function<void(const QString& key, QCPGraph* graph)>& visit) const
{
    // Stops at the shorter of the two lists, so a row that has only its graph or only its signal
    // is passed over. Curves without a name are skipped, as they have no key to be stored under.
    for (int row = 0; row < canGraphs.size() && row < canSignals.size(); ++row) {
        const QString name = canSignals.at(row).name;
        if (!name.isEmpty())
            visit(signalKey(name), canGraphs.at(row));
    }
    if (!derivedChannels)
        return;
    for (int i = 0; i < derivedChannels->count(); ++i) {
        const QString name = derivedChannels->name(i);
        if (!name.isEmpty())
            visit(derivedKey(name), derivedChannels->graph(i));
    }
}

void DataLoggerApp::applyNamedPanes()
{
    // Read whole first: each move saves the layout.
    const QVariantMap stored = settings.value(QLatin1String(kNamedPanesKey)).toMap();
    QVector<QPair<QCPGraph*, int>> moves;
    forEachNamedCurve([&](const QString& key, QCPGraph* graph) {
        // A name without an entry reads as 0 and its curve stays where it is. So does one whose
        // stored pane does not exist now: with 2 panes, a stored 2 is skipped.
        const int pane = stored.value(key, 0).toInt();
        if (pane > 0 && pane < plotPanes->count() && plotPanes->paneOf(graph) != pane)
            moves.append({graph, pane});
    });
    for (const auto& move : moves)
        plotPanes->moveGraph(move.first, move.second);
}

void DataLoggerApp::saveNamedPanes()
{
    // Names not in the window now keep their pane for when they come back.
    QVariantMap stored = settings.value(QLatin1String(kNamedPanesKey)).toMap();
    forEachNamedCurve([&](const QString& key, QCPGraph* graph) {
        // Pane 0 is what applyNamedPanes assumes for a missing key, so a curve there has its entry
        // removed instead of stored.
        const int pane = plotPanes->paneOf(graph);
        if (pane > 0)
            stored.insert(key, pane);
        else
            stored.remove(key);
    });
    settings.setValue(QLatin1String(kNamedPanesKey), stored);
}

void DataLoggerApp::onePanePerUnit()
{
    // Curves without a unit first, then each unit as the curves name it.
    QStringList units;
    // The curves are collected first because a unit's pane number is settled only when all units
    // are known and the empty one has been moved to the front.
    QVector<QPair<QCPGraph*, QString>> curves;
    for (const ShownCurve& curve : shownCurves(false)) {
        const QString unit = unitOfCurves({curve.graph});
        curves.append({curve.graph, unit});
        if (!units.contains(unit))
            units.append(unit);
    }
    // Units found as "rpm", "", "V" become "", "rpm", "V", giving panes 0, 1 and 2. The index is
    // -1 when every curve has a unit, and then the order stays.
    const int noUnit = int(units.indexOf(QString()));
    if (noUnit > 0)
        units.move(noUnit, 0);
    // The panes must exist before curves are moved into them. With no curves shown there is still
    // one pane.
    plotPanes->setPaneCount(std::max<int>(1, units.size()));
    for (const auto& curve : curves)
        plotPanes->moveGraph(curve.first, int(units.indexOf(curve.second)));
}
