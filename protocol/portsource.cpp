/*
 * Lists serial ports from two places: the system's, cached against the modification time of /dev,
 * and ports added by hand. availablePorts joins them on each call, system ports first. Each part
 * has its own mutex, and the two are not held together. namedPort builds a description from a text
 * argument but does not add it.
 */
#include "portsource.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QSerialPortInfo>

#include <sys/stat.h>

PortSource::PortSource(bool includeSystemPorts) : m_includeSystemPorts(includeSystemPorts) {}

namespace {

// Changes whenever a device node is made or removed in /dev.
qint64 devicesStamp()
{
    struct stat status;
    if (::stat("/dev", &status) != 0)
        return -1;
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

constexpr qint64 kSettleMs = 2000;

} // namespace

QList<SerialPortInfo> PortSource::systemPorts() const
{
    QMutexLocker lock(&m_systemMutex);
    const qint64 stamp = devicesStamp();
    // A failed stat gives -1 and counts as a change, so the ports are then enumerated on every
    // call.
    if (stamp != m_devicesStamp || stamp < 0) {
        m_devicesStamp = stamp;
        m_sinceDevicesChanged.start();
    } else if (m_sinceDevicesChanged.isValid() && m_sinceDevicesChanged.elapsed() > kSettleMs) {
        // Up to 2000 ms after a change was noticed, each call enumerates again; later ones get the
        // stored list until the stamp moves.
        return m_systemPorts;
    }
    m_systemPorts.clear();
    const auto found = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : found)
        m_systemPorts.append(SerialPortInfo(info));
    return m_systemPorts;
}

QList<SerialPortInfo> PortSource::availablePorts() const
{
    QList<SerialPortInfo> ports;
    if (m_includeSystemPorts)
        ports = systemPorts();
    QMutexLocker lock(&m_mutex);
    for (const AddedPort& added : m_addedPorts) {
        // Ports not listed as Always appear only while their path exists, tested anew on each
        // call.
        if (added.listed == Listed::Always || QFileInfo::exists(added.info.systemLocation()))
            ports.append(added.info);
    }
    return ports;
}

void PortSource::addPort(const SerialPortInfo& info, Listed listed)
{
    QMutexLocker lock(&m_mutex);
    for (AddedPort& added : m_addedPorts) {
        // The location is the key: adding it again replaces the entry in place, so it keeps its
        // position.
        if (added.info.systemLocation() == info.systemLocation()) {
            added = {info, listed};
            return;
        }
    }
    m_addedPorts.append({info, listed});
}

void PortSource::removePort(const QString& systemLocation)
{
    QMutexLocker lock(&m_mutex);
    // Runs backwards because removeAt shifts the later entries down.
    for (int i = m_addedPorts.size() - 1; i >= 0; --i) {
        if (m_addedPorts.at(i).info.systemLocation() == systemLocation)
            m_addedPorts.removeAt(i);
    }
}

SerialPortInfo PortSource::namedPort(const QString& argument)
{
    // Serial numbers never hold '=', paths seldom do: split at the last one.
    const int split = argument.lastIndexOf(QLatin1Char('='));
    // "/tmp/pty=A12" gives the path "/tmp/pty" and later the serial number "A12"; "=A12" has no
    // path and yields an empty description.
    const QString path = split < 0 ? argument : argument.left(split);
    if (path.isEmpty())
        return {};

    const QString devPrefix = QStringLiteral("/dev/");
    SerialPortInfo info;
    if (!path.contains(QLatin1Char('/'))) {
        // A bare name such as "ttyUSB0" lives under /dev, as QSerialPort reads it.
        info.setPortName(path).setSystemLocation(devPrefix + path);
    } else if (path.startsWith(devPrefix)) {
        // Keeps everything behind the prefix, so "/dev/serial/x" is named "serial/x"; outside /dev
        // only the last path component is used.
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
