#include "dataloggerapp.h"
#include "devicelink.h"
#include "ui_dataloggerapp.h"

#include "newfile.h"

#include "blackboxreader.h"
#include "convertedcandump.h"
#include "datalogreader.h"
#include "logformat.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressDialog>

#include <qcustomplot.h>

#include <cstdio>
#include <set>

namespace {

// Converted files land in the working directory and, like recordings, never
// replace an earlier file: two imports within a second get two files.
bool openConvertedFile(QFile& file, const QString& prefix)
{
    const QString stem = prefix + QLatin1Char('-')
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd-HHmmss"));
    return openNewFile(file, QDir::current(), stem, QStringLiteral("candump"));
}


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

class BlackboxApplier : public BlackboxSink
{
public:
    explicit BlackboxApplier(QCustomPlot* plot) : plot(plot) {}
    void onPoint(double x, int channel, qint32 value) override
    {
        if (channel < plot->graphCount())
            plot->graph(channel)->addData(x, value);
    }

private:
    QCustomPlot* plot;
};

} // namespace

void DataLoggerApp::on_actionOpen_with_Timestamp_triggered(bool)
{
    if (importRunning)
        return; // the progress dialog's event processing let a second request through
    const QString path = chooseFile(tr("Open log file"), tr("Log Files (*.log);; Any File (*.*)"), false);
    if (path.isEmpty())
        return;
    importRunning = true;
    ImportProgress progressDialog(this, path);
    const auto progress = [&progressDialog](qint64 done, qint64 total) { return progressDialog.update(done, total); };

    const LogFormat format = logFormatForPath(path);
    const std::size_t firstNewFrame = canFrames.size();
    bool refreshIds = true;
    if (format == LogFormat::DataLog) {
        importDataLog(path, progress);
    } else if (format == LogFormat::Blackbox) {
        refreshIds = importBlackbox(path, progress);
    } else {
        importCanTrace(path, progress);
    }
    if (refreshIds)
        addCanFrameIds(firstNewFrame);
    importRunning = false;
}

void DataLoggerApp::importDataLog(const QString& path, const std::function<bool(qint64, qint64)>& progress)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    DataLogApplier applier;
    applier.header = [this](const QStringList& labels) {
        for (int k = 0; k < labels.size() && k < channelCheckBoxes.size(); ++k) {
            if (k < channelLabels.size())
                channelLabels[k] = labels[k];
            QCheckBox* box = channelCheckBoxes[k];
            box->setText(labels[k]);
            if (labels[k] == QLatin1String("x")) {
                box->setChecked(false);
                box->setVisible(false);
            }
        }
        deviceLink->setChannelLabels(channelLabels);
    };
    applier.tag = [this](quint32 stamp, const QString& text) {
        lastTimestamp = stamp;
        if (firstTimestamp == 0xFFFFFFFF)
            firstTimestamp = stamp;
        addTag(text);
    };
    applier.sample = [this](quint32 stamp, const qint32* values, int count) {
        lastTimestamp = stamp;
        if (firstTimestamp == 0xFFFFFFFF)
            firstTimestamp = stamp;
        // The live plot's time base, so a file of a live run reads back to the same x.
        const double x = sampleSeconds(stamp, firstTimestamp);
        const int graphs = std::min(count, plot->graphCount());
        for (int k = 0; k < graphs; ++k)
            plot->graph(k)->addData(x, values[k]);
    };
    const DataLogReport report = readDataLog(file, applier, importOptions(progress));
    printSkipped(report.skippedText());
    if (report.cancelled)
        emit addLog(tr("Import of %1 cancelled: %2 samples read").arg(QFileInfo(path).fileName()).arg(report.samples));
    requestReplot();
}

void DataLoggerApp::importCanTrace(const QString& path, const std::function<bool(qint64, qint64)>& progress)
{
    const LogFormat format = logFormatForPath(path);
    if (format == LogFormat::AscTrace) {
        deviceLink->endCapture();
        openConvertedFile(candumpFile, QStringLiteral("asc"));
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const std::size_t firstNewFrame = canFrames.size();
    const ReadResult result = readCanTrace(format, file, importOptions(progress, &canFrames));
    if (format == LogFormat::AscTrace && candumpFile.isOpen())
        writeConvertedCandump(candumpFile, canFrames, firstNewFrame, canFrames.size());
    printSkipped(result.report.skippedText());
    emit addLog(result.report.summary);
}

bool DataLoggerApp::importBlackbox(const QString& path, const std::function<bool(qint64, qint64)>& progress)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const std::size_t firstNewFrame = canFrames.size();
    BlackboxApplier applier(plot);
    const BlackboxResult result = readBlackbox(file, importOptions(progress, &canFrames), &applier);
    firstTimestamp = result.hasLogLines ? quint32(result.firstTimeMs) : 0u;
    emit addLog(result.report.summary);

    deviceLink->endCapture();
    openConvertedFile(candumpFile, QStringLiteral("canbb"));
    if (candumpFile.isOpen())
        writeConvertedCandump(candumpFile, canFrames, firstNewFrame, canFrames.size());
    printSkipped(result.report.skippedText());
    if (!result.hasLogLines)
        return false;
    const QStringList labels = blackboxChannelLabels(result.inputCount, result.outputCount);
    for (int k = 0; k < labels.size() && k < channelCheckBoxes.size(); ++k)
        channelCheckBoxes[k]->setText(labels[k]);
    requestReplot();
    return true;
}

void DataLoggerApp::addCanFrameIds(std::size_t firstNewFrame)
{
    // Earlier imports put their identifiers in already, so only the new
    // frames are looked at; a set keeps that fast for millions of frames.
    std::set<int> ids;
    int previous = 0;
    bool havePrevious = false;
    for (std::size_t i = firstNewFrame; i < canFrames.size(); ++i) {
        const int id = canFrames[i].id;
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
