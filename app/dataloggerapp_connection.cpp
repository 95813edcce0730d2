#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "devicefolders.h"
#include "portsource.h"

namespace {

QString portItemText(const SerialPortInfo& info)
{
    if (isDevicePort(info))
        return QStringLiteral("%1 ZMU").arg(info.serialNumber());
    return info.serialNumber();
}

} // namespace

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

    if (comPort.isOpen() && !portList.contains(comPort.getOpenedPort()))
        on_pushButton_2_clicked();
}

void DataLoggerApp::on_pushButton_2_clicked()
{
    if (comPort.isOpen()) {
        ui->pushButton_2->setText(QStringLiteral("Connect"));
        emit addLog(QStringLiteral("Disconnected"));
        dataLogFile.close();
        comPort.close();
        return;
    }

    const int index = ui->zmuSerialNumber->currentData().toInt();
    if (portList.isEmpty() || index < 0 || index >= portList.size() || !comPort.open(portList.at(index))) {
        emit addLog(QStringLiteral("Failed to connect"));
        return;
    }
    ui->pushButton_2->setText(QStringLiteral("Disconnect"));
    emit addLog(QStringLiteral("Connected"));

    const QString deviceFolder = deviceFolderName(QString::fromStdString(comPort.getSerialNumber()));
    backupDir = deviceSubfolder(deviceFolder, QStringLiteral("extLoggerBackup"));
    logsDir = deviceSubfolder(deviceFolder, QStringLiteral("extLoggerLogs"));

    commandsSender.sendConfigReadReq(0);
    commandsSender.sendConfigReadReq(6);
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
