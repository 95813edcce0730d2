// The link's reconnection service against a device that re-enumerates, as
// the real one does when it switches between application and bootloader.
#include "comport.h"
#include "portsource.h"
#include "simulateddevice.h"

#include <QSignalSpy>
#include <QtTest>

class ReconnectionTest : public QObject
{
    Q_OBJECT
private slots:
    void findsTheDeviceAgainAsItsBootloaderAndBack();
    void reconnectWhilePresentSucceedsAtOnce();
};

void ReconnectionTest::findsTheDeviceAgainAsItsBootloaderAndBack()
{
    // Declared first because the device and the link are given its address and must be destroyed
    // before it.
    PortSource ports(false);
    SimulatedDevice device(&ports);
    QVERIFY(device.start());
    ComPort link(&ports);
    QVERIFY(link.open(device.portInfo()));
    // The spies must exist before reconnect(), which can emit its signal before it returns.
    QSignalSpy toBootloader(&link, &ComPort::bootloaderReconnected);
    QSignalSpy toDevice(&link, &ComPort::deviceReconnected);

    device.reenumerateAsBootloader();
    link.reconnect();
    // This wait runs the event loop, so the signal may also come after reconnect() has returned.
    QTRY_COMPARE(toBootloader.count(), 1);
    QVERIFY(!link.isReconnecting());
    QCOMPARE(link.getPid(), quint16(0xEEEF));
    // The product id changes but the serial number stays, which marks it as the same device.
    QCOMPARE(QString::fromStdString(link.getSerialNumber()), device.portInfo().serialNumber());
    QCOMPARE(toDevice.count(), 0);

    device.replug();
    link.reconnectDevice();
    QTRY_COMPARE(toDevice.count(), 1);
    QVERIFY(!link.isReconnecting());
    QCOMPARE(link.getPid(), quint16(0xEEF0));
    // The service stopped after its success: no second signal follows.
    QTest::qWait(300);
    QCOMPARE(toBootloader.count(), 1);
    QCOMPARE(toDevice.count(), 1);
}

void ReconnectionTest::reconnectWhilePresentSucceedsAtOnce()
{
    PortSource ports(false);
    SimulatedDevice device(&ports);
    QVERIFY(device.start());
    ComPort link(&ports);
    QVERIFY(link.open(device.portInfo()));
    QSignalSpy toDevice(&link, &ComPort::deviceReconnected);
    link.reconnect();
    // No event loop runs between the call and this check, so the signal must come from within
    // reconnect() itself.
    QCOMPARE(toDevice.count(), 1);
    QVERIFY(!link.isReconnecting());
    QVERIFY(link.isOpen());
}

QTEST_GUILESS_MAIN(ReconnectionTest)
#include "tst_reconnection.moc"
