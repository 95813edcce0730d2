#include "canframeexport.h"

#include "framewriter.h"

#include <QAction>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

CanFrameExport::CanFrameExport(const std::vector<CanFrames>& frames, Chooser chooser, QObject* parent)
    : QObject(parent), frames(frames), chooser(std::move(chooser)),
      exportAction(new QAction(tr("Export CAN frames as…"), this))
{
    exportAction->setObjectName(QStringLiteral("actionExportCanFrames"));
    exportAction->setShortcut(QKeySequence(tr("Ctrl+Shift+E")));
    exportAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(exportAction, &QAction::triggered, this, &CanFrameExport::exportFrames);
}

QString CanFrameExport::fileFilter()
{
    QStringList filters;
    for (const FrameWriterFormat& format : frameWriterFormats())
        filters << QStringLiteral("%1 (*%2)").arg(format.description, format.ending);
    return filters.join(QStringLiteral(";;"));
}

void CanFrameExport::exportFrames()
{
    if (frames.empty()) {
        emit report(tr("No CAN frames to export: open a trace or recording first"));
        return;
    }
    QString path = chooser(tr("Export CAN frames as"), fileFilter(), true);
    if (path.isEmpty())
        return;
    const FrameWriterFormat* format = frameWriterFormatForPath(path);
    if (!format) {
        // The dialog does not add the ending of the chosen filter.
        format = &frameWriterFormats().front();
        path += format->ending;
    }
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
