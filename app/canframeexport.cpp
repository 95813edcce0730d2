/*
 * Exports CAN frames either synchronously from the held list or on a worker thread from the
 * capture file, and reports each outcome as a status text. The action's trigger picks the source,
 * then a target path and writer format are chosen before any file is opened. Both routes write
 * through QSaveFile, so the target changes only on commit. The worker shares a cancel flag with
 * this object and posts its result back as a queued call, which keeps signals on the object's own
 * thread.
 */
#include "canframeexport.h"

#include "candumptrace.h"
#include "framewriter.h"

#include <QAction>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

namespace {

// Carries the outcome from the worker thread to the reporting code. A non-empty error means no
// file was committed and count stays 0; readError can accompany a file that was written.
struct CaptureExportResult
{
    qint64 count = 0;
    QString error;     // empty: written
    QString readError; // empty: the capture was read to its end
};

// Streams the candump capture through its reader into the writer, a block
// of frames at a time, as the command line's convert does.
CaptureExportResult writeCapture(const QString& capturePath, const QString& target, const FrameWriterFormat& format,
                                 const std::atomic<bool>& cancel)
{
    CaptureExportResult result;
    QFile in(capturePath);
    if (!in.open(QIODevice::ReadOnly)) {
        result.error = in.errorString();
        return result;
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    const std::unique_ptr<FrameWriter> writer = format.make(file);
    CanFrameList frames;
    // Runs from the reader's progress callback to write and then empty the list, so the whole
    // capture is not gathered in memory. Returning false, on a writer failure or a cancel, tells
    // the reader to stop.
    const auto drain = [&] {
        for (const CanFrames& frame : frames) {
            if (!writer->write(frame))
                break;
        }
        frames.clear();
        return !writer->failed() && !cancel.load();
    };
    ReadOptions options;
    options.appendTo = &frames;
    options.reserveForFile = false;
    options.busFromInterface = true;
    options.progress = [&drain](qint64, qint64) { return drain(); };
    const ReadReport report = readCandump(in, options).report;
    // Writes the frames that arrived after the last progress call; without it the end of the
    // capture would be missing.
    drain();
    // Returning before commit discards the temporary file, so a cancelled export leaves an
    // existing target as it was.
    if (cancel.load()) {
        result.error = QObject::tr("cancelled");
        return result;
    }
    // The order matters: finish() lets the writer complete its output before commit() replaces the
    // target, and a failed finish() skips the commit.
    if (!writer->finish() || !file.commit()) {
        result.error = file.errorString();
        return result;
    }
    // A read error does not undo the export: the frames read before it are already committed, and
    // the message says the capture was read in part.
    result.readError = report.error;
    result.count = writer->framesWritten();
    return result;
}

} // namespace

// The frame list is held by reference, so it must outlive this object; each export sees the list's
// content at that moment.
CanFrameExport::CanFrameExport(const CanFrameList& frames, Chooser chooser, QObject* parent)
    : QObject(parent), frames(frames), chooser(std::move(chooser)),
      exportAction(new QAction(tr("Export CAN frames as…"), this))
{
    setObjectName(QStringLiteral("canFrameExport"));
    exportAction->setObjectName(QStringLiteral("actionExportCanFrames"));
    exportAction->setShortcut(QKeySequence(tr("Ctrl+Shift+E")));
    exportAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(exportAction, &QAction::triggered, this, &CanFrameExport::exportFrames);
}

CanFrameExport::~CanFrameExport()
{
    // The worker's function uses this object and the thread is its child, so it must have ended
    // before destruction goes on. Setting the flag first keeps the wait short.
    if (captureWorker) {
        cancelCapture->store(true);
        captureWorker->wait();
    }
}

QString CanFrameExport::fileFilter()
{
    QStringList filters;
    for (const FrameWriterFormat& format : frameWriterFormats())
        filters << QStringLiteral("%1 (*%2)").arg(format.description, format.ending);
    return filters.join(QStringLiteral(";;"));
}

void CanFrameExport::setCapturePath(const QString& path)
{
    capturePath = path;
}

void CanFrameExport::exportFrames()
{
    const bool haveCapture = !capturePath.isEmpty() && QFileInfo::exists(capturePath);
    if (frames.empty() && !haveCapture) {
        emit report(tr("No CAN frames to export: open a trace or recording first"));
        return;
    }
    // Asks only when both sources exist. With an empty list the check above guarantees a capture;
    // with frames but no capture file the frames are taken.
    const Source source = frames.empty() ? Source::Capture : haveCapture ? askSource() : Source::Frames;
    if (source == Source::Frames)
        exportHeldFrames();
    else if (source == Source::Capture)
        exportCapture();
}

CanFrameExport::Source CanFrameExport::askSource() const
{
    if (sourceChooser)
        return sourceChooser();
    QMessageBox box(qobject_cast<QWidget*>(parent()));
    box.setWindowTitle(tr("Export CAN frames as"));
    box.setText(tr("Export the frames of the live capture or the imported frames?"));
    QPushButton* capture = box.addButton(tr("Live capture"), QMessageBox::AcceptRole);
    QPushButton* imported = box.addButton(tr("Imported frames"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == capture)
        return Source::Capture;
    if (box.clickedButton() == imported)
        return Source::Frames;
    return Source::None;
}

// Sets format only when the returned path is not empty; an empty path means the user cancelled.
QString CanFrameExport::chooseTarget(const FrameWriterFormat*& format)
{
    QString path = chooser(tr("Export CAN frames as"), fileFilter(), true);
    if (path.isEmpty())
        return path;
    format = frameWriterFormatForPath(path);
    if (!format) {
        // The dialog does not add the ending of the chosen filter.
        format = &frameWriterFormats().front();
        path += format->ending;
    }
    return path;
}

void CanFrameExport::exportHeldFrames()
{
    const FrameWriterFormat* format = nullptr;
    const QString path = chooseTarget(format);
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    qint64 count = 0;
    if (written) {
        const std::unique_ptr<FrameWriter> writer = format->make(file);
        for (const CanFrames& frame : frames) {
            if (!writer->write(frame))
                break;
        }
        written = writer->finish() && file.commit();
        count = writer->framesWritten();
    }
    if (!written) {
        emit report(tr("Could not export CAN frames to %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
        return;
    }
    emit report(tr("Exported %1 CAN frames to %2 (%3)").arg(count).arg(QFileInfo(path).fileName(), format->description));
}

void CanFrameExport::exportCapture()
{
    if (captureWorker) {
        emit report(tr("The capture is still being exported"));
        return;
    }
    const FrameWriterFormat* format = nullptr;
    const QString target = chooseTarget(format);
    if (target.isEmpty())
        return;
    const QFileInfo targetInfo(target);
    const QFileInfo captureInfo(capturePath);
    // Committing onto the capture would replace it. Canonical paths also catch a symbolic link to
    // it, but are empty for a missing file, hence the exists() test.
    if (targetInfo.absoluteFilePath() == captureInfo.absoluteFilePath()
        || (targetInfo.exists() && targetInfo.canonicalFilePath() == captureInfo.canonicalFilePath())) {
        emit report(tr("Could not export CAN frames to %1: it is the capture itself").arg(QFileInfo(target).fileName()));
        return;
    }
    emit report(tr("Exporting the capture to %1…").arg(QFileInfo(target).fileName()));
    // A fresh flag for each export, shared so that it lives as long as either the thread or this
    // object needs it.
    cancelCapture = std::make_shared<std::atomic<bool>>(false);
    const FrameWriterFormat writerFormat{format->name, format->ending, format->description, format->make};
    QThread* worker = QThread::create([this, source = capturePath, target, writerFormat, cancel = cancelCapture] {
        const CaptureExportResult result = writeCapture(source, target, writerFormat, *cancel);
        QMetaObject::invokeMethod(
            this, [this, target, description = writerFormat.description, result] {
                finishCaptureExport(target, description, result.count, result.error, result.readError);
            },
            Qt::QueuedConnection);
    });
    worker->setParent(this);
    captureWorker = worker;
    // Deleting the finished thread clears the guarded pointer, which is what allows the next
    // capture export to start.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void CanFrameExport::finishCaptureExport(const QString& target, const QString& description, qint64 count,
                                         const QString& error, const QString& readError)
{
    const QString name = QFileInfo(target).fileName();
    if (!error.isEmpty())
        emit report(tr("Could not export CAN frames to %1: %2").arg(name, error));
    else if (!readError.isEmpty())
        emit report(tr("Exported %1 CAN frames of the capture to %2 (%3); the capture was read only in part: %4")
                        .arg(count)
                        .arg(name, description, readError));
    else
        emit report(tr("Exported %1 CAN frames of the capture to %2 (%3)").arg(count).arg(name, description));
    emit captureExportFinished();
}
