#include "dataloggerapp.h"
#include "plotpanes.h"
#include "ui_dataloggerapp.h"

#include "channelcolours.h"
#include "signalcells.h"
#include "signaldecoder.h"

#include <qcustomplot.h>

#include <QSignalBlocker>

#include <algorithm>

namespace {

// A QVector holds at most 2 GB, and a point takes 16 bytes.
constexpr std::size_t kMaxCurvePoints = 100000000;

} // namespace

struct DataLoggerApp::CanCurve
{
    QVector<QCPGraphData> points;
};

namespace {

QString sharedUnit(const QStringList& units)
{
    if (units.isEmpty() || units.first().isEmpty())
        return QString();
    for (const QString& unit : units)
        if (unit != units.first())
            return QString();
    return units.first();
}

} // namespace

QString DataLoggerApp::canSignalUnit(int row) const
{
    const QTableWidgetItem* name = ui->canTraceFrames->item(row, NameColumn);
    if (!name)
        return QString();
    // "Message.Signal [unit]", as DBC rows are named.
    const QString text = name->text().trimmed();
    const int open = text.lastIndexOf(QStringLiteral(" ["));
    if (open < 0 || !text.endsWith(QLatin1Char(']')))
        return QString();
    return text.mid(open + 2, text.size() - open - 3).trimmed();
}

QString DataLoggerApp::unitOfCurves(const QVector<QCPGraph*>& graphs) const
{
    QStringList units;
    for (QCPGraph* graph : graphs) {
        const int row = canGraphs.indexOf(graph);
        units << (row < 0 ? QString() : canSignalUnit(row)); // channels have no unit
    }
    return sharedUnit(units);
}

void DataLoggerApp::updateValueAxisUnit()
{
    // Each pane names the unit its shown curves share.
    const int panes = plotPanes ? plotPanes->count() : 1;
    QVector<QVector<QCPGraph*>> shown(panes);
    for (const ShownCurve& curve : shownCurves(false))
        shown[plotPanes ? plotPanes->paneOf(curve.graph) : 0].append(curve.graph);
    bool relabelled = false;
    for (int i = 0; i < panes; ++i) {
        QCPAxis* axis = plotPanes ? plotPanes->valueAxis(i) : plot->yAxis;
        const QString unit = unitOfCurves(shown[i]);
        if (axis->label() != unit) {
            axis->setLabel(unit);
            relabelled = true;
        }
    }
    if (relabelled)
        requestReplot();
}

std::vector<ShownCurve> DataLoggerApp::shownSignalSamples() const
{
    // From the frames, not from the curves: a curve's steps hold each value
    // with a second point that no frame carried.
    std::vector<ShownCurve> curves;
    for (int row = 0; row < canGraphs.size() && row < canSignals.size(); ++row) {
        QCPGraph* graph = canGraphs.at(row);
        const CanSignalData& signal = canSignals.at(row);
        if (!graph->visible() || graph->data()->isEmpty() || !signal.visible)
            continue;
        std::vector<std::pair<double, double>> samples;
        signalSteps(canFrames, signal, std::size_t(2) * canFrames.size() + 2, [&](double x, double y) {
            if (!samples.empty() && samples.back().first == x)
                samples.back().second = y; // the step's hold point gives way to the frame's value
            else
                samples.emplace_back(x, y);
        });
        std::stable_sort(samples.begin(), samples.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<double> times;
        std::vector<double> values;
        times.reserve(samples.size());
        values.reserve(samples.size());
        for (const auto& sample : samples) {
            times.push_back(sample.first);
            values.push_back(sample.second);
        }
        const QString label = signal.name.isEmpty() ? tr("signal %1").arg(row + 1) : signal.name;
        curves.push_back({label, graph, -1, std::make_unique<VectorSeries>(std::move(times), std::move(values))});
    }
    return curves;
}

void DataLoggerApp::addCanSignalGraph()
{
    QCPGraph* graph = plot->addGraph();
    graph->setPen(QPen(canSignalColour(canGraphs.size())));
    canGraphs.append(graph);
    canCurves.append(std::make_shared<CanCurve>());
}

void DataLoggerApp::addCanSignalGraphs(int count)
{
    // Colours found in one walk: one by one each would walk all before it.
    for (const QColor& colour : canSignalColours(canGraphs.size(), count)) {
        QCPGraph* graph = plot->addGraph();
        graph->setPen(QPen(colour));
        canGraphs.append(graph);
        canCurves.append(std::make_shared<CanCurve>());
    }
}

void DataLoggerApp::on_addCanTrace_clicked()
{
    addCanSignalGraph();
    canSignals.append(CanSignalData());
    ui->canTraceFrames->setRowCount(canGraphs.size());
}

void DataLoggerApp::on_canTraceFrames_itemChanged(QTableWidgetItem* item)
{
    if (!item)
        return;
    const bool inTable = item->tableWidget() != nullptr;
    const int row = inTable ? item->row() : -1;
    const int column = inTable ? item->column() : -1;
    emit addLog(QStringLiteral("row: %1, col: %2, val: %3")
                    .arg(QString::number(row), QString::number(column), item->text()));
    if (!inTable || column < 0 || column >= SignalColumnCount || row < 0 || row >= canSignals.size())
        return;

    CanSignalData& signal = canSignals[row];
    // Rows loaded from a DBC show and hide by a tick in their "Show" cell.
    const bool tickable = column == ShowColumn && (item->flags() & Qt::ItemIsUserCheckable);
    switch (applySignalCell(signal, column, item->text())) {
    case CellEdit::Named:
        return;
    case CellEdit::Changed:
        if (tickable && (item->checkState() == Qt::Checked) != signal.visible) {
            const QSignalBlocker blocker(ui->canTraceFrames); // the typed text stays as it is
            item->setCheckState(signal.visible ? Qt::Checked : Qt::Unchecked);
        }
        recomputeCanSignal(row);
        return;
    case CellEdit::Unchanged:
    case CellEdit::Rejected:
        if (tickable && (item->checkState() == Qt::Checked) != signal.visible) {
            if (signal.show == 0) { // code 0 draws nothing: the tick does not hold
                const QSignalBlocker blocker(ui->canTraceFrames);
                item->setCheckState(Qt::Unchecked);
            } else {
                signal.visible = !signal.visible;
                recomputeCanSignal(row);
            }
        }
        break;
    }
    // Raises this handler once more, which then finds the value unchanged.
    const QString normal = signalCellText(signal, column);
    if (item->text() != normal)
        item->setText(normal);
}

void DataLoggerApp::recomputeCanSignalsForNewFrames()
{
    for (int row = 0; row < canSignals.size(); ++row) {
        if (canSignals.at(row).visible)
            recomputeCanSignal(row);
    }
}

void DataLoggerApp::recomputeCanSignal(int row)
{
    const CanSignalData& signal = canSignals.at(row);
    if (!signalIsComputable(signal))
        return;
    QCPGraph* graph = canGraphs.at(row);
    QVector<QCPGraphData>& points = canCurves.at(row)->points;
    // The graph lets go of the points first, so they are written over in place
    // instead of being copied.
    graph->data()->set(QVector<QCPGraphData>(), true);
    const SignalStepsStatus status = signalStepsInto(canFrames, signal, kMaxCurvePoints, points);
    if (points.isEmpty()) {
        points = QVector<QCPGraphData>(); // a hidden curve keeps no memory
    } else {
        // Imports each start their own time, so the frames need not be in
        // time order; the stable sort keeps each step's two points in order.
        const auto byKey = [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; };
        if (!std::is_sorted(points.cbegin(), points.cend(), byKey))
            std::stable_sort(points.begin(), points.end(), byKey);
    }
    graph->data()->set(points, true);
    if (status == SignalStepsStatus::Truncated)
        emit addLog(tr("Row %1: curve cut at %2 points").arg(row).arg(points.size()));
    updateValueAxisUnit();
    requestReplot();
}
