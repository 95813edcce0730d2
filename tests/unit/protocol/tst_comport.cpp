/*
 * Drives a ComPort against a pseudo terminal: the tests write raw bytes at one end and check the
 * payloads it emits, or send payloads and check the raw bytes that come out. The receiving tests
 * depend on the event loop, so they wait with QTRY macros or qWait() and often use the receiver's
 * byte count to know that an arrival has been taken in. Other tests cover failed opens, closing
 * and losing the link, and finding a device again through a PortSource whose ports the test adds
 * and removes itself. Some expectations are exact trace lines, so changing what the port prints
 * can break them.
 */
#include "comport.h"
#include "hexdump.h"
#include "portsource.h"
#include "pseudoterminal.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <thread>

namespace {

// Collects the emitted payloads in order. The connected lambda holds `this`, so the object must
// stay where it is while the port delivers.
struct Received
{
    QList<QByteArray> payloads;

    void connectTo(ComPort& port)
    {
        QObject::connect(&port, &ComPort::commandRead,
                         [this](const std::string& p) { payloads.append(QByteArray::fromStdString(p)); });
    }
};

} // namespace

class TestComPort : public QObject
{
    Q_OBJECT
private slots:
    void receivesFrames_data();
    void receivesFrames();
    void splitArrivalTrace();
    void noiseReadAsALengthResynchronises_data();
    void noiseReadAsALengthResynchronises();
    void busyThreadKeepsAPartialFrame();
    void sendWritesFrame_data();
    void sendWritesFrame();
    void sendWhileClosedDropsPayload();
    void openFailure_data();
    void openFailure();
    void closeInsideHandlerStopsDelivery();
    void deviceVanishing();
    void reopenReplacesPort();

    void reconnectWhilePresent();
    void reconnectAsBootloaderLater();
    void waitForPort();
};

// Each row lists the pieces written one after another and the payloads that must come out, however
// the pieces cut the frames.
void TestComPort::receivesFrames_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<QList<QByteArray>>("payloads");

    const QByteArray hello = frame("hello");
    // The frame is 9 bytes, a 4-byte length and "hello". The cuts fall at 2, 5 and 7: half the
    // length, then its rest with "h", then "el", then "lo".
    QTest::newRow("prefix and payload split")
        << QList<QByteArray> { hello.left(2), hello.mid(2, 3), hello.mid(5, 2), hello.mid(7) }
        << QList<QByteArray> { "hello" };
    // Three bytes are one short of a length, so nothing may be decided before the second arrival.
    QTest::newRow("three bytes, then the rest")
        << QList<QByteArray> { hello.left(3), hello.mid(3) } << QList<QByteArray> { "hello" };
    // No further arrival announces the second frame, so the port has to go on with the bytes left
    // over from the first.
    QTest::newRow("two frames in one arrival")
        << QList<QByteArray> { frame("ab") + frame("cde") } << QList<QByteArray> { "ab", "cde" };
    // A length of zero is a complete frame and is delivered as an empty payload, not skipped.
    QTest::newRow("empty payload then next frame")
        << QList<QByteArray> { frame("") + frame("x") } << QList<QByteArray> { "", "x" };
    // The length bytes read as 0x7f000000, far too large for a frame. The "junk" behind them must
    // go too, or it would be taken for the next length.
    QTest::newRow("oversized prefix discarded, next frame read")
        << QList<QByteArray> { QByteArray("\x00\x00\x00\x7f" "junk", 8), frame("ok") }
        << QList<QByteArray> { "ok" };
}

void TestComPort::receivesFrames()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QList<QByteArray>, payloads);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    ComPort port;
    Received received;
    received.connectTo(port);
    QVERIFY(port.open(pty.portInfo()));

    StdoutCapture capture;
    // bytesFed() counts from the opening of the port, so it is compared with the running total,
    // not with the size of the last piece.
    qint64 sent = 0;
    for (const QByteArray& arrival : arrivals) {
        QVERIFY(pty.writeToSlave(arrival));
        sent += arrival.size();
        // One arrival at a time: wait until the port has taken it in.
        QTRY_COMPARE_WITH_TIMEOUT(qint64(port.receiver().bytesFed()), sent, 2000);
    }
    const QString trace = QString::fromUtf8(capture.finish());
    QCOMPARE(received.payloads, payloads);
    // State 0 means the receiver is back between frames, with no partial one pending.
    QCOMPARE(port.receiver().rxState(), 0u);
    // Only this row discards anything. 2130706432 is 0x7f000000 in decimal.
    if (QTest::currentDataTag() == QLatin1String("oversized prefix discarded, next frame read")) {
        QVERIFY(trace.contains(QStringLiteral("Header:  2130706432\n")));
        QCOMPARE(port.receiver().discardedFrames(), quint64(1));
    }
}

// Pins the trace of a frame that comes in two arrivals. The first 6 bytes hold the length and 2
// payload bytes, giving "5/2"; the other 3 bring it to "5/5".
void TestComPort::splitArrivalTrace()
{
    PseudoTerminal pty;
    ComPort port;
    Received received;
    received.connectTo(port);
    QVERIFY(port.open(pty.portInfo()));

    const QByteArray bytes = frame("hello");
    StdoutCapture capture;
    pty.writeToSlave(bytes.left(6));
    QTRY_COMPARE_WITH_TIMEOUT(int(port.receiver().bytesFed()), 6, 2000);
    pty.writeToSlave(bytes.mid(6));
    QTRY_COMPARE_WITH_TIMEOUT(received.payloads.size(), 1, 2000);
    const QStringList lines = QString::fromUtf8(capture.finish()).split(QLatin1Char('\n'));

    // Counted, not just searched for: a second header line would mean that the length was read
    // again when the rest arrived.
    QCOMPARE(lines.count(QStringLiteral("Header:  5")), 1);
    QVERIFY(lines.contains(QStringLiteral("dataAvaliable 6")));
    QVERIFY(lines.contains(QStringLiteral("Wait for data:  5/2")));
    QVERIFY(lines.contains(QStringLiteral("Wait for data:  5/5")));
    QCOMPARE(lines.count(QStringLiteral("Red:  5")), 1);
    QCOMPARE(received.payloads, QList<QByteArray> { "hello" });
}

namespace {

// Only "frame " can begin a payload of the stream below.
class FramePrefixCheck final : public PayloadPrefixCheck
{
public:
    // Called for a new payload, so matching begins again at the first character. The length
    // doesn't matter to this check.
    void start(quint32) override { m_taken = 0; }
    // Answers whether the payload can still be valid. Progress is kept between calls, so pieces of
    // any size work: after "fr" the next call compares its first byte with the "a" at index 2.
    // Once all six characters have matched, further data is accepted unseen.
    bool take(const char* data, std::size_t size) override
    {
        static const char kStart[] = "frame ";
        // The subtraction leaves out the terminating zero: sizeof is 7, the text is 6 characters.
        for (std::size_t i = 0; i < size && m_taken < sizeof kStart - 1; ++i, ++m_taken) {
            if (data[i] != kStart[m_taken])
                return false;
        }
        return true;
    }

private:
    std::size_t m_taken = 0;
};

} // namespace

void TestComPort::noiseReadAsALengthResynchronises_data()
{
    // As little-endian lengths the first two rows are 100000 and 50000, on either side of the 64 *
    // 1024 = 65536 passed to setPayloadCheck() below.
    QTest::addColumn<QByteArray>("noise");
    // Above the longest frame: resynchronised at once.
    QTest::newRow("oversized length") << QByteArray("\xa0\x86\x01\x00" "noisenoise", 14);
    // A length the link could carry: the bytes behind it show it was noise.
    QTest::newRow("plausible length") << QByteArray("\x50\xc3\x00\x00" "noise", 9);
    // These two bytes shift the stream. Together with the start of the first frame, 07 00 00 00,
    // they are read as 07 00 07 00, a length of 458759, and the real payload boundary is lost.
    QTest::newRow("stray bytes") << QByteArray("\x07\x00", 2);
}

void TestComPort::noiseReadAsALengthResynchronises()
{
    QFETCH(QByteArray, noise);
    PseudoTerminal pty;
    ComPort port;
    // rfind() with position 0 looks at the start of the string only, which makes it a test for a
    // prefix.
    const auto isFrame = [](const std::string& p) { return p.rfind("frame ", 0) == 0; };
    port.setPayloadCheck(isFrame, isFrame, 64 * 1024);
    // Ownership of the check passes to the port. Both checks are installed before open(), so they
    // apply from the first byte.
    port.setPrefixCheck(std::make_unique<FramePrefixCheck>());
    Received received;
    received.connectTo(port);
    QVERIFY(port.open(pty.portInfo()));

    StdoutCapture capture;
    QVERIFY(pty.writeToSlave(noise));
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    // Keeps sending numbered frames until five have come back, with a time limit in case the link
    // stays stuck. The short wait in the loop runs the event loop, without which the port couldn't
    // read.
    while (received.payloads.size() < 5 && clock.elapsed() < 5000) {
        QVERIFY(pty.writeToSlave(frame("frame " + QByteArray::number(++sent))));
        QTest::qWait(20);
    }
    const QString trace = QString::fromUtf8(capture.finish());
    QVERIFY2(received.payloads.size() >= 5, "the link never recovered");
    // Within a few frames, and no frame of the device lost on the way.
    QVERIFY(sent <= 8);
    // Payload 0 must be "frame 1". Had the first frame been swallowed with the noise, "frame 2"
    // would stand there.
    for (int i = 0; i < received.payloads.size(); ++i)
        QCOMPARE(received.payloads.at(i), "frame " + QByteArray::number(i + 1));
    QVERIFY(trace.contains(QStringLiteral(", resynchronising")));
}

void TestComPort::busyThreadKeepsAPartialFrame()
{
    PseudoTerminal pty;
    ComPort port;
    Received received;
    received.connectTo(port);
    QVERIFY(port.open(pty.portInfo()));

    // 37 bytes in all. The first 10 are the length and 6 payload bytes, which leaves the receiver
    // in the middle of a frame.
    const QByteArray bytes = frame("a frame that arrives in two parts");
    QVERIFY(pty.writeToSlave(bytes.left(10)));
    QTRY_COMPARE_WITH_TIMEOUT(int(port.receiver().bytesFed()), 10, 2000);
    QVERIFY(pty.writeToSlave(bytes.mid(10)));
    // The GUI thread is busy (a long replot) while the rest waits unread.
    QThread::msleep(1500);
    // Sleeping blocked the event loop, so the remaining 27 bytes are read only now. A partial
    // frame must not be given up just because time has passed when its rest is already waiting.
    QTRY_COMPARE_WITH_TIMEOUT(received.payloads.size(), 1, 2000);
    QCOMPARE(received.payloads.first(), QByteArray("a frame that arrives in two parts"));
}

void TestComPort::sendWritesFrame_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("written");

    // The literal is split because "a", "b" and "c" are hex digits and would otherwise be taken
    // into the \x00 escape.
    QTest::newRow("three bytes") << QByteArray("abc") << QByteArray("\x03\x00\x00\x00" "abc", 7);
    QTest::newRow("empty") << QByteArray() << QByteArray("\x00\x00\x00\x00", 4);
    QTest::newRow("binary") << QByteArray("\x00\x01", 2) << QByteArray("\x02\x00\x00\x00\x00\x01", 6);
    // 300 is 0x012c, so two bytes of the length are in use and their order is checked: 2c comes
    // before 01.
    const QByteArray big(300, 'z');
    QTest::newRow("300 bytes") << big << QByteArray("\x2c\x01\x00\x00", 4) + big;
}

void TestComPort::sendWritesFrame()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, written);

    PseudoTerminal pty;
    ComPort port;
    QVERIFY(port.open(pty.portInfo()));
    StdoutCapture capture;
    port.commandSend(payload.toStdString());
    const QByteArray trace = capture.finish();
    QCOMPARE(pty.readFromSlave(written.size()), written);
    // Nothing may follow the frame, such as a line end or a second copy.
    QCOMPARE(pty.drain(30), QByteArray());
    // The trace is the same for all rows; it doesn't depend on the payload, not even on an empty
    // one.
    QCOMPARE(trace, QByteArray("<<==>>X\n"));
}

void TestComPort::sendWhileClosedDropsPayload()
{
    PseudoTerminal pty;
    ComPort port;
    QVERIFY(port.open(pty.portInfo()));
    port.close();
    QVERIFY(!port.isOpen());
    // An ordinary close is no failure and leaves the error text empty.
    QCOMPARE(port.error(), std::string());

    StdoutCapture capture;
    port.commandSend("abc");
    ComPort neverOpened;
    neverOpened.commandSend(std::string("\x01\x02", 2));
    const QByteArray trace = capture.finish();

    // A dropped payload leaves one message and one dump, both for a port that was closed and for
    // one never opened.
    const QByteArray expected = "Failed to send data\n" + QByteArray::fromStdString(hexDump("abc", 3))
                                + "Failed to send data\n" + QByteArray::fromStdString(hexDump("\x01\x02", 2));
    QCOMPARE(trace, expected);
    // The expectation above uses hexDump() itself, so its layout is pinned here once against
    // literal text.
    QCOMPARE(QByteArray::fromStdString(hexDump("abc", 3)),
             QByteArray("00000000  61 62 63                                          |abc|\n"));
    QCOMPARE(pty.drain(50), QByteArray());
}

void TestComPort::openFailure_data()
{
    // Three ways to fail: a path that doesn't exist, one that can be opened but is no terminal,
    // and an empty one.
    QTest::addColumn<QString>("location");
    QTest::newRow("missing device") << QStringLiteral("/nonexistent/ttyNONE0");
    QTest::newRow("not a terminal") << QStringLiteral("/dev/null");
    QTest::newRow("no name") << QString();
}

void TestComPort::openFailure()
{
    QFETCH(QString, location);
    SerialPortInfo info;
    info.setSystemLocation(location).setSerialNumber(QStringLiteral("SN"));
    ComPort port;
    QVERIFY(!port.open(info));
    QVERIFY(!port.isOpen());
    QVERIFY(!port.error().empty());
    // Still usable afterwards.
    StdoutCapture capture;
    // After a failed open the port must behave like a closed one: sending reports a drop, and
    // close() is harmless.
    port.commandSend("x");
    QVERIFY(capture.finish().startsWith("Failed to send data\n"));
    port.close();
}

void TestComPort::closeInsideHandlerStopsDelivery()
{
    PseudoTerminal pty;
    ComPort port;
    QList<QByteArray> payloads;
    // The handler closes the port while that port is still in the middle of delivering.
    connect(&port, &ComPort::commandRead, [&](const std::string& p) {
        payloads.append(QByteArray::fromStdString(p));
        port.close();
    });
    QVERIFY(port.open(pty.portInfo()));
    // Both frames go out in one write, so "two" may already be buffered when the handler runs. It
    // must be dropped all the same.
    pty.writeToSlave(frame("one") + frame("two"));
    QTRY_COMPARE_WITH_TIMEOUT(payloads.size(), 1, 2000);
    // Leaves time for a wrong second delivery, which would otherwise come after the comparison.
    QTest::qWait(30);
    QCOMPARE(payloads, QList<QByteArray> { "one" });
    QVERIFY(!port.isOpen());
}

void TestComPort::deviceVanishing()
{
    PseudoTerminal pty;
    ComPort port;
    Received received;
    received.connectTo(port);
    QVERIFY(port.open(pty.portInfo()));
    pty.writeToSlave(frame("last"));
    QTRY_COMPARE_WITH_TIMEOUT(received.payloads.size(), 1, 2000);

    StdoutCapture capture;
    // Closing the master end is how a pseudo terminal imitates an unplugged device.
    pty.closeMaster();
    // The dead port is let go of (it would fail every read in a busy loop),
    // but the connection stays until its owner closes it.
    QTRY_VERIFY_WITH_TIMEOUT(port.isLinkLost(), 2000);
    // A lost link and an open connection hold at the same time; code that needs a working link
    // can't rely on isOpen() alone.
    QVERIFY(port.isOpen());
    // Reading from the dead port is called directly, as a late notification might do, and must not
    // deliver anything.
    port.dataAvaliable();
    port.commandSend("after");
    const QByteArray trace = capture.finish();
    // Only the end is compared, since losing the link may print lines of its own first.
    QVERIFY(trace.endsWith("Failed to send data\n" + QByteArray::fromStdString(hexDump("after", 5))));
    port.close();
    QVERIFY(!port.isOpen());
    QVERIFY(!port.isLinkLost());
    QCOMPARE(received.payloads, QList<QByteArray> { "last" });
}

void TestComPort::reopenReplacesPort()
{
    PseudoTerminal pty;
    ComPort port;
    Received received;
    received.connectTo(port);
    QVERIFY(port.open(pty.portInfo(QStringLiteral("A"))));
    StdoutCapture capture;
    // Five bytes are the length and the "a" of "abc", so the port is reopened with a frame half
    // received.
    pty.writeToSlave(frame("abc").left(5));
    QTRY_COMPARE_WITH_TIMEOUT(int(port.receiver().bytesFed()), 5, 2000);
    // Reopening the same device must work and start from a clean frame.
    QVERIFY(port.open(pty.portInfo(QStringLiteral("B"))));
    QCOMPARE(port.receiver().rxState(), 0u);
    pty.writeToSlave(frame("new"));
    QTRY_COMPARE_WITH_TIMEOUT(received.payloads.size(), 1, 2000);
    capture.finish();
    // Had the old state survived, the first two bytes of the next length would have completed
    // "abc" with 03 00.
    QCOMPARE(received.payloads, QList<QByteArray> { "new" });
    // The identity must come from the second open: the path is the same, only the serial number
    // tells the two apart.
    QCOMPARE(port.getSerialNumber(), std::string("B"));
    QCOMPARE(port.getVid(), DeviceIdentity::kVendorId);
    QCOMPARE(port.getPid(), DeviceIdentity::kDeviceProductId);
    QCOMPARE(port.getOpenedPort(), pty.portInfo(QStringLiteral("B")));
}

void TestComPort::reconnectWhilePresent()
{
    PseudoTerminal pty;
    PortSource ports(false);
    ports.addPort(pty.portInfo(QStringLiteral("SN7")));
    ComPort port(&ports);
    QVERIFY(port.open(pty.portInfo(QStringLiteral("SN7"))));
    QSignalSpy device(&port, &ComPort::deviceReconnected);
    QSignalSpy bootloader(&port, &ComPort::bootloaderReconnected);

    port.reconnect();
    // Compared without waiting: when the port is already listed, reconnect() finds it and emits
    // before it returns.
    QCOMPARE(device.count(), 1);
    QVERIFY(!port.isReconnecting());
    QVERIFY(port.isOpen());
    // Gives a leftover search time to run, which would show as a second signal.
    QTest::qWait(250);
    QCOMPARE(device.count(), 1);
    QCOMPARE(bootloader.count(), 0);
}

void TestComPort::reconnectAsBootloaderLater()
{
    PseudoTerminal application;
    PseudoTerminal bootloaderPty;
    PortSource ports(false);
    // A decoy with the right product id but another serial number. Its path doesn't exist, so
    // choosing it by product alone couldn't lead to an open port.
    SerialPortInfo other = bootloaderPty.portInfo(QStringLiteral("OTHER"), DeviceIdentity::kBootloaderProductId);
    other.setSystemLocation(QStringLiteral("/nonexistent/other"));
    ports.addPort(other);
    ports.addPort(application.portInfo(QStringLiteral("SN7")));
    ComPort port(&ports);
    QVERIFY(port.open(application.portInfo(QStringLiteral("SN7"))));

    // Unplugged, then back as its bootloader on another port.
    ports.removePort(application.slavePath());
    port.close();
    QSignalSpy device(&port, &ComPort::deviceReconnected);
    QSignalSpy bootloader(&port, &ComPort::bootloaderReconnected);
    port.reconnectDevice();
    QVERIFY(port.isReconnecting());
    // Time for the search to look at the list while only the decoy is there; it must keep waiting.
    QTest::qWait(150);
    QCOMPARE(bootloader.count(), 0);
    QVERIFY(!port.isOpen());

    ports.addPort(bootloaderPty.portInfo(QStringLiteral("SN7"), DeviceIdentity::kBootloaderProductId));
    QTRY_COMPARE_WITH_TIMEOUT(bootloader.count(), 1, 2000);
    QVERIFY(!port.isReconnecting());
    QVERIFY(port.isOpen());
    // The product id has changed from the application's to the bootloader's, so the match rests on
    // the serial number, and bootloaderReconnected is the signal to expect.
    QCOMPARE(port.getPid(), DeviceIdentity::kBootloaderProductId);
    QTest::qWait(250);
    QCOMPARE(bootloader.count(), 1);
    QCOMPARE(device.count(), 0);
}

void TestComPort::waitForPort()
{
    PseudoTerminal pty;
    PortSource ports(false);
    ComPort port(&ports);
    // Opening once tells the port which device to look for. The source is still empty, so both
    // waits below must fail.
    QVERIFY(port.open(pty.portInfo(QStringLiteral("SN9"))));
    port.close();

    QVERIFY(!port.waitForDevicePortAvaliable(100));
    QVERIFY(!port.waitForPortAvaliable(0));

    // The wait blocks this thread, so the port has to be added from another one, about 100 ms into
    // the wait.
    std::thread plugger([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ports.addPort(pty.portInfo(QStringLiteral("SN9"), DeviceIdentity::kBootloaderProductId));
    });
    const bool found = port.waitForPortAvaliable(5000);
    // Joined before the result is checked: a failing QVERIFY returns at once, and destroying a
    // joinable std::thread terminates the program.
    plugger.join();
    QVERIFY(found);
    // The port is still listed, but with the bootloader's product id, which the device wait
    // doesn't accept.
    QVERIFY(!port.waitForDevicePortAvaliable(0));
}

QTEST_GUILESS_MAIN(TestComPort)
#include "tst_comport.moc"
