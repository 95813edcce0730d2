#pragma once

#include "serialportinfo.h"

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
    void addPort(const SerialPortInfo& info);
    void removePort(const QString& systemLocation);

    // "PATH" or "PATH=SERIAL" as given to --port: a device port at PATH,
    // vendor 0x04D8, product 0xEEF0, with the optional serial number.
    static SerialPortInfo namedPort(const QString& argument);

private:
    bool m_includeSystemPorts;
    mutable QMutex m_mutex;
    QList<SerialPortInfo> m_addedPorts;
};
