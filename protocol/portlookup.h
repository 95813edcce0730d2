#pragma once

#include "serialportinfo.h"

class PortSource;

// The first port in enumeration order with the device's vendor id, an accepted
// product id and the given serial number; a null description when none.
SerialPortInfo getPortBySerialNumber(const QString& serialNumber, const PortSource& ports);
SerialPortInfo getDevicePortBySerialNumber(const QString& serialNumber, const PortSource& ports);
SerialPortInfo getBootloaderPortBySerialNumber(const QString& serialNumber, const PortSource& ports);
