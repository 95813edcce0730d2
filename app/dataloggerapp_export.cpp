#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "rangecsv.h"

#include <QSaveFile>

#include <qcustomplot.h>

#include <algorithm>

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
    const std::vector<ShownCurve> curves = shownCurves(true);
    std::vector<CsvColumn> columns;
    for (const ShownCurve& curve : curves)
        columns.push_back({curve.label, curve.series.get()});
    const std::vector<ShownCurve> signalCurves = shownSignalSamples();
    for (const ShownCurve& curve : signalCurves)
        columns.push_back({curve.label, curve.series.get()});
    QSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly) && writeRangeCsv(file, columns, from, to) && file.commit();
    emit addLog(saved ? tr("%1 channels from %2 s to %3 s exported to %4")
                            .arg(columns.size())
                            .arg(from, 0, 'f', 3)
                            .arg(to, 0, 'f', 3)
                            .arg(path)
                      : tr("Could not write %1").arg(path));
}
