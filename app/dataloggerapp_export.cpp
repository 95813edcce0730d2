/*
 * Writes the plot to a PNG or PDF image, or its samples to a CSV file. An image is saved in one
 * go. A CSV export runs in steps of a fixed number of lines: the first step runs at once, and if
 * lines remain, a timer continues behind a progress dialog. A shared job object holds what the
 * steps need until the export ends, is cancelled or stops because the plot's samples moved.
 */
#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "plotstore.h"
#include "rangecsv.h"
#include "showncurve.h"

#include <QProgressDialog>
#include <QSaveFile>
#include <QTimer>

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

namespace {

// Lines written between two looks at the event loop: a few milliseconds.
constexpr int kCsvLinesPerStep = 20000;

// A CSV export under way: its file, the curves it reads and how far it is.
struct CsvExport
{
    // The writer reads these series through plain pointers, so they must outlive it. Members are
    // destroyed in reverse order, which takes the writer down before the file and the curves.
    std::vector<ShownCurve> curves;
    // QSaveFile writes to a temporary file, and the target is replaced only on commit.
    std::unique_ptr<QSaveFile> file;
    std::unique_ptr<RangeCsvWriter> writer;
    std::shared_ptr<const PlotStore> store;
    // The store's layout revision when the export began; a different one later means the samples
    // have moved.
    quint64 layout = 0;
};

} // namespace

void DataLoggerApp::exportCsv()
{
    const QString path = chooseFile(tr("Export CSV"), tr("CSV file (*.csv)"), true);
    if (path.isEmpty())
        return;
    double from = plot->xAxis->range().lower;
    double to = plot->xAxis->range().upper;
    if (ui->actionCursors->isChecked()) {
        // Either cursor may be the left one: cursors at 8 and 3 export the range from 3 to 8.
        from = std::min(cursorTimes[0], cursorTimes[1]);
        to = std::max(cursorTimes[0], cursorTimes[1]);
    }
    auto job = std::make_shared<CsvExport>();
    job->curves = shownCurves(true);
    std::vector<CsvColumn> columns;
    for (const ShownCurve& curve : job->curves)
        columns.push_back({curve.label, curve.series.get()});
    std::vector<ShownCurve> signalCurves = shownSignalSamples();
    for (ShownCurve& curve : signalCurves) {
        // The pointer is taken before the curve is moved into the job. The move hands over
        // ownership but leaves the series at its address.
        columns.push_back({curve.label, curve.series.get(), canValueNamer(curve.graph)});
        job->curves.push_back(std::move(curve)); // its samples live as long as the export
    }
    // Counted now, because the columns are moved into the writer further down.
    const int channels = int(columns.size());
    job->store = plotStore;
    job->layout = plotStore->layoutRevision();
    job->file = std::make_unique<QSaveFile>(path);
    if (!job->file->open(QIODevice::WriteOnly)) {
        emit addLog(tr("Could not write %1").arg(path));
        return;
    }
    job->writer = std::make_unique<RangeCsvWriter>(*job->file, std::move(columns), from, to);
    // Commits the file and logs the outcome. After cancelWriting the commit fails and the target
    // stays untouched, so a write error can use this same path for its message.
    const auto finish = [this, job, path, channels, from, to] {
        const bool saved = job->file->commit();
        emit addLog(saved ? tr("%1 channels from %2 s to %3 s exported to %4")
                                .arg(channels)
                                .arg(from, 0, 'f', 3)
                                .arg(to, 0, 'f', 3)
                                .arg(path)
                          : tr("Could not write %1").arg(path));
    };
    // A short export is written at once; a long one goes on step by step
    // with its progress shown and a way to cancel it.
    if (!job->writer->writeLines(kCsvLinesPerStep)) {
        job->file->cancelWriting();
        finish();
        return;
    }
    if (job->writer->done()) {
        finish();
        return;
    }
    // The range of 1000 shows progress in thousandths, so 0.25 becomes 250.
    auto* progress = new QProgressDialog(tr("Exporting CSV to %1").arg(path), tr("Cancel"), 0, 1000, this);
    progress->setObjectName(QStringLiteral("csvExportProgress"));
    // Closing deletes the dialog and with it the timer, its child. The connection goes too, and
    // its captured job is released.
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // Reaching the maximum must not close or reset the dialog by itself; the step below closes it
    // after the file is committed.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    auto* step = new QTimer(progress);
    // Each tick checks for a cancel first, then for moved samples, and only then writes the next
    // lines, so nothing is read through pointers that no longer fit.
    connect(step, &QTimer::timeout, progress, [this, job, progress, step, finish, path] {
        if (progress->wasCanceled()) {
            step->stop();
            job->file->cancelWriting();
            emit addLog(tr("CSV export to %1 cancelled").arg(path));
            progress->close();
            return;
        }
        // Rows merged in meanwhile (an import) move what the writer reads.
        if (job->store->layoutRevision() != job->layout) {
            step->stop();
            job->file->cancelWriting();
            emit addLog(tr("CSV export to %1 stopped: the plot's samples changed meanwhile").arg(path));
            progress->close();
            return;
        }
        const bool written = job->writer->writeLines(kCsvLinesPerStep);
        progress->setValue(int(1000 * job->writer->progress()));
        if (!written || job->writer->done()) {
            step->stop();
            // Makes the commit inside `finish` fail, so a partly written file never replaces the
            // target.
            if (!written)
                job->file->cancelWriting();
            finish();
            progress->close();
        }
    });
    // An interval of 0 fires whenever the event loop has nothing else pending, which lets repaints
    // and the Cancel button in between steps.
    step->start(0);
}
