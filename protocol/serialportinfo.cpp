/*
 * Turns what Qt reports about a port, or what a caller sets by hand, into one description, then
 * compares and classifies such descriptions. The converting constructor copies each field at once,
 * so the result does not depend on the QSerialPortInfo afterwards. The setters return the object
 * itself and can be chained while a port is built. Classification rests on the two identifiers,
 * while equality leaves them out.
 */
#include "serialportinfo.h"

#include <QSerialPortInfo>

SerialPortInfo::SerialPortInfo(const QSerialPortInfo& info)
    : m_portName(info.portName()),
      m_systemLocation(info.systemLocation()),
      m_description(info.description()),
      m_manufacturer(info.manufacturer()),
      m_serialNumber(info.serialNumber()),
      m_hasVendorIdentifier(info.hasVendorIdentifier()),
      m_vendorIdentifier(info.vendorIdentifier()),
      m_hasProductIdentifier(info.hasProductIdentifier()),
      m_productIdentifier(info.productIdentifier())
{
}

SerialPortInfo& SerialPortInfo::setPortName(const QString& name)
{
    m_portName = name;
    return *this;
}

SerialPortInfo& SerialPortInfo::setSystemLocation(const QString& location)
{
    m_systemLocation = location;
    return *this;
}

SerialPortInfo& SerialPortInfo::setDescription(const QString& description)
{
    m_description = description;
    return *this;
}

SerialPortInfo& SerialPortInfo::setManufacturer(const QString& manufacturer)
{
    m_manufacturer = manufacturer;
    return *this;
}

SerialPortInfo& SerialPortInfo::setSerialNumber(const QString& serialNumber)
{
    m_serialNumber = serialNumber;
    return *this;
}

// Raises the presence flag along with the value, so even an identifier of 0 set here counts as
// present. No setter lowers the flag again.
SerialPortInfo& SerialPortInfo::setVendorIdentifier(quint16 vendor)
{
    m_vendorIdentifier = vendor;
    m_hasVendorIdentifier = true;
    return *this;
}

SerialPortInfo& SerialPortInfo::setProductIdentifier(quint16 product)
{
    m_productIdentifier = product;
    m_hasProductIdentifier = true;
    return *this;
}

bool operator==(const SerialPortInfo& a, const SerialPortInfo& b)
{
    return a.systemLocation() == b.systemLocation() && a.portName() == b.portName()
           && a.description() == b.description() && a.manufacturer() == b.manufacturer()
           && a.serialNumber() == b.serialNumber();
}

bool operator!=(const SerialPortInfo& a, const SerialPortInfo& b)
{
    return !(a == b);
}

// Both identifiers must be present before their values count. Vendor 0x04D8 with product 0xEEF0 is
// a device port and with 0xEEEF a bootloader port, so one port cannot be both.
static bool hasIdentity(const SerialPortInfo& info, quint16 productId)
{
    return info.hasVendorIdentifier() && info.hasProductIdentifier()
           && info.vendorIdentifier() == DeviceIdentity::kVendorId
           && info.productIdentifier() == productId;
}

bool isDevicePort(const SerialPortInfo& info)
{
    return hasIdentity(info, DeviceIdentity::kDeviceProductId);
}

bool isBootloaderPort(const SerialPortInfo& info)
{
    return hasIdentity(info, DeviceIdentity::kBootloaderProductId);
}
