/*
 * Runs the simulated device against a serial client on the port it opens, so framing, timing and
 * port listing are tested together. The device is started first, then a LinkClient opens its path,
 * sends commands and waits for answers with a time limit. The device's own record of received
 * commands and sent responses is compared with what the client saw. The tests of plugging also
 * watch the PortSource shared with the device, whose list changes as the device goes, comes back
 * or switches to its bootloader; the path has to be read anew after such a change.
 */
#include "config.pb.h"
#include "linkclient.h"
#include "portsource.h"
#include "simulateddevice.h"

#include <QtTest>

namespace {

device::Command configRead(quint32 block)
{
    return makeCommand([block](device::Command& c) { c.mutable_read_configuration()->set_block(block); });
}

// Polls every 5 ms for up to 3 s. It runs no event loop, so the list must change without help from
// this thread's events.
bool waitForPorts(const PortSource& ports, const std::function<bool(const QList<SerialPortInfo>&)>& done)
{
    QDeadlineTimer deadline(3000);
    while (!done(ports.availablePorts())) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace

class TestSimulatedDevice : public QObject
{
    Q_OBJECT
private slots:
    void answersConfigurationAndLoggerOverItsPort();
    void relaysCanAndEchoesSentFrames();
    void unplugAndReenumeration();
    void reopenedPortStartsOnAFrame();
    void faultInjection_data();
    void faultInjection();
};

void TestSimulatedDevice::answersConfigurationAndLoggerOverItsPort()
{
    // Declared before the device, which gets its address, so that it is destroyed after it.
    PortSource ports(false);
    SimulatedDeviceOptions options;
    options.serialNumber = QStringLiteral("SIM4711");
    SimulatedDevice device(&ports, options);
    QVERIFY(device.start());
    QVERIFY(device.portPath().startsWith(QLatin1String("/dev/")));

    const QList<SerialPortInfo> listed = ports.availablePorts();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed[0].systemLocation(), device.portPath());
    QCOMPARE(listed[0].serialNumber(), QStringLiteral("SIM4711"));
    QVERIFY(isDevicePort(listed[0]));
    QCOMPARE(listed[0].productIdentifier(), DeviceIdentity::kDeviceProductId);

    LinkClient client(device.portPath());
    QVERIFY2(client.open(), qPrintable(client.port().errorString()));
    client.send(configRead(0));
    client.send(configRead(6));
    QVERIFY(client.readCase(device::Response::kReadConfiguration, 2));
    // This and the payload reference below point into the response list and are invalid once it is
    // cleared.
    const auto& block0 = client.responses()[0].read_configuration();
    QCOMPARE(block0.block_number(), 0u);
    QCOMPARE(client.responses()[1].read_configuration().block_number(), 6u);
    const std::string& payload = block0.payload();
    // The block starts with its message length, lowest byte first. The casts to quint8 keep bytes
    // from 0x80 up from turning negative when widened.
    const quint32 length = quint32(quint8(payload[0])) | quint32(quint8(payload[1])) << 8
                           | quint32(quint8(payload[2])) << 16 | quint32(quint8(payload[3])) << 24;
    // More bytes follow the message, so the parser may be given the stated length and no more.
    QVERIFY(payload.size() > 4 + length);
    config::ConfigData data;
    QVERIFY(data.ParseFromString(payload.substr(4, length)));
    QVERIFY(data.inputs_size() > 0 && data.outputs_size() > 0);

    client.responses().clear();
    device::Command start = makeCommand([](device::Command& c) {
        for (quint32 channel = 0; channel < 32; ++channel)
            c.mutable_logger_start()->add_channels(channel);
    });
    client.send(start);
    QVERIFY(client.readCase(device::Response::kLoggerStarted));
    const device::Command dataRequest = makeCommand([](device::Command& c) { c.mutable_logger_data(); });
    // The count covers all data answers so far, so waiting for i of them means that each request
    // is answered before the next is sent.
    for (int i = 1; i <= 5; ++i) {
        client.send(dataRequest);
        QVERIFY(client.readCase(device::Response::kLoggerData, i));
        QThread::msleep(2); // so the device clock moves on between requests
    }
    quint32 firstTimestamp = 0;
    quint32 lastTimestamp = 0;
    quint32 lastNumber = 0;
    bool first = true;
    for (const device::Response& response : client.responses()) {
        // The start answer is in the same list but holds no logger data.
        if (response.resp_case() != device::Response::kLoggerData)
            continue;
        QCOMPARE(response.logger_data().values_size(), 32);
        if (!first) {
            QCOMPARE(response.logger_data().number(), lastNumber + 1);
            // A millisecond clock: two answers can share a stamp on a slow machine.
            QVERIFY(response.logger_data().timestamp() >= lastTimestamp);
        } else {
            firstTimestamp = response.logger_data().timestamp();
        }
        first = false;
        lastNumber = response.logger_data().number();
        lastTimestamp = response.logger_data().timestamp();
    }
    QVERIFY2(firstTimestamp >= options.uptimeAtStartMs, "the clock starts at an uptime, not at 0");
    QVERIFY2(lastTimestamp > firstTimestamp, "the clock moves on");

    // Two configuration reads, one logger start and five data requests, in the order sent.
    const QList<int> expected = {151, 151, 100, 102, 102, 102, 102, 102};
    QCOMPARE(device.receivedCases(), expected);
    // Index 2 is the logger start, which must arrive byte for byte.
    QCOMPARE(device.receivedCommands().at(2), QByteArray::fromStdString(start.SerializeAsString()));
}

void TestSimulatedDevice::relaysCanAndEchoesSentFrames()
{
    SimulatedDeviceOptions options;
    options.canFramesPerSecond = 2000;
    // Without a port source the device still opens its port, and the client finds it by path
    // alone.
    SimulatedDevice device(nullptr, options);
    QVERIFY(device.start());
    LinkClient client(device.portPath());
    QVERIFY2(client.open(), qPrintable(client.port().errorString()));
    client.send(makeCommand([](device::Command& c) { c.mutable_candump_start(); }));
    // Enough frames to meet both buses and the frame kinds checked below.
    QVERIFY(client.readCase(device::Response::kCandumpFrame, 400));
    QCOMPARE(client.responses().front().resp_case(), device::Response::kCandumpStart);

    bool bus1 = false, bus2 = false, extended = false, fdWithSwitch = false, fdWithoutSwitch = false;
    for (const device::Response& response : client.responses()) {
        // For the start answer this is an empty default frame with bus 0 and no flags, which sets
        // none of the marks.
        const auto& frame = response.candump_frame();
        bus1 |= frame.bus() == 1;
        bus2 |= frame.bus() == 2;
        extended |= frame.extended();
        fdWithSwitch |= frame.fd() && frame.brs();
        fdWithoutSwitch |= frame.fd() && !frame.brs();
    }
    QVERIFY(bus1 && bus2 && extended && fdWithSwitch && fdWithoutSwitch);

    client.send(makeCommand([](device::Command& c) {
        auto* send = c.mutable_can_send_message();
        send->set_net_id(2);
        send->set_id(0x6A5);
        send->set_data(std::string("\xde\xad\xbe\xef", 4));
    }));
    // Bus traffic goes on, so the echo may sit anywhere among the responses.
    QVERIFY(client.readUntil([](const std::vector<device::Response>& responses) {
        return std::any_of(responses.begin(), responses.end(), [](const device::Response& r) {
            return r.candump_frame().id() == 0x6A5 && r.candump_frame().bus() == 2
                   && r.candump_frame().data() == std::string("\xde\xad\xbe\xef", 4);
        });
    }));

    // What the device reports as sent is what arrived, in order.
    const QList<QByteArray> sent = device.sentResponses();
    const std::vector<std::string>& received = client.rawResponses();
    // The device may have sent more after the client stopped reading, so its list can be longer;
    // what was received must be the beginning of it.
    QVERIFY(std::size_t(sent.size()) >= received.size());
    for (std::size_t i = 0; i < received.size(); ++i)
        QCOMPARE(sent[int(i)], QByteArray::fromStdString(received[i]));
}

void TestSimulatedDevice::unplugAndReenumeration()
{
    PortSource ports(false);
    SimulatedDevice device(&ports);
    QVERIFY(device.start());
    LinkClient client(device.portPath());
    QVERIFY2(client.open(), qPrintable(client.port().errorString()));

    device.unplug();
    QVERIFY(ports.availablePorts().isEmpty());
    QVERIFY(device.portPath().isEmpty());
    // The client's port is dead, as with a pulled cable.
    client.port().waitForReadyRead(200);
    // The wait above lets the port notice the loss, which may show up as either of two errors.
    const QSerialPort::SerialPortError error = client.port().error();
    QVERIFY2(error == QSerialPort::ReadError || error == QSerialPort::ResourceError,
             qPrintable(client.port().errorString()));
    client.close();

    device.replug();
    QCOMPARE(ports.availablePorts().size(), 1);
    QVERIFY(isDevicePort(ports.availablePorts().at(0)));

    const QString applicationPath = device.portPath();
    device.reenumerateAsBootloader();
    QCOMPARE(ports.availablePorts().size(), 1);
    QVERIFY2(device.portPath() != applicationPath, "a port that stays listed changes its path");
    QVERIFY(isBootloaderPort(ports.availablePorts().at(0)));
    QCOMPARE(ports.availablePorts().at(0).productIdentifier(), DeviceIdentity::kBootloaderProductId);
    QCOMPARE(ports.availablePorts().at(0).serialNumber(), device.portInfo().serialNumber());

    // The bootloader does not answer the application's requests; a reset
    // starts the firmware again, which takes a moment to enumerate.
    LinkClient bootloader(device.portPath());
    QVERIFY2(bootloader.open(), qPrintable(bootloader.port().errorString()));
    bootloader.send(configRead(0));
    // Silence can only be shown by letting the time run out, so the limit is a short 200 ms.
    QVERIFY(!bootloader.readCase(device::Response::kReadConfiguration, 1, 200));
    bootloader.send(makeCommand([](device::Command& c) { c.mutable_reset(); }));
    // The size is tested first because the list may be empty during the restart and list[0] needs
    // an entry.
    QVERIFY(waitForPorts(ports, [](const QList<SerialPortInfo>& list) {
        return list.size() == 1 && isDevicePort(list[0]);
    }));
    bootloader.close();

    // A new client, because the device has enumerated again and may have another path.
    LinkClient application(device.portPath());
    QVERIFY2(application.open(), qPrintable(application.port().errorString()));
    application.send(makeCommand([](device::Command& c) { c.mutable_reset_to_bootloader(); }));
    QVERIFY(waitForPorts(ports, [](const QList<SerialPortInfo>& list) {
        return list.size() == 1 && isBootloaderPort(list[0]);
    }));

    device.stop();
    QVERIFY(ports.availablePorts().isEmpty());
}

void TestSimulatedDevice::reopenedPortStartsOnAFrame()
{
    SimulatedDeviceOptions options;
    options.pushRateHz = 1000;
    SimulatedDevice device(nullptr, options);
    QVERIFY(device.start());
    device::Command passiveStart = makeCommand([](device::Command& c) {
        for (quint32 channel = 0; channel < 128; ++channel)
            c.mutable_logger_start()->add_channels(channel);
        // A passive run sends data without being asked, which is what fills the port once the
        // client stops reading.
        c.mutable_logger_start()->set_passive(true);
    });
    {
        LinkClient client(device.portPath());
        QVERIFY2(client.open(), qPrintable(client.port().errorString()));
        client.send(passiveStart);
        QVERIFY(client.readCase(device::Response::kLoggerData, 50));
        // Leave with a backlog of unread data in the port.
        QThread::msleep(50);
        client.close();
    }
    QThread::msleep(30);
    // This client sends no start of its own: the data comes from the run that the first client
    // began.
    LinkClient again(device.portPath());
    QVERIFY2(again.open(), qPrintable(again.port().errorString()));
    QVERIFY(again.readCase(device::Response::kLoggerData, 100));
    // If the port resumed in the middle of a frame, data bytes would be taken for a length, which
    // would show up as a discarded frame or as a payload that does not parse.
    QCOMPARE(again.receiver().discardedFrames(), 0u);
    QCOMPARE(again.responses().size(), again.rawResponses().size()); // every payload parsed
    // A response of another case would give 0 values and fail here too.
    for (const device::Response& response : again.responses())
        QCOMPARE(response.logger_data().values_size(), 128);
}

void TestSimulatedDevice::faultInjection_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("slow answers") << QStringLiteral("slow");
    QTest::newRow("single bytes") << QStringLiteral("split");
    QTest::newRow("unknown case") << QStringLiteral("unknown");
    QTest::newRow("huge length prefix") << QStringLiteral("huge");
}

void TestSimulatedDevice::faultInjection()
{
    QFETCH(QString, fault);
    SimulatedDevice device(nullptr);
    QVERIFY(device.start());
    LinkClient client(device.portPath());
    QVERIFY2(client.open(), qPrintable(client.port().errorString()));
    QElapsedTimer clock;
    clock.start();

    if (fault == QLatin1String("slow")) {
        device.setAnswerDelayMs(150);
        client.send(configRead(0));
        QVERIFY(client.readCase(device::Response::kReadConfiguration));
        // The delay is 150 ms; the limit leaves 10 ms for the coarseness of the clocks.
        QVERIFY(clock.elapsed() >= 140);
    } else if (fault == QLatin1String("split")) {
        device.setSplitIntoSingleBytes(true);
        client.send(configRead(6));
        QVERIFY(client.readCase(device::Response::kReadConfiguration));
        // Single bytes may merge before a read, so the test asks for a minimum number of reads,
        // not for one per byte.
        QVERIFY2(client.chunkSizes().size() > 4, "the answer arrives in pieces");
    } else if (fault == QLatin1String("unknown")) {
        // Sent before the request, so that it is the first response in the list.
        device.sendUnknownCase();
        client.send(configRead(0));
        QVERIFY(client.readCase(device::Response::kReadConfiguration));
        QCOMPARE(client.responses().size(), std::size_t(2));
        // Protobuf accepts a field it does not know, so the message still parses and counts as a
        // response, but with no case set.
        QCOMPARE(client.responses()[0].resp_case(), device::Response::RESP_NOT_SET);
    } else if (fault == QLatin1String("huge")) {
        device.sendHugeLengthPrefix();
        // The bad prefix yields no payload, so the condition looks at the receiver instead of the
        // responses.
        QVERIFY(client.readUntil([&client](const std::vector<device::Response>&) {
            return client.receiver().discardedFrames() == 1;
        }));
    }
    // The client sends one configuration read for each fault but the huge prefix, for which it
    // sends nothing.
    QCOMPARE(device.receivedCases().size(), fault == QLatin1String("huge") ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestSimulatedDevice)
#include "tst_simulateddevice.moc"
