#pragma once

#include "canframelist.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QThread;
struct FrameWriterFormat;

// "Export CAN frames as…": writes the frames the window holds (imported
// traces and recordings) or the last live capture to a file of another
// tool's format, chosen by the name's ending (.candump, .asc, .trc, .blf).
// The window puts the action into its File menu and the CAN window.
class CanFrameExport : public QObject
{
    Q_OBJECT
public:
    using Chooser = std::function<QString(const QString& caption, const QString& filter, bool save)>;
    enum class Source { Capture, Frames, None };
    // Asked when both a capture and frames could be exported; None cancels.
    using SourceChooser = std::function<Source()>;

    CanFrameExport(const CanFrameList& frames, Chooser chooser, QObject* parent);
    ~CanFrameExport() override;

    QAction* action() const { return exportAction; }
    void setSourceChooser(SourceChooser chooser) { sourceChooser = std::move(chooser); }

    // The dialog's filter: one entry per writer.
    static QString fileFilter();

signals:
    // What happened, for the status line.
    void report(const QString& text);
    // A capture export ended (written or not).
    void captureExportFinished();

public slots:
    void exportFrames();
    // The candump file the link writes the live capture to.
    void setCapturePath(const QString& path);

private:
    Source askSource() const;
    QString chooseTarget(const FrameWriterFormat*& format);
    void exportHeldFrames();
    void exportCapture();
    void finishCaptureExport(const QString& target, const QString& description, qint64 count, const QString& error,
                             const QString& readError);

    const CanFrameList& frames;
    Chooser chooser;
    SourceChooser sourceChooser;
    QAction* exportAction;
    QString capturePath;
    // The capture is read and written on a thread of its own: a long
    // capture would hold the window for seconds.
    QPointer<QThread> captureWorker;
    std::shared_ptr<std::atomic<bool>> cancelCapture;
};
