#include "portsource.h"

#include <QMutexLocker>
#include <QSerialPortInfo>

PortSource::PortSource(bool includeSystemPorts) : m_includeSystemPorts(includeSystemPorts) {}

QList<SerialPortInfo> PortSource::availablePorts() const
{
    QList<SerialPortInfo> ports;
    if (m_includeSystemPorts) {
        const auto systemPorts = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo& info : systemPorts)
            ports.append(SerialPortInfo(info));
    }
    QMutexLocker lock(&m_mutex);
    ports.append(m_addedPorts);
    return ports;
}

void PortSource::addPort(const SerialPortInfo& info)
{
    QMutexLocker lock(&m_mutex);
    for (SerialPortInfo& added : m_addedPorts) {
        if (added.systemLocation() == info.systemLocation()) {
            added = info;
            return;
        }
    }
    m_addedPorts.append(info);
}

void PortSource::removePort(const QString& systemLocation)
{
    QMutexLocker lock(&m_mutex);
    for (int i = m_addedPorts.size() - 1; i >= 0; --i) {
        if (m_addedPorts.at(i).systemLocation() == systemLocation)
            m_addedPorts.removeAt(i);
    }
}

SerialPortInfo PortSource::namedPort(const QString& argument)
{
    // Serial numbers never hold '=', paths seldom do: split at the last one.
    const int split = argument.lastIndexOf(QLatin1Char('='));
    const QString path = split < 0 ? argument : argument.left(split);
    if (path.isEmpty())
        return {};

    const QString devPrefix = QStringLiteral("/dev/");
    SerialPortInfo info;
    if (!path.contains(QLatin1Char('/'))) {
        // A bare name such as "ttyUSB0" lives under /dev, as QSerialPort reads it.
        info.setPortName(path).setSystemLocation(devPrefix + path);
    } else if (path.startsWith(devPrefix)) {
        info.setPortName(path.mid(devPrefix.size())).setSystemLocation(path);
    } else {
        info.setPortName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)).setSystemLocation(path);
    }
    if (split >= 0)
        info.setSerialNumber(argument.mid(split + 1));
    info.setVendorIdentifier(DeviceIdentity::kVendorId);
    info.setProductIdentifier(DeviceIdentity::kDeviceProductId);
    return info;
}
