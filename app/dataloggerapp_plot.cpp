#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "loggerchannelcount.h"
#include "centredpixmapitem.h"
#include "channelcolours.h"
#include "plotstore.h"
#include "settingsvalues.h"
#include "storegraph.h"

#include <QCheckBox>
#include <QLabel>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QTimer>

#include <qcustomplot.h>

#include <algorithm>

namespace {

constexpr int kChannelCount = kLoggerChannelCount;
constexpr int kChannelRows = 32;
// New samples are drawn at most ten times a second. A replot blocks the GUI
// thread, and with it the data poll timer: 128 dense curves take a few
// hundred milliseconds, so the gap grows to three times the last replot and
// drawing never takes more than a quarter of the thread.
constexpr int kMinReplotGapMs = 100;
constexpr int kReplotGapPerReplotTime = 3;
// Memory the plot's samples may take before the oldest become envelopes;
// unset or 0 means a quarter of the physical memory.
const char* const kPlotBudgetKey = "ui/plotMemoryBudgetMB";

QString channelKey(int channel, const char* field)
{
    return QStringLiteral("ui/channels/%1/%2").arg(channel).arg(QLatin1String(field));
}

} // namespace

void DataLoggerApp::setUpPlot()
{
    replotTimer = new QTimer(this);
    replotTimer->setSingleShot(true);
    replotTimer->setInterval(kMinReplotGapMs);
    connect(replotTimer, &QTimer::timeout, this, &DataLoggerApp::replotNow);

    plot = new QCustomPlot();
    plot->setInteractions(QCP::Interactions(0x3B));
    // The legend is never shown; without items it costs nothing at each
    // replot (128 entries would be laid out every time).
    plot->setAutoAddPlottableToLegend(false);
    // Dragging through a long run redraws 128 dense curves at every step.
    plot->setNoAntialiasingOnDrag(true);
    ui->chartLayout->addWidget(plot, 0, 0);

    const qint64 budgetMB = settings.value(QLatin1String(kPlotBudgetKey), 0).toLongLong();
    plotStore = std::make_shared<PlotStore>(budgetMB > 0 ? budgetMB << 20 : PlotStore::defaultBudgetBytes());

    channelCheckBoxes.reserve(kChannelCount);
    for (int i = 0; i < kChannelCount; ++i) {
        const QPen pen(channelColour(i));
        const QString label = settings.value(channelKey(i, "label"), QStringLiteral("data %1").arg(i + 1)).toString();
        // Owned by the plot, which it joins as graph i.
        QCPGraph* graph = new StoreGraph(plot->xAxis, plot->yAxis, plotStore, i);
        graph->setName(label);
        graph->setPen(pen);

        auto* box = new QCheckBox(label);
        if (settingIsTrue(settings.value(channelKey(i, "selected"), true))) {
            box->setCheckState(Qt::Checked);
            graph->setVisible(true);
        } else {
            box->setCheckState(Qt::Unchecked);
            graph->setVisible(false);
        }
        ui->dataSeriesLayout->addWidget(box, i % kChannelRows, i / kChannelRows);
        connect(box, SIGNAL(stateChanged(int)), this, SLOT(seriesVisible_stateChanged(int)));
        channelCheckBoxes.append(box);
    }

    auto* logo = new CentredPixmapItem(plot);
    logo->setPixmap(QPixmap(QStringLiteral(":/icon.png")));
    logo->topLeft->setType(QCPItemPosition::ptAxisRectRatio);
    logo->topLeft->setCoords(0.9, 0.0);
    logo->bottomRight->setType(QCPItemPosition::ptAxisRectRatio);
    logo->bottomRight->setCoords(1.0, 0.1);
    logo->setScaled(true, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    plot->xAxis->setRange(0, 60);
    plot->yAxis->setRange(0, 1024);
    requestReplot();

    restorePanelFlag(QStringLiteral("ui/showChannelSelector"), ui->dataSelectorShow, ui->dataSeriesWidget);
}

void DataLoggerApp::restorePanelFlag(const QString& key, QCheckBox* box, QWidget* panel)
{
    if (settingIsTrue(settings.value(key, false))) {
        panel->hide();
        box->setChecked(false);
    } else {
        box->setChecked(true);
    }
}

void DataLoggerApp::updateAddonsContainer()
{
    const bool anyShown = ui->dataSelectorShow->isChecked() || ui->virtualInputsShow->isChecked()
                          || ui->canMsg->isChecked();
    ui->addonsContainer->setVisible(anyShown);
}

void DataLoggerApp::requestReplot()
{
    if (!replotTimer->isActive())
        replotTimer->start();
}

bool DataLoggerApp::addPlotRow(double x, const qint32* values, int count)
{
    count = std::min(count, kChannelCount);
    if (plotStore->addRow(x, values, count))
        return derivedRowAdded(x, values, count);
    // Memory ran out below the budget (a smaller address space, other
    // programs): the budget shrinks to half of what is held, so the oldest
    // samples fold into envelopes and the window keeps room to draw.
    const qint64 smaller = plotStore->bytesUsed() / 2;
    if (smaller > 0 && smaller < plotStore->budgetBytes()) {
        plotStore->setBudgetBytes(smaller);
        if (plotStore->addRow(x, values, count))
            return derivedRowAdded(x, values, count);
    }
    reportPlotStore();
    return false;
}

void DataLoggerApp::reportPlotStore()
{
    // The status line is rewritten by every response; this note stays.
    QString note;
    if (const auto until = plotStore->envelopesUntil())
        note = tr("Envelopes up to %1 s").arg(*until, 0, 'f', 3);
    if (plotStore->outOfMemory())
        note += (note.isEmpty() ? QString() : QStringLiteral("; ")) + tr("out of memory: samples left out");
    if (!note.isEmpty() && !plotStoreNote) {
        plotStoreNote = new QLabel(this);
        plotStoreNote->setObjectName(QStringLiteral("plotStoreNote"));
        plotStoreNote->setToolTip(tr("Where the plot keeps only min/max envelopes of the oldest samples, or "
                                     "leaves samples out; the data log keeps every one"));
        statusBar()->addPermanentWidget(plotStoreNote);
    }
    if (plotStoreNote && plotStoreNote->text() != note)
        plotStoreNote->setText(note);
    if (plotStore->outOfMemory() && !plotMemoryFailureShown) {
        plotMemoryFailureShown = true;
        emit addLog(tr("Out of memory: the plot leaves out samples; the data log keeps every one"));
    }
    if (plotEnvelopesShown)
        return;
    if (const auto until = plotStore->envelopesUntil()) {
        plotEnvelopesShown = true;
        emit addLog(tr("Plot memory budget reached: up to %1 s the plot shows min/max envelopes, after that every sample")
                        .arg(*until, 0, 'f', 3));
    }
}

void DataLoggerApp::replotNow()
{
    reportPlotStore();
    QElapsedTimer clock;
    clock.start();
    plot->replot(QCustomPlot::rpRefreshHint);
    replotTimer->setInterval(std::max<int>(kMinReplotGapMs, kReplotGapPerReplotTime * int(clock.elapsed())));
}

void DataLoggerApp::seriesVisible_stateChanged(int)
{
    for (int i = 0; i < kChannelCount; ++i) {
        const bool selected = channelCheckBoxes.at(i)->isChecked();
        plot->graph(i)->setVisible(selected);
        settings.setValue(channelKey(i, "selected"), selected);
    }
    requestReplot();
}

void DataLoggerApp::on_mapTuner_clicked()
{
    for (int i = 0; i < kChannelCount; ++i) {
        plot->graph(i)->setVisible(false);
        channelCheckBoxes.at(i)->setChecked(false);
        settings.setValue(channelKey(i, "selected"), false);
    }
    requestReplot();
}

void DataLoggerApp::on_dataSelectorShow_stateChanged(int state)
{
    settings.setValue(QStringLiteral("ui/showChannelSelector"), state == 0);
    ui->dataSeriesWidget->setVisible(state != 0);
    updateAddonsContainer();
}

void DataLoggerApp::on_virtualInputsShow_stateChanged(int state)
{
    settings.setValue(QStringLiteral("ui/virtualInputShow"), state == 0);
    ui->virtualInputsWidget->setVisible(state != 0);
    updateAddonsContainer();
}

void DataLoggerApp::on_canMsg_stateChanged(int state)
{
    settings.setValue(QStringLiteral("ui/pidTunerShow"), state == 0);
    ui->CanbusWidget->setVisible(state != 0);
    updateAddonsContainer();
}

void DataLoggerApp::on_splitter_splitterMoved(int, int)
{
    settings.setValue(QStringLiteral("ui/channelLayout"), ui->splitter->saveState());
}

void DataLoggerApp::on_splitter_2_splitterMoved(int, int)
{
    settings.setValue(QStringLiteral("ui/canLayout"), ui->splitter_2->saveState());
}
