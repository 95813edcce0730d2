#include "dataloggerapp.h"
#include "devicelink.h"
#include "ui_dataloggerapp.h"

#include "axistag.h"
#include "newfile.h"

#include "blackboxreader.h"
#include "convertedcandump.h"
#include "datalogreader.h"
#include "logformat.h"
#include "regularfile.h"
#include "sampletime.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QStatusBar>

#include <qcustomplot.h>

#include <cstdio>
#include <algorithm>
#include <new>
#include <set>
#include <unordered_set>

namespace {

// Converted files land in the working directory and, like recordings, never
// replace an earlier file: two imports within a second get two files.
bool openConvertedFile(QFile& file, const QString& prefix)
{
    const QString stem = prefix + QLatin1Char('-')
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd-HHmmss"));
    return openNewFile(file, QDir::current(), stem, QStringLiteral("candump"));
}


} // namespace

// The converted candump file of an ASC or blackbox import: a file object of
// its own, so a live capture is never touched. Frames are written as the
// reader appends them, in blocks flushed as they go, so an interrupted
// import leaves what it converted.
class ConvertedFile
{
public:
    ConvertedFile(const QString& prefix, std::size_t firstFrame) : written(firstFrame)
    {
        opened = openConvertedFile(file, prefix);
    }
    bool isOpen() const { return opened; }
    QString failureText() const
    {
        return (writeFailed ? QObject::tr("Cannot write the converted file %1: %2")
                            : QObject::tr("Cannot create the converted file %1: %2"))
            .arg(QDir::toNativeSeparators(QDir::current().absoluteFilePath(file.fileName())), file.errorString());
    }
    bool failedToWrite() const { return writeFailed; }
    // A write that fails ends the file: writing again from the same frame
    // would repeat the blocks that did reach the disk.
    void catchUp(const std::vector<CanFrames>& frames)
    {
        if (!opened || written >= frames.size())
            return;
        const bool ok = writeConvertedCandump(file, frames, written, frames.size());
        written = frames.size();
        if (!ok) {
            opened = false;
            writeFailed = true;
        }
    }
    // Leaves no empty file behind for an import that was refused or cancelled.
    void discardIfEmpty()
    {
        if (opened && file.size() == 0)
            file.remove();
    }

private:
    QFile file;
    bool opened = false;
    bool writeFailed = false;
    std::size_t written;
};

namespace {

// Shows a progress dialog with Cancel once an import has run for half a
// second, and keeps the window painting while the reader works.
class ImportProgress
{
public:
    ImportProgress(QWidget* parent, const QString& path) : parent(parent), name(QFileInfo(path).fileName())
    {
        clock.start();
    }

    bool update(qint64 done, qint64 total)
    {
        if (!dialog && clock.elapsed() >= 500) {
            dialog = std::make_unique<QProgressDialog>(QObject::tr("Reading %1").arg(name), QObject::tr("Cancel"),
                                                       0, 1000, parent);
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setMinimumDuration(0);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->show();
        }
        if (dialog) {
            dialog->setValue(total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 0);
            QApplication::processEvents();
            return !dialog->wasCanceled();
        }
        return true;
    }

private:
    QWidget* parent;
    QString name;
    QElapsedTimer clock;
    std::unique_ptr<QProgressDialog> dialog;
};

void printTrace(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Progress and the readers' standard-output words as every import wants
// them; frames, where the reader gives any, straight into `frames`.
ReadOptions importOptions(const std::function<bool(qint64, qint64)>& progress,
                          std::vector<CanFrames>* frames = nullptr)
{
    ReadOptions options;
    options.progress = progress;
    options.trace = printTrace;
    options.appendTo = frames;
    return options;
}

void printSkipped(const QString& text)
{
    if (!text.isEmpty())
        printTrace(text.toUtf8());
}

// Hands the lines of a data log to the window in file order.
class DataLogApplier : public DataLogSink
{
public:
    std::function<void(const QStringList&)> header;
    std::function<void(quint32, const QString&)> tag;
    std::function<void(quint32, const qint32*, int)> sample;

    void onHeader(const QStringList& labels) override { header(labels); }
    void onTag(quint32 stamp, const QString& text) override { tag(stamp, text); }
    void onSample(quint32 stamp, const qint32* values, int count) override { sample(stamp, values, count); }
};

// Gathers the points of each log line into one plot row.
class BlackboxApplier : public BlackboxSink
{
public:
    explicit BlackboxApplier(std::function<void(double, const qint32*, int)> addRow) : addRow(std::move(addRow)) {}
    void onLogLine(qint32) override { finishRow(); }
    void onPoint(double x, int channel, qint32 value) override
    {
        // A row holds channels 0..n-1; a line that skips one ends its row there.
        if (channel == int(row.size()) && (row.empty() || x == rowX)) {
            rowX = x;
            row.push_back(value);
        }
    }
    void finishRow()
    {
        if (!row.empty())
            addRow(rowX, row.data(), int(row.size()));
        row.clear();
    }

private:
    std::function<void(double, const qint32*, int)> addRow;
    std::vector<qint32> row;
    double rowX = 0;
};

} // namespace

void DataLoggerApp::on_actionOpen_with_Timestamp_triggered(bool)
{
    if (importRunning)
        return; // the progress dialog's event processing let a second request through
    const QString path = chooseFile(tr("Open log file"), importFileFilter(), false);
    if (path.isEmpty())
        return;
    const QString notReadable = notReadableFileReason(path);
    if (!notReadable.isEmpty()) {
        showImportSummary(tr("%1 is %2, not a file: not opened").arg(QFileInfo(path).fileName(), notReadable));
        return;
    }
    importRunning = true;
    const std::size_t firstNewFrame = canFrames.size();
    ImportProgress progressDialog(this, path);
    const auto progress = [&progressDialog](qint64 done, qint64 total) { return progressDialog.update(done, total); };

    const std::unique_ptr<QIODevice> opened = openForReading(path, [&progress] { return progress(0, 0); });
    QIODevice& file = *opened;
    // Opened before the choice: the content decides where endings are shared.
    const ChosenFormat chosen = chooseLogFormat(path, &file);
    if (chosen.bySniffing)
        emit addLog(tr("%1: its content is that of a %2, read as such")
                        .arg(QFileInfo(path).fileName(), QString::fromLatin1(chosen.row->name).toLower()));
    bool refreshIds = true;
    try {
        switch (chosen.row->content) {
        case LogContent::DataLog:
            importDataLog(file, path, progress);
            break;
        case LogContent::Blackbox:
            refreshIds = importBlackbox(file, *chosen.row, progress);
            break;
        case LogContent::CanFrames:
            importCanTrace(file, *chosen.row, progress);
            break;
        }
    } catch (const std::bad_alloc&) {
        // A partial import, and the window (and a live run) goes on.
        showImportSummary(tr("Import of %1 stopped: not enough memory; what was read before was kept")
                              .arg(QFileInfo(path).fileName()));
    }
    requestReplot();
    if (refreshIds)
        refreshCanFrameIds();
    if (canFrames.size() > firstNewFrame)
        recomputeCanSignalsForNewFrames();
    fitAll();
    importRunning = false;
}

QString DataLoggerApp::importFileFilter() const
{
    return logFileDialogFilter();
}

void DataLoggerApp::showImportSummary(const QString& text)
{
    // Samples of a live run replace the status message within milliseconds;
    // the note beside it keeps what the last import did.
    if (!importSummary) {
        importSummary = new QLabel(this);
        statusBar()->addPermanentWidget(importSummary);
    }
    importSummary->setText(text);
    importSummary->show();
    emit addLog(text);
}

void DataLoggerApp::importDataLog(QIODevice& file, const QString& path, const std::function<bool(qint64, qint64)>& progress)
{
    DataLogApplier applier;
    // The labels name the imported curves. The channel label list is the
    // device's: it heads the running data log's next file, so it stays.
    applier.header = [this](const QStringList& labels) {
        for (int k = 0; k < labels.size() && k < channelCheckBoxes.size(); ++k) {
            QCheckBox* box = channelCheckBoxes[k];
            box->setText(labels[k]);
            if (labels[k] == QLatin1String("x")) {
                box->setChecked(false);
                box->setVisible(false);
            }
        }
    };
    // Drawn only: written into a running data log, the tag would carry a
    // stamp of another run.
    applier.tag = [this](quint32 stamp, const QString& text) {
        lastTimestamp = stamp;
        if (firstTimestamp == 0xFFFFFFFF)
            firstTimestamp = stamp;
        auto* tag = new AxisTag(plot->xAxis);
        tag->setText(text);
        tag->updatePosition(sampleX(stamp, firstTimestamp));
        markAcrossPanes(tag, sampleX(stamp, firstTimestamp));
    };
    applier.sample = [this](quint32 stamp, const qint32* values, int count) {
        lastTimestamp = stamp;
        if (firstTimestamp == 0xFFFFFFFF)
            firstTimestamp = stamp;
        // Out of memory ends the import, keeping what was read.
        if (!addPlotRow(sampleX(stamp, firstTimestamp), values, count))
            throw std::bad_alloc();
    };
    const DataLogReport report = readDataLog(file, applier, importOptions(progress));
    printSkipped(report.skippedText());
    if (report.cancelled)
        showImportSummary(
            tr("Import of %1 cancelled: %2 samples read").arg(QFileInfo(path).fileName()).arg(report.samples));
    else if (!report.error.isEmpty())
        showImportSummary(tr("Import of %1 stopped after %2 samples: %3")
                              .arg(QFileInfo(path).fileName()).arg(report.samples).arg(report.error));
}

// Progress that also writes the frames converted so far.
std::function<bool(qint64, qint64)> DataLoggerApp::convertingProgress(
    const std::function<bool(qint64, qint64)>& progress, ConvertedFile& converted)
{
    return [this, progress, &converted](qint64 done, qint64 total) {
        converted.catchUp(canFrames);
        return progress(done, total);
    };
}

void DataLoggerApp::importCanTrace(QIODevice& file, const LogFormatRow& format,
                                   const std::function<bool(qint64, qint64)>& progress)
{
    std::unique_ptr<ConvertedFile> converted;
    if (format.convertedPrefix) {
        converted = std::make_unique<ConvertedFile>(QString::fromLatin1(format.convertedPrefix), canFrames.size());
        if (!converted->isOpen())
            emit addLog(converted->failureText());
    }
    ReadResult result;
    try {
        result = format.read(file,
                             importOptions(converted ? convertingProgress(progress, *converted) : progress, &canFrames));
    } catch (const std::bad_alloc&) {
        // What was read stays in the window; the converted file gets it too.
        if (converted)
            converted->catchUp(canFrames);
        throw;
    }
    if (converted) {
        converted->catchUp(canFrames);
        if (converted->failedToWrite())
            emit addLog(converted->failureText());
    }
    printSkipped(result.report.skippedText());
    showImportSummary(result.report.summary);
}

bool DataLoggerApp::importBlackbox(QIODevice& file, const LogFormatRow& format,
                                   const std::function<bool(qint64, qint64)>& progress)
{
    ConvertedFile converted(QString::fromLatin1(format.convertedPrefix), canFrames.size());
    if (!converted.isOpen())
        emit addLog(converted.failureText());
    BlackboxApplier applier([this](double x, const qint32* values, int count) {
        if (!addPlotRow(x, values, count))
            throw std::bad_alloc();
    });
    BlackboxResult result;
    try {
        result = readBlackbox(file, importOptions(convertingProgress(progress, converted), &canFrames), &applier);
        applier.finishRow();
    } catch (const std::bad_alloc&) {
        // What was read stays in the window; the converted file gets it too.
        converted.catchUp(canFrames);
        throw;
    }
    converted.catchUp(canFrames);
    if (converted.failedToWrite())
        emit addLog(converted.failureText());
    printSkipped(result.report.skippedText());
    showImportSummary(result.report.summary);
    if (result.refused || result.report.cancelled) {
        // The time origin of what is on the plot stays; frames read before
        // a cancel are listed.
        converted.discardIfEmpty();
        return true;
    }
    firstTimestamp = result.hasLogLines ? quint32(result.firstTimeMs) : 0u;
    if (!result.hasLogLines)
        return false;
    const QStringList labels = blackboxChannelLabels(result.inputCount, result.outputCount);
    for (int k = 0; k < labels.size() && k < channelCheckBoxes.size(); ++k)
        channelCheckBoxes[k]->setText(labels[k]);
    return true;
}

void DataLoggerApp::refreshCanFrameIds()
{
    // Over every frame, older ones included. Runs of one id are common in
    // traces and cost one comparison; a hash set takes the rest.
    std::unordered_set<int> ids;
    bool havePrevious = false;
    int previous = 0;
    for (const CanFrames& frame : canFrames) {
        if (havePrevious && frame.id == previous)
            continue;
        ids.insert(frame.id);
        previous = frame.id;
        havePrevious = true;
    }
    if (ids.empty())
        return;
    std::set<QString> known; // in QString order, the order sortItems gives
    for (int row = 0; row < ui->canFrameIds->count(); ++row)
        known.insert(ui->canFrameIds->item(row)->text());
    bool added = false;
    for (int id : ids) {
        const QString text = QStringLiteral("0x%1").arg(id, 3, 16, QLatin1Char('0'));
        added = known.insert(text).second || added;
    }
    if (!added)
        return;
    QStringList texts;
    for (const QString& text : known)
        texts << text;
    ui->canFrameIds->clear();
    ui->canFrameIds->addItems(texts);
}
