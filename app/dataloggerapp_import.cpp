#include "dataloggerapp.h"
#include "devicelink.h"
#include "ui_dataloggerapp.h"

#include "axistag.h"
#include "importcontroller.h"
#include "newfile.h"

#include "blackboxreader.h"
#include "convertedcandump.h"
#include "datalogreader.h"
#include "logformat.h"
#include "regularfile.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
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
    const QString stem = prefix + QLatin1Char('-') + fileStamp();
    return openNewFile(file, QDir::current(), stem, QStringLiteral("candump"));
}


} // namespace

// The converted candump file of an ASC or blackbox import, written on the
// reading thread: a file object of its own, so a live capture is never
// touched. Each batch is written and flushed before the window gets it, so
// an interrupted import leaves what it converted.
class ConvertedFile
{
public:
    explicit ConvertedFile(const QString& prefix) { opened = openConvertedFile(file, prefix); }
    bool isOpen() const { return opened; }
    QString failureText() const
    {
        return (writeFailed ? QObject::tr("Cannot write the converted file %1: %2")
                            : QObject::tr("Cannot create the converted file %1: %2"))
            .arg(QDir::toNativeSeparators(QDir::current().absoluteFilePath(file.fileName())), file.errorString());
    }
    bool failedToWrite() const { return writeFailed; }
    // A write that fails ends the file: writing again would repeat the
    // blocks that did reach the disk.
    void write(const CanFrameList& frames)
    {
        if (!opened || frames.empty())
            return;
        if (!writeConvertedCandump(file, frames, 0, frames.size())) {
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
};

namespace {

void printTrace(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printSkipped(const QString& text)
{
    if (!text.isEmpty())
        printTrace(text.toUtf8());
}

// Room in held for incoming frames and, while there is memory, for the
// expectedMore the rest of the file likely brings: a list of millions of
// frames that doubles copies all of them on the window's thread at once
// (1 s at 10^7 frames), where growing it once, early, copies only what
// earlier imports left. Never by less than half again: an estimate that
// falls short, or a pipe's, which knows no size, must not cost a copy of
// the whole list per batch.
template <typename Frames>
void reserveAhead(Frames& held, std::size_t incoming, std::size_t expectedMore)
{
    if (held.capacity() - held.size() >= incoming)
        return;
    const std::size_t wanted = held.size() + std::max(incoming, expectedMore + expectedMore / 16);
    try {
        held.reserve(std::max(wanted, held.capacity() + held.capacity() / 2));
    } catch (const std::bad_alloc&) {
        // Growing frame by frame may still fit.
    } catch (const std::length_error&) {
    }
}

// Frames read on the reading thread, handed to the window a block at a time
// (written to the converted file first, where there is one). Two lists take
// turns: the reader fills one while the window takes the other, so once they
// have grown to a block's frames no more memory is asked for.
class FrameHandOver
{
public:
    // apply(batch, expectedMore): expectedMore estimates the frames of this
    // batch and the rest of the file, from the share of it read so far.
    using Apply = std::function<void(const CanFrameList&, std::size_t expectedMore)>;
    FrameHandOver(const ImportController::Worker& worker, ConvertedFile* converted, Apply apply)
        : worker(worker), converted(converted), apply(std::move(apply))
    {
    }
    void handOver()
    {
        if (filling.empty())
            return;
        if (converted)
            converted->write(filling);
        worker.waitTaken();
        filling.swap(*taken);
        filling.clear();
        handed += taken->size();
        std::size_t expected = taken->size();
        if (bytesParsed > 0 && bytesTotal > bytesParsed)
            expected += std::size_t(double(handed) * double(bytesTotal - bytesParsed) / double(bytesParsed));
        worker.post([apply = apply, batch = taken, expected] { apply(*batch, expected); });
    }
    // The reader's options: frames into the batch, progress that hands over.
    ReadOptions options()
    {
        ReadOptions options;
        options.trace = printTrace;
        options.appendTo = &filling;
        options.reserveForFile = false;
        options.progress = [this](qint64 done, qint64 total) {
            // The block just read is not parsed yet: the frames so far are
            // those of the bytes the previous call reported.
            bytesParsed = bytesRead;
            bytesRead = done;
            bytesTotal = total;
            handOver();
            return worker.progress(done, total);
        };
        return options;
    }

private:
    const ImportController::Worker& worker;
    ConvertedFile* converted;
    Apply apply;
    std::size_t handed = 0;
    qint64 bytesParsed = 0;
    qint64 bytesRead = 0;
    qint64 bytesTotal = 0;
    CanFrameList filling;
    std::shared_ptr<CanFrameList> taken = std::make_shared<CanFrameList>();
};

} // namespace

// The lines of a data log, in file order, gathered into one batch.
struct DataLogBatch
{
    enum Kind { Header, Tag, Sample };
    struct Event
    {
        Kind kind;
        quint32 stamp;
        int first; // into values (samples) or texts (headers, tags)
        int count;
    };
    std::vector<Event> events;
    std::vector<qint32> values;
    std::vector<QStringList> texts;

    void clear()
    {
        // Capacity stays: the next batch reuses it.
        events.clear();
        values.clear();
        texts.clear();
    }
};

namespace {

// The lines of a batch the window applies.
constexpr std::size_t kDataLogBatchLines = 4096;

// Two batches take turns, as FrameHandOver's lists do.
class DataLogCollector : public DataLogSink
{
public:
    using Apply = std::function<void(const std::shared_ptr<DataLogBatch>&)>;
    DataLogCollector(const ImportController::Worker& worker, Apply apply) : worker(worker), apply(std::move(apply)) {}

    void onHeader(const QStringList& labels) override
    {
        filling.events.push_back({DataLogBatch::Header, 0, int(filling.texts.size()), 0});
        filling.texts.push_back(labels);
    }
    void onTag(quint32 stamp, const QString& text) override
    {
        filling.events.push_back({DataLogBatch::Tag, stamp, int(filling.texts.size()), 0});
        filling.texts.push_back(QStringList{text});
    }
    void onSample(quint32 stamp, const qint32* values, int count) override
    {
        filling.events.push_back({DataLogBatch::Sample, stamp, int(filling.values.size()), count});
        filling.values.insert(filling.values.end(), values, values + count);
        if (filling.events.size() >= kDataLogBatchLines)
            handOver();
    }
    void handOver()
    {
        if (filling.events.empty())
            return;
        worker.waitTaken();
        std::swap(filling, *taken);
        filling.clear();
        apply(taken);
    }

private:
    const ImportController::Worker& worker;
    Apply apply;
    DataLogBatch filling;
    std::shared_ptr<DataLogBatch> taken = std::make_shared<DataLogBatch>();
};

// The plot rows of a blackbox recording: x, then the values of channels 0..n-1.
struct BlackboxRows
{
    std::vector<double> xs;
    std::vector<int> firsts; // into values
    std::vector<int> counts;
    std::vector<qint32> values;

    void clear()
    {
        xs.clear();
        firsts.clear();
        counts.clear();
        values.clear();
    }
};

// Gathers the points of each log line into one plot row.
class BlackboxApplier : public BlackboxSink
{
public:
    BlackboxRows filling;
    std::shared_ptr<BlackboxRows> taken = std::make_shared<BlackboxRows>();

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
        if (!row.empty()) {
            filling.xs.push_back(rowX);
            filling.firsts.push_back(int(filling.values.size()));
            filling.counts.push_back(int(row.size()));
            filling.values.insert(filling.values.end(), row.begin(), row.end());
        }
        row.clear();
    }

private:
    std::vector<qint32> row;
    double rowX = 0;
};

} // namespace

void DataLoggerApp::on_actionOpen_with_Timestamp_triggered(bool)
{
    if (!imports)
        imports = new ImportController(this);
    if (imports->isRunning())
        return; // a second request while the window waits for the first
    const QString path = chooseFile(tr("Open log file"), importFileFilter(), false);
    if (path.isEmpty())
        return;
    const QString notReadable = notReadableFileReason(path);
    if (!notReadable.isEmpty()) {
        showImportSummary(tr("%1 is %2, not a file: not opened").arg(QFileInfo(path).fileName(), notReadable));
        return;
    }
    const QString name = QFileInfo(path).fileName();
    const std::size_t firstNewFrame = canFrames.size();
    bool refreshIds = true;
    const ImportController::Outcome outcome = imports->run(name, [this, path, name, &refreshIds](
                                                                     const ImportController::Worker& worker) {
        // Reading thread from here: the window is reached only through posts.
        const std::unique_ptr<QIODevice> file = openForReading(path, [&worker] { return worker.progress(0, 0); });
        // Opened before the choice: the content decides where endings are shared.
        const ChosenFormat chosen = chooseLogFormat(path, file.get());
        if (chosen.bySniffing) {
            const QString note = tr("%1: its content is that of a %2, read as such")
                                     .arg(name, QString::fromLatin1(chosen.row->name).toLower());
            worker.post([this, note] { emit addLog(note); });
        }
        switch (chosen.row->content) {
        case LogContent::DataLog:
            readDataLogFile(worker, *file, name);
            break;
        case LogContent::Blackbox:
            readBlackboxFile(worker, *file, *chosen.row, refreshIds);
            break;
        case LogContent::CanFrames:
            readCanTraceFile(worker, *file, *chosen.row);
            break;
        }
    });
    if (outcome == ImportController::Outcome::OutOfMemory)
        showImportSummary(tr("Import of %1 stopped: not enough memory; what was read before was kept").arg(name));
    else if (outcome == ImportController::Outcome::Abandoned)
        showImportSummary(tr("Import of %1 cancelled: what was read before was kept").arg(name));
    requestReplot();
    if (refreshIds)
        refreshCanFrameIds();
    if (canFrames.size() > firstNewFrame)
        recomputeCanSignalsForNewFrames();
    fitAll();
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

// A bad_alloc here ends the import; the frames that did fit stay.
void DataLoggerApp::appendImportedFrames(const CanFrameList& frames)
{
    canFrames.append(frames);
}

void DataLoggerApp::readDataLogFile(const ImportController::Worker& worker, QIODevice& file, const QString& name)
{
    DataLogCollector collector(worker, [this, &worker](const std::shared_ptr<DataLogBatch>& batch) {
        worker.postEach(batch->events.size(), [this, batch](std::size_t k) { return applyDataLogEvent(*batch, k); });
    });
    ReadOptions options;
    options.trace = printTrace;
    options.progress = [&worker, &collector](qint64 done, qint64 total) {
        collector.handOver();
        return worker.progress(done, total);
    };
    DataLogReport report;
    try {
        report = readDataLog(file, collector, options);
    } catch (const std::bad_alloc&) {
        // What was read before reaches the window.
        collector.handOver();
        throw;
    }
    collector.handOver();
    worker.post([this, report, name] {
        printSkipped(report.skippedText());
        if (report.cancelled)
            showImportSummary(tr("Import of %1 cancelled: %2 samples read").arg(name).arg(report.samples));
        else if (!report.error.isEmpty())
            showImportSummary(
                tr("Import of %1 stopped after %2 samples: %3").arg(name).arg(report.samples).arg(report.error));
    });
}

bool DataLoggerApp::applyDataLogEvent(const DataLogBatch& batch, std::size_t index)
{
    const DataLogBatch::Event& event = batch.events[index];
    switch (event.kind) {
    case DataLogBatch::Header: {
        // The labels name the imported curves. The channel label list is
        // the device's: it heads the running data log's next file, so it stays.
        const QStringList& labels = batch.texts[std::size_t(event.first)];
        for (int k = 0; k < labels.size() && k < channelCheckBoxes.size(); ++k) {
            QCheckBox* box = channelCheckBoxes[k];
            box->setText(labels[k]);
            if (labels[k] == QLatin1String("x")) {
                box->setChecked(false);
                box->setVisible(false);
            }
        }
        return true;
    }
    case DataLogBatch::Tag: {
        // Drawn only: written into a running data log, the tag would
        // carry a stamp of another run.
        const double x = timeAxis.place(event.stamp);
        auto* tag = new AxisTag(plot->xAxis);
        tag->setText(batch.texts[std::size_t(event.first)].value(0));
        tag->updatePosition(x);
        markAcrossPanes(tag, x);
        return true;
    }
    case DataLogBatch::Sample:
        // False (out of memory) ends the import, keeping what was read.
        return addPlotRow(timeAxis.place(event.stamp), batch.values.data() + event.first, event.count);
    }
    return true;
}

void DataLoggerApp::readCanTraceFile(const ImportController::Worker& worker, QIODevice& file,
                                     const LogFormatRow& format)
{
    std::unique_ptr<ConvertedFile> converted;
    if (format.convertedPrefix) {
        converted = std::make_unique<ConvertedFile>(QString::fromLatin1(format.convertedPrefix));
        if (!converted->isOpen())
            worker.post([this, text = converted->failureText()] { emit addLog(text); });
    }
    FrameHandOver frames(worker, converted.get(),
                         [this](const CanFrameList& batch, std::size_t expectedMore) {
                             reserveAhead(canFrames, batch.size(), expectedMore);
                             appendImportedFrames(batch);
                         });
    ReadResult result;
    try {
        result = format.read(file, frames.options());
    } catch (const std::bad_alloc&) {
        // What was read reaches the window and the converted file.
        frames.handOver();
        throw;
    }
    frames.handOver();
    const QString failure = converted && converted->failedToWrite() ? converted->failureText() : QString();
    worker.post([this, report = result.report, failure] {
        if (!failure.isEmpty())
            emit addLog(failure);
        printSkipped(report.skippedText());
        showImportSummary(report.summary);
    });
}

void DataLoggerApp::readBlackboxFile(const ImportController::Worker& worker, QIODevice& file,
                                     const LogFormatRow& format, bool& refreshIds)
{
    const auto converted = std::make_unique<ConvertedFile>(QString::fromLatin1(format.convertedPrefix));
    if (!converted->isOpen())
        worker.post([this, text = converted->failureText()] { emit addLog(text); });
    FrameHandOver frames(worker, converted.get(),
                         [this](const CanFrameList& batch, std::size_t expectedMore) {
                             reserveAhead(canFrames, batch.size(), expectedMore);
                             appendImportedFrames(batch);
                         });
    BlackboxApplier applier;
    const auto handOverRows = [this, &worker, &applier] {
        if (applier.filling.xs.empty())
            return;
        worker.waitTaken();
        std::swap(applier.filling, *applier.taken);
        applier.filling.clear();
        worker.postEach(applier.taken->xs.size(), [this, rows = applier.taken](std::size_t k) {
            return addPlotRow(rows->xs[k], rows->values.data() + rows->firsts[k], rows->counts[k]);
        });
    };
    ReadOptions options = frames.options();
    const ReadProgress framesProgress = options.progress;
    options.progress = [&](qint64 done, qint64 total) {
        handOverRows();
        return framesProgress(done, total);
    };
    BlackboxResult result;
    try {
        result = readBlackbox(file, options, &applier);
        applier.finishRow();
    } catch (const std::bad_alloc&) {
        frames.handOver();
        handOverRows();
        throw;
    }
    frames.handOver();
    handOverRows();
    const QString failure = converted->failedToWrite() ? converted->failureText() : QString();
    if (result.refused || result.report.cancelled)
        converted->discardIfEmpty();
    worker.post([this, result, failure, &refreshIds] {
        if (!failure.isEmpty())
            emit addLog(failure);
        printSkipped(result.report.skippedText());
        showImportSummary(result.report.summary);
        if (result.refused || result.report.cancelled) {
            // The time origin of what is on the plot stays; frames read
            // before a cancel are listed.
            return;
        }
        timeAxis.setOrigin(result.hasLogLines ? quint32(result.firstTimeMs) : 0u);
        if (!result.hasLogLines) {
            refreshIds = false;
            return;
        }
        const QStringList labels = blackboxChannelLabels(result.inputCount, result.outputCount);
        for (int k = 0; k < labels.size() && k < channelCheckBoxes.size(); ++k)
            channelCheckBoxes[k]->setText(labels[k]);
    });
}

void DataLoggerApp::refreshCanFrameIds()
{
    // Over every frame, older ones included. Runs of one id are common in
    // traces and cost one comparison; a hash set takes the rest.
    std::unordered_set<int> ids;
    bool havePrevious = false;
    int previous = 0;
    for (std::size_t i = 0; i < canFrames.size(); ++i) {
        const int id = canFrames.record(i).id;
        if (havePrevious && id == previous)
            continue;
        ids.insert(id);
        previous = id;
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
