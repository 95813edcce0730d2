#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "devicelink.h"
#include "loggerchannels.h"

#include <QTimer>

#include <qcustomplot.h>

#include <algorithm>

void DataLoggerApp::on_startLogging_clicked()
{
    const int count = channelCountForIndex(ui->channelCount->currentIndex());
    // The link opens the data log and polls when the device confirms.
    deviceLink->startRun(loggerChannelList(count), ui->passiveDatalogger->isChecked(), ui->refreshRate->value());
    emit addLog(QStringLiteral("Sent start request"));
}

void DataLoggerApp::on_stopLogging_clicked()
{
    liveRunStopped();
    deviceLink->stopRun();
}

void DataLoggerApp::on_autostart_stateChanged(int state)
{
    settings.setValue(QStringLiteral("ui/autostart"), state);
}

void DataLoggerApp::on_channelCount_currentIndexChanged(int index)
{
    settings.setValue(QStringLiteral("ui/channelsCount"), index);
}

// The link's poll timer sends the run's requests; this is the same request
// for anyone who asks for one sample.
void DataLoggerApp::on_ping_timer()
{
    deviceLink->requestSample();
}

void DataLoggerApp::on_refreshRate_valueChanged(int) {}

// The link has opened the data log and started polling by now.
void DataLoggerApp::loggerStarted()
{
    emit addLog(QStringLiteral("Received logger started"));
    liveRunStarted();
    clearRecordingFailure(dataLogFailureShown);

    if (!faultTimer) {
        faultTimer = std::make_unique<QTimer>();
        connect(faultTimer.get(), SIGNAL(timeout()), this, SLOT(on_faultTimer_tieout()));
        faultTimer->start(200);
    }
}

void DataLoggerApp::loggerDataReceived(unsigned int number, unsigned int timestamp, std::vector<int>&& values)
{
    showResponseStatus(timestamp);

    addPlotRow(timeAxis.place(timestamp), values.data(), int(values.size()));
    requestReplot();
}

void DataLoggerApp::loggerStopped() {}
