#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "plotstore.h"
#include "csvexportjob.h"
#include "showncurve.h"

#include <QProgressDialog>

#include <qcustomplot.h>

#include <algorithm>
#include <memory>

void DataLoggerApp::setUpExport()
{
    connect(ui->actionExportPng, &QAction::triggered, this, [this] { exportPlotImage(false); });
    connect(ui->actionExportPdf, &QAction::triggered, this, [this] { exportPlotImage(true); });
    connect(ui->actionExportCsv, &QAction::triggered, this, [this] { exportCsv(); });
}

void DataLoggerApp::exportPlotImage(bool pdf)
{
    const QString path = pdf ? chooseFile(tr("Export plot as PDF"), tr("PDF document (*.pdf)"), true)
                             : chooseFile(tr("Export plot as PNG"), tr("PNG image (*.png)"), true);
    if (path.isEmpty())
        return;
    // What is on the screen now, not what the next coalesced replot would show.
    plot->replot(QCustomPlot::rpImmediateRefresh);
    const bool saved = pdf ? plot->savePdf(path) : plot->savePng(path);
    emit addLog(saved ? tr("Plot saved to %1").arg(path) : tr("Could not write %1").arg(path));
}

void DataLoggerApp::exportCsv()
{
    const QString path = chooseFile(tr("Export CSV"), tr("CSV file (*.csv)"), true);
    if (path.isEmpty())
        return;
    double from = plot->xAxis->range().lower;
    double to = plot->xAxis->range().upper;
    if (ui->actionCursors->isChecked()) {
        from = std::min(cursorTimes[0], cursorTimes[1]);
        to = std::max(cursorTimes[0], cursorTimes[1]);
    }
    // The curves' series live as long as the export reads them.
    auto curves = std::make_shared<std::vector<ShownCurve>>(shownCurves(true));
    std::vector<CsvColumn> columns;
    for (const ShownCurve& curve : *curves)
        columns.push_back({curve.label, curve.series.get()});
    for (ShownCurve& curve : shownSignalSamples()) {
        columns.push_back({curve.label, curve.series.get(), canValueNamer(curve.graph)});
        curves->push_back(std::move(curve));
    }
    const int channels = int(columns.size());
    const std::shared_ptr<const PlotStore> store = plotStore;
    const quint64 layout = plotStore->layoutRevision();
    // Rows merged in meanwhile (an import) move what the slices are copied from.
    auto stillValid = [store, layout, curves] { return store->layoutRevision() == layout; };
    auto* job = new CsvExportJob(std::move(columns), from, to, path, std::move(stillValid), this);
    auto* progress = new QProgressDialog(tr("Exporting CSV to %1").arg(path), tr("Cancel"), 0, 1000, this);
    progress->setObjectName(QStringLiteral("csvExportProgress"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    connect(job, &CsvExportJob::progressed, progress, [progress](double fraction) {
        progress->setValue(int(1000 * fraction));
    });
    connect(progress, &QProgressDialog::canceled, job, &CsvExportJob::cancel);
    auto ended = std::make_shared<bool>(false);
    connect(job, &CsvExportJob::finished, this,
            [this, job, progress, ended, path, channels, from, to](CsvExportJob::Outcome outcome) {
        *ended = true;
        switch (outcome) {
        case CsvExportJob::Outcome::Written:
            emit addLog(tr("%1 channels from %2 s to %3 s exported to %4")
                            .arg(channels)
                            .arg(from, 0, 'f', 3)
                            .arg(to, 0, 'f', 3)
                            .arg(path));
            break;
        case CsvExportJob::Outcome::Failed:
            emit addLog(tr("Could not write %1").arg(path));
            break;
        case CsvExportJob::Outcome::Cancelled:
            emit addLog(tr("CSV export to %1 cancelled").arg(path));
            break;
        case CsvExportJob::Outcome::Stale:
            emit addLog(tr("CSV export to %1 stopped: the plot's samples changed meanwhile").arg(path));
            break;
        }
        progress->deleteLater();
        job->deleteLater();
    });
    job->start();
    // A short export is done by now; a long one shows its progress and a way to cancel it.
    if (!*ended)
        progress->show();
}
