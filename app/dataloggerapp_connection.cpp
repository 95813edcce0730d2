#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "devicefolders.h"
#include "devicelink.h"
#include "portsource.h"

namespace {

QString portItemText(const SerialPortInfo& info)
{
    if (isDevicePort(info))
        return QStringLiteral("%1 ZMU").arg(info.serialNumber());
    return info.serialNumber();
}

} // namespace

void DataLoggerApp::setUpDeviceLink()
{
    deviceLink = std::make_unique<DeviceLink>(&ports, ResponseRelay::Targets { this, this, this, this, this });
    deviceLink->moveToThread(&linkThread);
    connect(deviceLink.get(), &DeviceLink::arrived, this, &DataLoggerApp::applyArrivedResponses,
            Qt::QueuedConnection);
    connect(deviceLink.get(), &DeviceLink::recordingFailed, this, &DataLoggerApp::showRecordingFailure,
            Qt::QueuedConnection);
    connect(deviceLink.get(), &DeviceLink::recordingResumed, this, [this](int recording) {
        clearRecordingFailure(recording == DeviceLink::DataLog ? dataLogFailureShown : captureFailureShown);
    }, Qt::QueuedConnection);
    // Run among the arrivals, in their order: the labels are on the boxes
    // before the answer that named them is handled.
    connect(deviceLink.get(), &DeviceLink::channelLabelsChanged, this,
            [this](const QStringList& labels, const QList<int>& named) {
                channelLabels = labels;
                for (int channel : named)
                    channelCheckBoxes.at(channel)->setText(labels.at(channel));
            }, Qt::DirectConnection);
    connect(deviceLink.get(), &DeviceLink::linkLost, this, &DataLoggerApp::linkWasLost, Qt::QueuedConnection);
    connect(deviceLink.get(), &DeviceLink::frameTooLong, this, [this](quint32 length, quint32 limit) {
        // Only a configuration block comes near the limit.
        if (!config0Received || !config6Received) {
            emit addLog(tr("The configuration could not be read: its answer of %1 bytes is longer than the %2 "
                           "bytes a frame may hold").arg(length).arg(limit));
        } else {
            emit addLog(tr("A frame of %1 bytes from the device was dropped: longer than the %2 bytes a frame "
                           "may hold").arg(length).arg(limit));
        }
    }, Qt::QueuedConnection);
    linkThread.setObjectName(QStringLiteral("link"));
    linkThread.start();
}

void DataLoggerApp::applyArrivedResponses()
{
    for (ResponseRelay::Call& call : deviceLink->takeArrived())
        arrivedCalls.push_back(std::move(call));
    // A handler that spins the event loop comes back here; the outer pass
    // runs what arrived meanwhile, after what came before it.
    if (applyingArrived)
        return;
    applyingArrived = true;
    while (!arrivedCalls.empty()) {
        ResponseRelay::Call call = std::move(arrivedCalls.front());
        arrivedCalls.pop_front();
        call();
    }
    applyingArrived = false;
}

void DataLoggerApp::refreshPorts()
{
    QList<SerialPortInfo> found;
    const QList<SerialPortInfo> available = ports.availablePorts();
    for (const SerialPortInfo& info : available) {
        if (isDevicePort(info) || isBootloaderPort(info))
            found.append(info);
    }

    if (found != portList) {
        ui->zmuSerialNumber->clear();
        portList = found;
        for (int i = 0; i < portList.size(); ++i)
            ui->zmuSerialNumber->addItem(portItemText(portList.at(i)), i);
    }

    if (linkOpen && !portList.contains(connectedPort))
        disconnectFromDevice();
    if (autoConnectPending && !linkOpen)
        connectListedDevice();
}

void DataLoggerApp::linkWasLost()
{
    // A device that went with its port leaves the list too.
    refreshPorts();
    // Only the connection the port belonged to; a later one is not lost.
    if (linkOpen && deviceLink->isLinkLost())
        disconnectFromDevice();
}

void DataLoggerApp::on_pushButton_2_clicked()
{
    if (linkOpen)
        disconnectFromDevice();
    else
        connectToDevice();
}

void DataLoggerApp::disconnectFromDevice()
{
    if (linkOpen) {
        ui->pushButton_2->setText(QStringLiteral("Connect"));
        emit addLog(QStringLiteral("Disconnected"));
        linkOpen = false;
        const bool lost = deviceLink->isLinkLost() || !portList.contains(connectedPort);
        // Shown beside the status line: answers still on their way replace
        // the status text at once.
        const bool dataLogOpen = deviceLink->close();
        // A capture goes on across a reconnection by hand; a device that is
        // gone ends it, and the note says so as for a data log.
        const bool captureOpen = lost && deviceLink->closeCapture();
        if (lost && (dataLogOpen || captureOpen))
            warnAboutRecording(tr("Recording stopped: the device is gone"),
                               dataLogOpen ? dataLogFailureShown : captureFailureShown);
        // Unattended: the run and the capture start again, in new files,
        // when the device is back.
        if (lost && (autoConnectLogging || autoConnectCapture)) {
            autoConnectPending = true;
            autoReconnecting = true;
            emit addLog(tr("The device is gone; waiting for it to come back"));
        }
    }
}

void DataLoggerApp::connectToDevice()
{
    if (linkOpen)
        return;
    const int index = ui->zmuSerialNumber->currentData().toInt();
    if (portList.isEmpty() || index < 0 || index >= portList.size()) {
        emit addLog(QStringLiteral("Failed to connect"));
        return;
    }
    QString refusal;
    if (!deviceLink->open(portList.at(index), &refusal)) {
        emit addLog(QStringLiteral("Failed to connect"));
        emit addLog(refusal);
        return;
    }
    linkOpen = true;
    connectedPort = portList.at(index);
    ui->pushButton_2->setText(QStringLiteral("Disconnect"));
    emit addLog(QStringLiteral("Connected"));

    const QString deviceFolder = deviceFolderName(connectedPort.serialNumber());
    backupDir = deviceSubfolder(deviceFolder, QStringLiteral("extLoggerBackup"));
    logsDir = deviceSubfolder(deviceFolder, QStringLiteral("extLoggerLogs"));
    deviceLink->setLogsFolder(logsDir);

    deviceLink->requestConfiguration(0);
    deviceLink->requestConfiguration(6);
}

void DataLoggerApp::connectWhenListed(const QString& serial, bool startLogging, bool startCapture)
{
    autoConnectPending = true;
    autoConnectSerial = serial;
    autoConnectLogging = startLogging;
    autoConnectCapture = startCapture;
    refreshPorts();
}

void DataLoggerApp::connectListedDevice()
{
    int index = -1;
    for (int i = 0; i < portList.size() && index < 0; ++i) {
        if (autoConnectSerial.isEmpty() || portList.at(i).serialNumber() == autoConnectSerial)
            index = i;
    }
    if (index < 0)
        return;
    ui->zmuSerialNumber->setCurrentIndex(index);
    connectToDevice();
    if (!linkOpen)
        return;
    autoConnectPending = false;
    if (autoReconnecting) {
        autoReconnecting = false;
        emit addLog(tr("The device is back: a new run and capture begin"));
    }
    if (autoConnectLogging)
        on_startLogging_clicked();
    if (autoConnectCapture)
        on_candump_clicked();
}

QDir DataLoggerApp::deviceSubfolder(const QString& deviceFolder, const QString& name) const
{
    QDir dir = documentsDir;
    // An empty serial number puts the folders straight under Vornaqtel.
    if (!deviceFolder.isEmpty()) {
        if (!dir.exists(deviceFolder))
            dir.mkdir(deviceFolder);
        dir.cd(deviceFolder);
    }
    if (!dir.exists(name))
        dir.mkdir(name);
    dir.cd(name);
    return dir;
}
