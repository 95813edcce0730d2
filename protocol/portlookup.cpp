/*
 * Searches a fresh list from the PortSource for a serial number; the three public functions differ
 * only in the product test they pass to findPort.
 */
#include "portlookup.h"

#include "portsource.h"

template <typename Accept>
static SerialPortInfo findPort(const QString& serialNumber, const PortSource& ports, Accept accept)
{
    const auto available = ports.availablePorts();
    for (const SerialPortInfo& info : available) {
        // Both conditions must hold, and the first match wins, so the order of availablePorts
        // decides between ports sharing a serial number.
        if (accept(info) && info.serialNumber() == serialNumber)
            return info;
    }
    return {};
}

SerialPortInfo getPortBySerialNumber(const QString& serialNumber, const PortSource& ports)
{
    return findPort(serialNumber, ports, [](const SerialPortInfo& info) {
        return isDevicePort(info) || isBootloaderPort(info);
    });
}

SerialPortInfo getDevicePortBySerialNumber(const QString& serialNumber, const PortSource& ports)
{
    return findPort(serialNumber, ports, isDevicePort);
}

SerialPortInfo getBootloaderPortBySerialNumber(const QString& serialNumber, const PortSource& ports)
{
    return findPort(serialNumber, ports, isBootloaderPort);
}
