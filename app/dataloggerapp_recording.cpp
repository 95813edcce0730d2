#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include <QDir>
#include <QLabel>
#include <QStatusBar>

void DataLoggerApp::writeRecordingLine(QFile& file, const QByteArray& line, bool& failureShown)
{
    if (file.write(line) == line.size() && file.flush())
        return;
    warnAboutRecording(tr("Not recording: %1 cannot be written (%2)")
                           .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()),
                       failureShown);
}

void DataLoggerApp::showRecordingFailure(const QFile& file, bool& failureShown)
{
    warnAboutRecording(tr("Not recording: %1 cannot be opened").arg(QDir::toNativeSeparators(file.fileName())),
                       failureShown);
}

void DataLoggerApp::warnAboutRecording(const QString& text, bool& failureShown)
{
    if (failureShown)
        return;
    failureShown = true;
    // Every sample replaces the status message; the note beside it stays.
    if (!recordingWarning) {
        recordingWarning = new QLabel(this);
        recordingWarning->setStyleSheet(QStringLiteral("color: #b00000;"));
        statusBar()->addPermanentWidget(recordingWarning);
    }
    recordingWarning->setText(text);
    recordingWarning->show();
    emit addLog(text);
}

void DataLoggerApp::clearRecordingFailure(bool& failureShown)
{
    failureShown = false;
    if (recordingWarning && !dataLogFailureShown && !captureFailureShown)
        recordingWarning->hide();
}
