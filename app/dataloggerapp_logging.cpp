#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "datalogwriter.h"
#include "loggerchannels.h"
#include "newfile.h"
#include "sampletime.h"

#include <QDateTime>
#include <QTimer>

#include <qcustomplot.h>

#include <algorithm>

void DataLoggerApp::on_startLogging_clicked()
{
    const int count = channelCountForIndex(ui->channelCount->currentIndex());
    commandsSender.sendLoggerStart(loggerChannelList(count), ui->passiveDatalogger->isChecked());
    emit addLog(QStringLiteral("Sent start request"));
}

void DataLoggerApp::on_stopLogging_clicked()
{
    liveRunStopped();
    if (pingTimer) {
        pingTimer->disconnect(this);
        pingTimer.reset();
    }
    commandsSender.sendLoggerStop();
}

void DataLoggerApp::on_autostart_stateChanged(int state)
{
    settings.setValue(QStringLiteral("ui/autostart"), state);
}

void DataLoggerApp::on_channelCount_currentIndexChanged(int index)
{
    settings.setValue(QStringLiteral("ui/channelsCount"), index);
}

namespace {
// At most this many polls make up for ticks lost in one stall; a longer
// stall is not made up in a burst.
constexpr qint64 kMaxCatchUpPolls = 250;
}

void DataLoggerApp::on_ping_timer()
{
    // A replot runs on this thread and swallows the ticks that fall into it;
    // they are made up here, so the device is polled at the chosen rate.
    const qint64 interval = std::max(1, pingTimer ? pingTimer->interval() : 1);
    const qint64 due = pollClock.elapsed() / interval + 1;
    if (due - pollsSent > kMaxCatchUpPolls)
        pollsSent = due - kMaxCatchUpPolls;
    do {
        commandsSender.sendLoggerDataRequest();
        ++pollsSent;
    } while (pollsSent < due);
}

void DataLoggerApp::on_refreshRate_valueChanged(int) {}

void DataLoggerApp::loggerStarted()
{
    emit addLog(QStringLiteral("Received logger started"));
    liveRunStarted();

    // A new run never reuses the name of an earlier file: two starts within
    // one second get "<time>.log" and "<time>-2.log".
    const QString stem = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd-HHmmss"));
    clearRecordingFailure(dataLogFailureShown);
    if (openNewFile(dataLogFile, logsDir, stem, QStringLiteral("log")))
        writeRecordingLine(dataLogFile, dataLogHeader(channelLabels), dataLogFailureShown);
    else
        showRecordingFailure(dataLogFile, dataLogFailureShown);

    if (!ui->passiveDatalogger->isChecked()) {
        pingTimer = std::make_unique<QTimer>();
        pingTimer->setTimerType(Qt::PreciseTimer);
        connect(pingTimer.get(), SIGNAL(timeout()), this, SLOT(on_ping_timer()));
        pollClock.start();
        pollsSent = 0;
        pingTimer->start(ui->refreshRate->value());
    }

    if (!faultTimer) {
        faultTimer = std::make_unique<QTimer>();
        connect(faultTimer.get(), SIGNAL(timeout()), this, SLOT(on_faultTimer_tieout()));
        faultTimer->start(200);
    }
}

void DataLoggerApp::loggerDataReceived(unsigned int number, unsigned int timestamp, std::vector<int>&& values)
{
    emit addLog(QStringLiteral("Received logger data %1").arg(timestamp));

    lastTimestamp = timestamp;
    if (firstTimestamp == 0xFFFFFFFF)
        firstTimestamp = timestamp;

    if (dataLogFile.isOpen())
        writeRecordingLine(dataLogFile, dataLogLine(number, timestamp, values), dataLogFailureShown);

    const double x = sampleX(timestamp, firstTimestamp);
    addPlotRow(x, values.data(), int(values.size()));
    requestReplot();
}

void DataLoggerApp::loggerStopped() {}
