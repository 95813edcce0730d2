/*
 * Keeps one warning for each of two recordings, the data log and the capture, and shows both in
 * one permanent label of the status bar. showRecordingFailure words the failure and
 * warnAboutRecording shows it once; further failures of that recording stay silent until
 * clearRecordingFailure resets its flag.
 */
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

namespace {

// "A" and "B" give "A; B"; equal notes are shown once, and an empty one adds no separator.
QString joinedNotes(const QString (&notes)[2])
{
    if (notes[0].isEmpty() || notes[1].isEmpty() || notes[0] == notes[1])
        return notes[0].isEmpty() ? notes[1] : notes[0];
    return notes[0] + QStringLiteral("; ") + notes[1];
}

} // namespace

void DataLoggerApp::warnAboutRecording(const QString& text, bool& failureShown)
{
    if (failureShown)
        return;
    failureShown = true;
    // The address of the flag picks the slot: 1 for the capture, 0 otherwise. The caller must pass
    // the member itself, as a copy would count as the data log.
    recordingNotes[&failureShown == &captureFailureShown ? 1 : 0] = text;
    // Every sample replaces the status message; the note beside it stays.
    if (!recordingWarning) {
        recordingWarning = new QLabel(this);
        recordingWarning->setStyleSheet(QStringLiteral("color: #b00000;"));
        statusBar()->addPermanentWidget(recordingWarning);
    }
    recordingWarning->setText(joinedNotes(recordingNotes));
    recordingWarning->show();
    emit addLog(text);
}

void DataLoggerApp::clearRecordingFailure(bool& failureShown)
{
    failureShown = false;
    recordingNotes[&failureShown == &captureFailureShown ? 1 : 0].clear();
    if (!recordingWarning)
        return;
    recordingWarning->setText(joinedNotes(recordingNotes));
    if (!dataLogFailureShown && !captureFailureShown)
        recordingWarning->hide();
}
