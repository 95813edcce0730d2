#pragma once

#include "serialportinfo.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>

// The one place ports are enumerated. It lists the ports the operating
// system reports (when enabled) followed by ports added at run time: ports
// named by the user and simulated devices. Callers cannot tell them apart.
// Thread-safe: a simulated device may plug and unplug itself from its thread.
class PortSource
{
public:
    explicit PortSource(bool includeSystemPorts = true);

    QList<SerialPortInfo> availablePorts() const;

    // Adds a port, or replaces the added port with the same system location.
    // A port named by the user is listed only while its path exists, so
    // that a device unplugged behind it leaves the list and comes back.
    enum class Listed { Always, WhilePathExists };
    void addPort(const SerialPortInfo& info, Listed listed = Listed::Always);
    void removePort(const QString& systemLocation);

    // "PATH" or "PATH=SERIAL" as given to --port: a device port at PATH,
    // vendor 0x04D8, product 0xEEF0, with the optional serial number.
    static SerialPortInfo namedPort(const QString& argument);

private:
    struct AddedPort
    {
        SerialPortInfo info;
        Listed listed;
    };
    // The system's ports are enumerated again only when device nodes came
    // or went (and for a while after, as their attributes settle): a full
    // walk of the device tree ten times a second would cost a core's tenth.
    QList<SerialPortInfo> systemPorts() const;

    bool m_includeSystemPorts;
    mutable QMutex m_mutex;
    QList<AddedPort> m_addedPorts;
    mutable QMutex m_systemMutex;
    mutable QList<SerialPortInfo> m_systemPorts;
    mutable qint64 m_devicesStamp = -1;
    mutable QElapsedTimer m_sinceDevicesChanged;
};
