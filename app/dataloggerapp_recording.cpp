#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "devicelink.h"

#include <QDir>
#include <QLabel>
#include <QStatusBar>

void DataLoggerApp::showRecordingFailure(int recording, bool opening, const QString& fileName,
                                         const QString& error)
{
    const QString path = QDir::toNativeSeparators(fileName);
    warnAboutRecording(opening ? tr("Not recording: %1 cannot be opened").arg(path)
                               : tr("Not recording: %1 cannot be written (%2)").arg(path, error),
                       recording == DeviceLink::DataLog ? dataLogFailureShown : captureFailureShown);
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
