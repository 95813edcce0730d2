/*
 * Checks how serial ports are described, collected and found again by serial number. The tests
 * build SerialPortInfo values by hand or through PortSource::namedPort(), add them to a PortSource
 * created with false, and query that source, so no hardware is needed. Vendor and product ids
 * decide whether a port counts as device or bootloader, yet equality between ports ignores them;
 * the tests that care about the kind therefore compare the product id itself.
 */
#include "portlookup.h"
#include "portsource.h"
#include "serialportinfo.h"

#include <QtTest>
#include <QTemporaryDir>

namespace {

// A negative vendor or product leaves that identifier unset, which differs from setting it to 0.
// The port name is the location without its first five characters, so locations must begin with
// "/dev/": "/dev/pts/7" gives "pts/7".
SerialPortInfo fakePort(const QString& location, const QString& serial, int vendor, int product)
{
    SerialPortInfo info;
    info.setSystemLocation(location).setPortName(location.mid(5)).setSerialNumber(serial);
    if (vendor >= 0)
        info.setVendorIdentifier(quint16(vendor));
    if (product >= 0)
        info.setProductIdentifier(quint16(product));
    return info;
}

// Selects which of the three lookup functions a row calls. It travels through the test table as an
// int, so it needs no metatype declaration.
enum Lookup { AnyKind, DeviceOnly, BootloaderOnly };

} // namespace

// Lets addColumn() and QFETCH carry these types in the test tables.
Q_DECLARE_METATYPE(SerialPortInfo)
Q_DECLARE_METATYPE(QList<SerialPortInfo>)

class TestPortLookup : public QObject
{
    Q_OBJECT
private slots:
    void lookup_data();
    void lookup();
    void portKinds_data();
    void portKinds();
    void equality_data();
    void equality();
    void addedPortsFollowInOrder();
    void namedPort_data();
    void namedPort();
    void namedPortListedWhileItsPathExists_data();
    void namedPortListedWhileItsPathExists();
};

void TestPortLookup::lookup_data()
{
    QTest::addColumn<QList<SerialPortInfo>>("ports");
    QTest::addColumn<int>("lookup");
    // Index into the row's ports of the expected match, or -1 when the lookup must return a null
    // port.
    QTest::addColumn<int>("found");

    const int vendor = DeviceIdentity::kVendorId;
    const int device = DeviceIdentity::kDeviceProductId;
    const int boot = DeviceIdentity::kBootloaderProductId;
    const QList<SerialPortInfo> twoSame { fakePort("/dev/ttyACM0", "SN1", vendor, device),
                                          fakePort("/dev/ttyACM1", "SN1", vendor, boot) };
    const QList<SerialPortInfo> deviceOnly { fakePort("/dev/ttyACM0", "SN1", vendor, device) };
    const QList<SerialPortInfo> bootOnly { fakePort("/dev/ttyACM0", "SN1", vendor, boot) };
    // Each entry misses by one property: product, vendor, absent vendor, absent product, serial,
    // and the case of the serial. A lookup that skipped one of these comparisons would find a port
    // here.
    const QList<SerialPortInfo> others { fakePort("/dev/ttyACM0", "SN1", vendor, 0x1234),
                                         fakePort("/dev/ttyACM1", "SN1", 0x1234, device),
                                         fakePort("/dev/ttyACM2", "SN1", -1, device),
                                         fakePort("/dev/ttyACM3", "SN1", vendor, -1),
                                         fakePort("/dev/ttyACM4", "SN2", vendor, device),
                                         fakePort("/dev/ttyACM5", "sn1", vendor, boot) };

    // Both ports carry SN1. Without a kind the first one wins, while the bootloader lookup must
    // pass over the device port at index 0 and return index 1.
    QTest::newRow("same serial twice: first") << twoSame << int(AnyKind) << 0;
    QTest::newRow("same serial twice, bootloader lookup") << twoSame << int(BootloaderOnly) << 1;
    QTest::newRow("same serial twice, device lookup") << twoSame << int(DeviceOnly) << 0;
    QTest::newRow("device port, any") << deviceOnly << int(AnyKind) << 0;
    QTest::newRow("device port, bootloader lookup") << deviceOnly << int(BootloaderOnly) << -1;
    QTest::newRow("bootloader port, any") << bootOnly << int(AnyKind) << 0;
    QTest::newRow("bootloader port, device lookup") << bootOnly << int(DeviceOnly) << -1;
    for (int kind : { AnyKind, DeviceOnly, BootloaderOnly })
        QTest::addRow("never matched, lookup %d", kind) << others << kind << -1;
    // Six ports fail to match first, so the expected index is 6 and the search must not stop
    // early.
    QTest::newRow("after non-matching ports") << others + deviceOnly << int(AnyKind) << others.size();
    QTest::newRow("no ports") << QList<SerialPortInfo>() << int(AnyKind) << -1;
}

void TestPortLookup::lookup()
{
    QFETCH(QList<SerialPortInfo>, ports);
    QFETCH(int, lookup);
    QFETCH(int, found);

    PortSource source(false);
    for (const SerialPortInfo& info : ports)
        source.addPort(info);
    const QString serial = QStringLiteral("SN1");
    // An unfiltered lookup still requires a device or bootloader port; the rows with foreign ids
    // expect null from it too.
    const SerialPortInfo result = lookup == AnyKind      ? getPortBySerialNumber(serial, source)
                                  : lookup == DeviceOnly ? getDevicePortBySerialNumber(serial, source)
                                                         : getBootloaderPortBySerialNumber(serial, source);
    if (found < 0) {
        QVERIFY(result.isNull());
        return;
    }
    // The serial would not tell the two ports of the "same serial twice" rows apart, so location
    // and product id are compared.
    QCOMPARE(result.systemLocation(), ports.at(found).systemLocation());
    QCOMPARE(result.productIdentifier(), ports.at(found).productIdentifier());
}

void TestPortLookup::portKinds_data()
{
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("bootloader");

    // The ids are written out here, whereas lookup_data() takes them from DeviceIdentity. A
    // changed constant would go unnoticed there but not here.
    QTest::newRow("device") << 0x04D8 << 0xEEF0 << true << false;
    QTest::newRow("bootloader") << 0x04D8 << 0xEEEF << false << true;
    QTest::newRow("other product") << 0x04D8 << 0x1234 << false << false;
    QTest::newRow("other vendor") << 0x1234 << 0xEEF0 << false << false;
    QTest::newRow("no vendor") << -1 << 0xEEF0 << false << false;
    QTest::newRow("no product") << 0x04D8 << -1 << false << false;
    // A missing identifier reads as 0, but even an explicit 0 is no match.
    QTest::newRow("zero ids") << 0 << 0 << false << false;
}

void TestPortLookup::portKinds()
{
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(bool, device);
    QFETCH(bool, bootloader);
    const SerialPortInfo info = fakePort("/dev/ttyACM0", "S", vendor, product);
    QCOMPARE(isDevicePort(info), device);
    QCOMPARE(isBootloaderPort(info), bootloader);
}

void TestPortLookup::equality_data()
{
    QTest::addColumn<SerialPortInfo>("other");
    QTest::addColumn<bool>("equal");

    // Must stay identical to the base built in equality(), or the "same" row and the rows
    // differing in one property lose their meaning.
    SerialPortInfo base;
    base.setSystemLocation("/dev/ttyACM0").setPortName("ttyACM0").setDescription("Device")
        .setManufacturer("Vornaqtel").setSerialNumber("SN1").setVendorIdentifier(0x04D8).setProductIdentifier(0xEEF0);

    QTest::newRow("same") << base << true;
    // Ids do not count in the comparison, so a device that returns as a bootloader under the same
    // location and texts equals its former self. Code that compares port lists to notice changes
    // will not see that switch. The setters modify their object, hence the copy of base in each of
    // these rows.
    QTest::newRow("other product id") << SerialPortInfo(base).setProductIdentifier(0xEEEF) << true;
    QTest::newRow("other vendor id") << SerialPortInfo(base).setVendorIdentifier(0x1111) << true;
    QTest::newRow("other location") << SerialPortInfo(base).setSystemLocation("/dev/ttyACM1") << false;
    QTest::newRow("other name") << SerialPortInfo(base).setPortName("ttyACM1") << false;
    QTest::newRow("other description") << SerialPortInfo(base).setDescription("Boot") << false;
    QTest::newRow("other manufacturer") << SerialPortInfo(base).setManufacturer("X") << false;
    QTest::newRow("other serial") << SerialPortInfo(base).setSerialNumber("SN2") << false;
    QTest::newRow("null") << SerialPortInfo() << false;
}

void TestPortLookup::equality()
{
    QFETCH(SerialPortInfo, other);
    QFETCH(bool, equal);
    SerialPortInfo base;
    base.setSystemLocation("/dev/ttyACM0").setPortName("ttyACM0").setDescription("Device")
        .setManufacturer("Vornaqtel").setSerialNumber("SN1").setVendorIdentifier(0x04D8).setProductIdentifier(0xEEF0);
    QCOMPARE(base == other, equal);
    // Equality must hold in both directions, agree with != and carry over to lists, whose
    // comparison relies on the element operator.
    QCOMPARE(other == base, equal);
    QCOMPARE(base != other, !equal);
    QCOMPARE(QList<SerialPortInfo> { base } == QList<SerialPortInfo> { other }, equal);
}

void TestPortLookup::addedPortsFollowInOrder()
{
    PortSource source(false);
    QVERIFY(source.availablePorts().isEmpty());
    source.addPort(fakePort("/dev/pts/7", "A", 0x04D8, 0xEEF0));
    source.addPort(fakePort("/dev/pts/8", "B", 0x04D8, 0xEEF0));
    // Same location: the device came back under another identity.
    source.addPort(fakePort("/dev/pts/7", "A", 0x04D8, 0xEEEF));

    // The second port added at /dev/pts/7 replaces the first in its old place: two entries remain,
    // and index 0 now has the bootloader's product id. Appending it instead would have moved it
    // behind /dev/pts/8.
    QList<SerialPortInfo> ports = source.availablePorts();
    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports.at(0).systemLocation(), QStringLiteral("/dev/pts/7"));
    QCOMPARE(ports.at(0).productIdentifier(), quint16(0xEEEF));
    QCOMPARE(ports.at(1).serialNumber(), QStringLiteral("B"));

    source.removePort("/dev/pts/7");
    // Removing a location that was not added must leave the list alone.
    source.removePort("/dev/pts/unknown");
    ports = source.availablePorts();
    QCOMPARE(ports.size(), 1);
    QCOMPARE(ports.at(0).systemLocation(), QStringLiteral("/dev/pts/8"));
}

void TestPortLookup::namedPort_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("serial");

    // The argument is a location with an optional serial after "=". A path under /dev loses that
    // prefix to become the name, a bare name gains it to become the location, and a path elsewhere
    // is named by its last component.
    QTest::newRow("path and serial") << "/dev/ttyUSB0=ABC123" << "/dev/ttyUSB0" << "ttyUSB0" << "ABC123";
    QTest::newRow("pseudo-terminal") << "/dev/pts/3" << "/dev/pts/3" << "pts/3" << "";
    QTest::newRow("bare name") << "ttyACM0=7" << "/dev/ttyACM0" << "ttyACM0" << "7";
    QTest::newRow("outside /dev") << "/tmp/sim/link=S" << "/tmp/sim/link" << "link" << "S";
    QTest::newRow("empty serial") << "/dev/ttyS0=" << "/dev/ttyS0" << "ttyS0" << "";
    QTest::newRow("empty") << "" << "" << "" << "";
    // Without a location there is no port, so the serial is dropped as well and the result is
    // null.
    QTest::newRow("serial only") << "=SN" << "" << "" << "";
}

void TestPortLookup::namedPort()
{
    QFETCH(QString, argument);
    QFETCH(QString, location);
    QFETCH(QString, name);
    QFETCH(QString, serial);

    const SerialPortInfo info = PortSource::namedPort(argument);
    QCOMPARE(info.systemLocation(), location);
    QCOMPARE(info.portName(), name);
    QCOMPARE(info.serialNumber(), serial);
    QCOMPARE(info.isNull(), location.isEmpty());
    // The argument carries no ids, so namedPort() has to supply those of a device; otherwise the
    // device lookup by serial could not find such a port.
    if (!info.isNull())
        QVERIFY(isDevicePort(info));
}

void TestPortLookup::namedPortListedWhileItsPathExists_data()
{
    QTest::addColumn<bool>("whilePathExists");
    QTest::addColumn<bool>("pathExists");
    QTest::addColumn<bool>("listed");
    QTest::newRow("named, path there") << true << true << true;
    QTest::newRow("named, path gone") << true << false << false;
    // Simulated devices and the like: listed as added.
    QTest::newRow("always, path gone") << false << false << true;
}

void TestPortLookup::namedPortListedWhileItsPathExists()
{
    QFETCH(bool, whilePathExists);
    QFETCH(bool, pathExists);
    QFETCH(bool, listed);
    // The folder and its contents are deleted when the test function ends, so each row begins
    // without the file.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ttyNAMED"));
    // A plain file stands for the port, as its existence alone matters. It is closed at the end of
    // the block but stays on disk.
    if (pathExists) {
        QFile node(path);
        QVERIFY(node.open(QIODevice::WriteOnly));
    }
    PortSource ports(false);
    ports.addPort(PortSource::namedPort(path + QStringLiteral("=SN1")),
                  whilePathExists ? PortSource::Listed::WhilePathExists : PortSource::Listed::Always);
    QCOMPARE(ports.availablePorts().size(), listed ? 1 : 0);

    // The path comes (back): listed from now on.
    QFile node(path);
    // Opening for writing creates the file where it was absent. Nothing is added again, so the
    // port that was hidden can appear only if the path is tested when the list is requested, not
    // once in addPort().
    QVERIFY(node.open(QIODevice::WriteOnly));
    QCOMPARE(ports.availablePorts().size(), 1);
    QCOMPARE(ports.availablePorts().first().serialNumber(), QStringLiteral("SN1"));
}

// Supplies a main() without an application object. The generated moc file is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(TestPortLookup)
#include "tst_portlookup.moc"
