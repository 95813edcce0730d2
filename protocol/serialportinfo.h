#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class QSerialPortInfo;

// Description of one serial port. Unlike QSerialPortInfo it can be built for
// ports the operating system does not describe (pseudo-terminals, serial
// bridges, ports named on the command line), so every port reaches the
// window through the same type.
class SerialPortInfo
{
public:
    SerialPortInfo() = default;
    explicit SerialPortInfo(const QSerialPortInfo& info);

    QString portName() const { return m_portName; }
    QString systemLocation() const { return m_systemLocation; }
    QString description() const { return m_description; }
    QString manufacturer() const { return m_manufacturer; }
    QString serialNumber() const { return m_serialNumber; }
    bool hasVendorIdentifier() const { return m_hasVendorIdentifier; }
    quint16 vendorIdentifier() const { return m_vendorIdentifier; }
    bool hasProductIdentifier() const { return m_hasProductIdentifier; }
    quint16 productIdentifier() const { return m_productIdentifier; }
    bool isNull() const { return m_systemLocation.isEmpty() && m_portName.isEmpty(); }

    SerialPortInfo& setPortName(const QString& name);
    SerialPortInfo& setSystemLocation(const QString& location);
    SerialPortInfo& setDescription(const QString& description);
    SerialPortInfo& setManufacturer(const QString& manufacturer);
    SerialPortInfo& setSerialNumber(const QString& serialNumber);
    SerialPortInfo& setVendorIdentifier(quint16 vendor);
    SerialPortInfo& setProductIdentifier(quint16 product);

private:
    QString m_portName;
    QString m_systemLocation;
    QString m_description;
    QString m_manufacturer;
    QString m_serialNumber;
    bool m_hasVendorIdentifier = false;
    quint16 m_vendorIdentifier = 0;
    bool m_hasProductIdentifier = false;
    quint16 m_productIdentifier = 0;
};

// Equal when system location, port name, description, manufacturer and serial
// number are equal as texts; vendor and product identifiers are not compared.
bool operator==(const SerialPortInfo& a, const SerialPortInfo& b);
bool operator!=(const SerialPortInfo& a, const SerialPortInfo& b);

namespace DeviceIdentity {
constexpr quint16 kVendorId = 0x04D8;
constexpr quint16 kDeviceProductId = 0xEEF0;
constexpr quint16 kBootloaderProductId = 0xEEEF;
}

// A port of the device's vendor with the device or bootloader product id.
bool isDevicePort(const SerialPortInfo& info);
bool isBootloaderPort(const SerialPortInfo& info);
