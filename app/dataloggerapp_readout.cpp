/*
 * Collects the curves on show as a list of label, graph, channel number and samples, from which
 * the hover text, the legend and the log line for a selection are made. The first kChannelCount
 * graphs of the plot must be the channels in the order of channelCheckBoxes, as one index
 * addresses both. setUpReadout creates the hover label and the connections, so it has to run
 * before showHover. Box changes reach the legend, the cursor readout and the axis unit through one
 * delayed refresh.
 */
#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "loggerchannelcount.h"
#include "cursorreadout.h"
#include "curvelegenditem.h"
#include "plotstore.h"
#include "storeseries.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <QToolTip>

#include <qcustomplot.h>

#include <cmath>
#include <limits>

namespace {

constexpr int kChannelCount = kLoggerChannelCount;

class GraphSeries : public SampledSeries
{
public:
    explicit GraphSeries(QSharedPointer<QCPGraphDataContainer> data) : data(std::move(data)) {}

    std::size_t size() const override { return std::size_t(data->size()); }
    // No bounds check: index has to be below size(), so an empty series must not be asked for a
    // sample.
    double timeAt(std::size_t index) const override { return (data->constBegin() + int(index))->key; }
    double valueAt(std::size_t index) const override { return (data->constBegin() + int(index))->value; }

private:
    // Shared, so the samples outlive a graph that is cleared meanwhile.
    QSharedPointer<QCPGraphDataContainer> data;
};

QFont markedFont(QFont font, bool marked)
{
    font.setBold(marked);
    return font;
}

} // namespace

std::unique_ptr<SampledSeries> graphSeries(const QCPGraph* graph)
{
    return std::make_unique<GraphSeries>(graph->data());
}

std::unique_ptr<SampledSeries> DataLoggerApp::channelSeries(int channel) const
{
    // A channel the store does not hold yields an empty series, not an error: with 64 stored
    // channels, channel 64 is the first such. Callers tell by size().
    if (channel >= plotStore->channelCount())
        return std::make_unique<VectorSeries>();
    return std::make_unique<StoreSeries>(plotStore, channel);
}

// channelsOnly leaves out the CAN signals but keeps the derived curves. CAN signals carry -1 as
// their channel.
std::vector<ShownCurve> DataLoggerApp::shownCurves(bool channelsOnly) const
{
    std::vector<ShownCurve> curves;
    for (int i = 0; i < kChannelCount; ++i) {
        QCPGraph* graph = plot->graph(i);
        if (!graph->visible())
            continue;
        std::unique_ptr<SampledSeries> series = channelSeries(i);
        if (series->size() > 0)
            curves.push_back({channelCheckBoxes.at(i)->text(), graph, i, std::move(series)});
    }
    appendDerivedCurves(curves);
    if (channelsOnly)
        return curves;
    for (int row = 0; row < canGraphs.size(); ++row) {
        QCPGraph* graph = canGraphs.at(row);
        if (!graph->visible() || graph->data()->isEmpty())
            continue;
        // A graph can be added before its signal entry, so the row may lie past the end of
        // canSignals. Such a row, or one without a name, is labelled from 1: row 0 becomes "signal
        // 1".
        const QString name = row < canSignals.size() ? canSignals.at(row).name : QString();
        const QString label = name.isEmpty() ? tr("signal %1").arg(row + 1) : name;
        curves.push_back({label, graph, -1, graphSeries(graph)});
    }
    return curves;
}

void DataLoggerApp::setUpReadout()
{
    hoverReadout = new QLabel(this);
    hoverReadout->setObjectName(QStringLiteral("hoverReadout"));
    hoverReadout->setMinimumWidth(160);
    hoverReadout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    plot->setMouseTracking(true);

    connect(ui->actionLegend, &QAction::toggled, this, [this] { updateLegend(); });
    // Top left, clear of the logo; the curves show through.
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    plot->legend->setBrush(QColor(255, 255, 255, 200));
    plot->legend->setRowSpacing(-2);
    connect(plot, &QCustomPlot::selectionChangedByUser, this, [this] { plotSelectionChanged(); });
    for (QCheckBox* box : channelCheckBoxes) {
        connect(box, &QCheckBox::stateChanged, this, [this] { scheduleShownCurvesChanged(); });
        box->installEventFilter(this);
    }
}

void DataLoggerApp::showHover(const QPoint& pixel)
{
    const double time = plot->xAxis->pixelToCoord(pixel.x());
    double bestDistance = std::numeric_limits<double>::infinity();
    QString text;
    for (const ShownCurve& curve : shownCurves(false)) {
        // Each curve offers its sample nearest in time, then pixel distance picks the curve, since
        // time and value have no common unit.
        const auto sample = nearestSample(*curve.series, time);
        if (!sample || std::isnan(sample->value))
            continue;
        const double dx = plot->xAxis->coordToPixel(sample->time) - pixel.x();
        const double dy = plot->yAxis->coordToPixel(sample->value) - pixel.y();
        // The square is enough for comparing: offsets of 3 and 4 pixels give 25. On a tie the
        // earlier curve stays, and there is no upper limit, so a far curve is still reported.
        const double distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            text = hoverText(curve.label, *sample, canValueName(curve.graph, sample->value));
        }
    }
    hoverReadout->setText(text);
    if (!text.isEmpty() && plot->isVisible())
        QToolTip::showText(plot->mapToGlobal(pixel), text, plot);
}

// Box changes come in bursts ("Select all" changes 128): one refresh after them.
void DataLoggerApp::scheduleShownCurvesChanged()
{
    if (shownCurvesRefreshPending)
        return;
    shownCurvesRefreshPending = true;
    // Zero delay runs the refresh once control is back in the event loop; until then, further
    // changes stop at the flag.
    QTimer::singleShot(0, this, [this] { shownCurvesChanged(); });
}

void DataLoggerApp::shownCurvesChanged()
{
    // Cleared before the work, so a box changed during the refresh schedules another one.
    shownCurvesRefreshPending = false;
    updateLegend();
    updateCursorReadout();
    updateValueAxisUnit();
}

// Only the shown curves, and only while the legend is on: laying out 128
// entries would be paid at every replot.
void DataLoggerApp::updateLegend()
{
    // Deletes the entries, so no pointer to one may be kept across a refresh. With the legend off
    // it stays empty.
    plot->legend->clearItems();
    const bool on = ui->actionLegend->isChecked();
    if (on) {
        // As many rows as the plot has room for, then the next column.
        const int rowHeight = QFontMetrics(plot->legend->font()).height() + 1;
        // A height of 300 with rows of 16 gives (300 - 12) / 16 = 18. A very low plot would give
        // 0, which means no wrapping at all, hence the minimum of 1.
        plot->legend->setWrap(std::max(1, (plot->axisRect()->rect().height() - 12) / rowHeight));
        plot->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, false);
        for (const ShownCurve& curve : shownCurves(false))
            plot->legend->addItem(new CurveLegendItem(plot->legend, curve.graph, curve.label));
    }
    plot->legend->setVisible(on);
    requestReplot();
}

void DataLoggerApp::plotSelectionChanged()
{
    // A legend entry picked stands for its curve.
    for (QCPAbstractLegendItem* item : plot->legend->selectedItems()) {
        if (auto* entry = qobject_cast<CurveLegendItem*>(item))
            entry->graph()->setSelection(QCPDataSelection(entry->graph()->data()->dataRange()));
    }
    int selectedChannel = -1;
    for (int i = 0; i < kChannelCount; ++i) {
        // Read after the legend entries above have set the selection of their graphs, so a picked
        // entry marks its box too.
        const bool selected = plot->graph(i)->selected();
        if (selected && selectedChannel < 0)
            selectedChannel = i;
        channelCheckBoxes.at(i)->setFont(markedFont(channelCheckBoxes.at(i)->font(), selected));
    }
    if (selectedChannel >= 0)
        ui->dataSeriesWidget->ensureWidgetVisible(channelCheckBoxes.at(selectedChannel));
    for (const ShownCurve& curve : shownCurves(false)) {
        if (curve.graph->selected()) {
            emit addLog(tr("Selected %1").arg(curve.label));
            break;
        }
    }
    requestReplot();
}

void DataLoggerApp::selectChannelCurve(int channel)
{
    // Setting a selection in code does not raise selectionChangedByUser, so plotSelectionChanged
    // does not run and the box fonts are set here as well.
    for (int i = 0; i < plot->graphCount(); ++i)
        plot->graph(i)->setSelection(QCPDataSelection());
    QCPGraph* graph = plot->graph(channel);
    graph->setSelection(QCPDataSelection(graph->data()->dataRange()));
    for (int i = 0; i < kChannelCount; ++i)
        channelCheckBoxes.at(i)->setFont(markedFont(channelCheckBoxes.at(i)->font(), i == channel));
    requestReplot();
}
