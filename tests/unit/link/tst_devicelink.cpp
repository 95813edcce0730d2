// The link as the window uses it: typed requests reach the device as the
// Commands they name, in the order they were made, and a configuration
// answer's labels are told among the arrivals, before the answer itself.
#include "config.pb.h"
#include "device.pb.h"
#include "devicelink.h"
#include "hexdump.h"
#include "loggerchannelcount.h"
#include "pseudoterminal.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>

namespace {

// Records configuration answers as text in a list owned by the test, so their order can be
// compared with other events written to the same list. The pointer must be set before the first
// answer is delivered.
struct ConfigWindow : IConfigCommandsResponse
{
    QStringList* calls = nullptr;
    void writeConfiguration(unsigned int, unsigned int) override {}
    void readConfiguration(unsigned int, unsigned int block, const std::string&) override
    {
        *calls << QStringLiteral("read %1").arg(block);
    }
    void eraseConfiguration(unsigned int, unsigned int) override {}
    void writeCalibration(unsigned int, unsigned int) override {}
};

struct DataWindow : IDataLoggerCommandsResponse
{
    std::vector<unsigned int> numbers;
    void loggerStarted() override {}
    void loggerDataReceived(unsigned int number, unsigned int, std::vector<int>&&) override
    {
        numbers.push_back(number);
    }
    void loggerStopped() override {}
};

// The number doubles as the timestamp, and one value is enough, since DataWindow keeps just the
// number to show order and completeness.
std::string dataAnswer(unsigned int number)
{
    device::Response response;
    response.mutable_logger_data()->set_number(number);
    response.mutable_logger_data()->set_timestamp(number);
    response.mutable_logger_data()->add_values(1);
    return response.SerializeAsString();
}

std::string captureAnswer(unsigned int time)
{
    device::Response response;
    response.mutable_candump_frame()->set_bus(1);
    response.mutable_candump_frame()->set_time(time);
    response.mutable_candump_frame()->set_id(0x123);
    response.mutable_candump_frame()->set_data(std::string("\x01\x02", 2));
    return response.SerializeAsString();
}

// The lines of the one file in `folder` named like `pattern`.
QList<QByteArray> linesOfFile(const QString& folder, const QString& pattern)
{
    const QStringList names = QDir(folder).entryList({ pattern }, QDir::Files);
    if (names.size() != 1)
        return { "<" + QByteArray::number(names.size()) + " files>" };
    QFile file(QDir(folder).filePath(names.first()));
    if (!file.open(QIODevice::ReadOnly))
        return { "<unreadable>" };
    QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The requests in `bytes`, each as its oneof's text without the envelope.
QStringList commandTexts(QByteArray bytes)
{
    QStringList texts;
    while (bytes.size() >= 4) {
        quint32 size = 0;
        for (int i = 0; i < 4; ++i)
            size |= quint32(quint8(bytes[i])) << (8 * i);
        // An incomplete request at the end is left out. The subtraction cannot wrap, as the loop
        // condition guarantees at least four bytes.
        if (quint32(bytes.size() - 4) < size)
            break;
        device::Command command;
        // The marker is added in front of the command's own text, so a broken request makes the
        // list one entry longer and the comparison fails.
        if (!command.ParseFromArray(bytes.constData() + 4, int(size)))
            texts << QStringLiteral("unparsed");
        // Each request carries a version; clearing it lets the expected texts name the request
        // alone.
        command.clear_version();
        texts << QString::fromStdString(command.ShortDebugString());
        bytes.remove(0, int(4 + size));
    }
    return texts;
}

// The link on a thread of its own, as the window runs it.
struct LinkOnThread
{
    // The link gets no parent because Qt refuses to move an object that has one to another thread.
    explicit LinkOnThread(ResponseRelay::Targets targets = {}) : link(nullptr, targets)
    {
        link.moveToThread(&thread);
        thread.start();
    }
    ~LinkOnThread()
    {
        // The link is shut down while its thread still runs; only then is the event loop told to
        // quit. The wait is needed because destroying a QThread that is still running aborts the
        // program.
        link.shutDown(QThread::currentThread());
        thread.quit();
        thread.wait();
    }
    // Declared before the link, so it is constructed first and destroyed last.
    QThread thread;
    DeviceLink link;
};

} // namespace

Q_DECLARE_METATYPE(std::function<void(DeviceLink&)>)
using LinkEnd = std::function<void(DeviceLink&, PseudoTerminal&)>;
Q_DECLARE_METATYPE(LinkEnd)

class TestDeviceLink : public QObject
{
    Q_OBJECT
private slots:
    void typedRequestsReachTheDevice_data();
    void typedRequestsReachTheDevice();
    void requestsLeaveInTheOrderMade();
    void configurationLabelsAreToldBeforeTheAnswer();
    void answersInsideTheWakeUpIntervalAreNotHeldBack();
    void traceLinesLeaveWholeAndInOrderOnceTheLinkFallsQuiet();
    void heldLinesReachTheFilesWhenTheLinkEnds_data();
    void heldLinesReachTheFilesWhenTheLinkEnds();
};

void TestDeviceLink::typedRequestsReachTheDevice_data()
{
    using Request = std::function<void(DeviceLink&)>;
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("expected");
    QTest::newRow("start run") << Request([](DeviceLink& l) { l.startRun({ 0, 1, 127 }, true, 5); })
                               << QStringLiteral("logger_start { channels: 0 channels: 1 channels: 127 passive: true }");
    QTest::newRow("stop run") << Request([](DeviceLink& l) { l.stopRun(); }) << QStringLiteral("logger_stop { }");
    QTest::newRow("one sample") << Request([](DeviceLink& l) { l.requestSample(); })
                                << QStringLiteral("logger_data { }");
    QTest::newRow("start capture") << Request([](DeviceLink& l) { l.startCapture(); })
                                   << QStringLiteral("candump_start { }");
    QTest::newRow("stop capture") << Request([](DeviceLink& l) { l.stopCapture(); })
                                  << QStringLiteral("candump_stop { }");
    // 0x18DAF110 is 417001744 in decimal, as the text format prints it. The explicit size of 3
    // keeps the zero byte in the data, which is printed in octal as \001\000\377.
    QTest::newRow("CAN FD frame") << Request([](DeviceLink& l) { l.sendCan(2, 0x18DAF110, std::string("\x01\x00\xff", 3), true, true); })
                                  << QStringLiteral("can_send_message { net_id: 2 id: 417001744 data: \"\\001\\000\\377\" extended: true fd: true }");
    QTest::newRow("virtual input") << Request([](DeviceLink& l) { l.setVirtualInput(3, -40); })
                                   << QStringLiteral("virtual_input_set { input: 3 value: -40 }");
    QTest::newRow("fault count") << Request([](DeviceLink& l) { l.requestFaultCount(); })
                                 << QStringLiteral("fault_get_fault_count { }");
    QTest::newRow("fault list") << Request([](DeviceLink& l) { l.requestFaults(); })
                                << QStringLiteral("fault_get_faults { }");
    QTest::newRow("configuration block") << Request([](DeviceLink& l) { l.requestConfiguration(6); })
                                         << QStringLiteral("read_configuration { block: 6 }");
    QTest::newRow("adaptation") << Request([](DeviceLink& l) { l.startAdaptation(); })
                                << QStringLiteral("driver_calibration_start { }");
}

void TestDeviceLink::typedRequestsReachTheDevice()
{
    QFETCH(std::function<void(DeviceLink&)>, request);
    QFETCH(QString, expected);
    // Declared before the fixture and so destroyed after it: the link is shut down while the
    // terminal still exists.
    PseudoTerminal device;
    QVERIFY(device.isValid());
    LinkOnThread fixture;
    QVERIFY(fixture.link.open(device.portInfo()));
    request(fixture.link);
    // Comparing whole lists also catches a request that is sent twice or brings another command
    // with it.
    QCOMPARE(commandTexts(device.drain(300)), QStringList { expected });
}

void TestDeviceLink::requestsLeaveInTheOrderMade()
{
    PseudoTerminal device;
    QVERIFY(device.isValid());
    LinkOnThread fixture;
    QVERIFY(fixture.link.open(device.portInfo()));
    QStringList expected;
    // Two kinds of request alternate and the input number rises, so a swap, a loss or a repeat
    // among the 100 commands changes the list.
    for (int i = 1; i <= 50; ++i) {
        fixture.link.setVirtualInput(i, i);
        fixture.link.requestFaultCount();
        expected << QStringLiteral("virtual_input_set { input: %1 value: %1 }").arg(i)
                 << QStringLiteral("fault_get_fault_count { }");
    }
    QCOMPARE(commandTexts(device.drain(500)), expected);
}

void TestDeviceLink::configurationLabelsAreToldBeforeTheAnswer()
{
    QStringList calls;
    ConfigWindow window;
    window.calls = &calls;
    LinkOnThread fixture(ResponseRelay::Targets { nullptr, &window, nullptr, nullptr, nullptr });
    QStringList told;
    QList<int> named;
    // A direct connection runs the handler on whichever thread emits. The thread check inside
    // therefore proves that the labels are told on the test's thread, while it runs the calls it
    // has taken; a queued connection would hide a wrong thread.
    connect(&fixture.link, &DeviceLink::channelLabelsChanged, this,
            [&](const QStringList& labels, const QList<int>& channels) {
                QCOMPARE(QThread::currentThread(), thread());
                told = labels;
                named = channels;
                calls << QStringLiteral("labels");
            }, Qt::DirectConnection);

    config::ConfigData data;
    config::Input* input = data.add_inputs();
    input->set_name("Oil temp");
    input->set_logger_channel(2);
    input->set_type(config::InputType(0));
    input->set_instance(3);
    // Four bytes reserved for the length word, filled in lowest byte first below. The explicit
    // size is needed because the literal starts with a zero byte.
    std::string block("\0\0\0\0", 4);
    const auto length = quint32(data.ByteSizeLong());
    for (int i = 0; i < 4; ++i)
        block[std::size_t(i)] = char((length >> (8 * i)) & 0xFF);
    block += data.SerializeAsString();
    device::Response response;
    response.mutable_read_configuration()->set_block_number(6);
    response.mutable_read_configuration()->set_payload(block);
    fixture.link.receive(response.SerializeAsString());

    // Runs what has arrived so far and reports whether both events are in. Labels and answer may
    // come in separate batches, so the calls add up over repeated tries.
    const auto takeArrived = [&] {
        for (ResponseRelay::Call& call : fixture.link.takeArrived())
            call();
        return calls.size() >= 2;
    };
    QTRY_VERIFY(takeArrived());
    QCOMPARE(calls, (QStringList { "labels", "read 6" }));
    QCOMPARE(named, QList<int> { 2 });
    // The label list has a place for every logger channel and is indexed by channel, with "x"
    // where the configuration names none. The second list holds just the channels that were named.
    QCOMPARE(told.size(), kLoggerChannelCount);
    QCOMPARE(told.at(2), QStringLiteral("Oil temp (ADC3)"));
    QCOMPARE(told.at(0), QStringLiteral("x"));
}

void TestDeviceLink::answersInsideTheWakeUpIntervalAreNotHeldBack()
{
    DataWindow window;
    LinkOnThread fixture(ResponseRelay::Targets { &window, nullptr, nullptr, nullptr, nullptr });
    // Queued, so the calls run on the test's thread when it processes events, which happens inside
    // the QTRY macros.
    connect(&fixture.link, &DeviceLink::arrived, this, [&] {
        for (ResponseRelay::Call& call : fixture.link.takeArrived())
            call();
    }, Qt::QueuedConnection);
    std::vector<unsigned int> expected;
    // The second answer follows the first well inside the interval, and
    // nothing comes after the burst to wake the window for its last calls.
    for (unsigned int number : { 1u, 2u }) {
        fixture.link.receive(dataAnswer(number));
        expected.push_back(number);
        // Waiting here before sending the next answer makes sure the first wake-up has already
        // been handled when the second answer comes in.
        QTRY_COMPARE_WITH_TIMEOUT(window.numbers, expected, 2000);
    }
    for (unsigned int number = 3; number < 300; ++number) {
        fixture.link.receive(dataAnswer(number));
        expected.push_back(number);
        // Five pauses of one millisecond, at 50 to 250, spread the burst out. Sleeping processes
        // no events, so the window takes nothing until the wait below.
        if (number % 50 == 0)
            QThread::usleep(1000);
    }
    // Equal vectors mean that all 299 answers came through once and in order.
    QTRY_COMPARE_WITH_TIMEOUT(window.numbers, expected, 2000);
}

void TestDeviceLink::traceLinesLeaveWholeAndInOrderOnceTheLinkFallsQuiet()
{
    PseudoTerminal device;
    QVERIFY(device.isValid());
    LinkOnThread fixture;
    QVERIFY(fixture.link.open(device.portInfo()));
    StdoutCapture capture;
    for (int i = 0; i < 3; ++i)
        fixture.link.requestSample();
    // Closed: the request is refused, its bytes dumped behind the line.
    fixture.link.close();
    fixture.link.requestSample();
    // Nothing more happens on the link thread: what it holds must be out.
    QTest::qWait(300);
    const QByteArray text = capture.finish();

    device::Command request;
    request.set_version(1);
    request.mutable_logger_data();
    const std::string payload = request.SerializeAsString();
    const QByteArray expected = QByteArray("<<==>>X\n<<==>>X\n<<==>>X\nFailed to send data\n")
                                + QByteArray::fromStdString(hexDump(payload.data(), payload.size()));
    QCOMPARE(text, expected);
}

void TestDeviceLink::heldLinesReachTheFilesWhenTheLinkEnds_data()
{
    QTest::addColumn<LinkEnd>("end");
    QTest::newRow("disconnected") << LinkEnd([](DeviceLink& link, PseudoTerminal&) { link.close(); });
    QTest::newRow("capture closed") << LinkEnd([](DeviceLink& link, PseudoTerminal&) { link.closeCapture(); });
    QTest::newRow("device gone") << LinkEnd([](DeviceLink& link, PseudoTerminal& device) {
        QSignalSpy lost(&link, &DeviceLink::linkLost);
        device.closeMaster();
        QVERIFY(lost.wait(3000));
    });
    QTest::newRow("link shut down")
        << LinkEnd([](DeviceLink& link, PseudoTerminal&) { link.shutDown(QThread::currentThread()); });
}

// The files are read the moment the link says it ended, a few milliseconds
// after the last answer: well inside the time its lines are held.
void TestDeviceLink::heldLinesReachTheFilesWhenTheLinkEnds()
{
    QFETCH(LinkEnd, end);
    PseudoTerminal device;
    QVERIFY(device.isValid());
    QTemporaryDir folder;
    LinkOnThread fixture;
    QVERIFY(fixture.link.open(device.portInfo()));
    fixture.link.setLogsFolder(QDir(folder.path()));
    fixture.link.setPassive(true);
    device::Response started;
    started.mutable_logger_started();
    fixture.link.receive(started.SerializeAsString());
    device::Response captureStarted;
    captureStarted.mutable_candump_start();
    fixture.link.receive(captureStarted.SerializeAsString());
    constexpr unsigned int kAnswers = 40;
    for (unsigned int number = 1; number <= kAnswers; ++number) {
        fixture.link.receive(dataAnswer(number));
        fixture.link.receive(captureAnswer(number));
    }
    // Every answer handled, nothing ended yet.
    QMetaObject::invokeMethod(&fixture.link, [] {}, Qt::BlockingQueuedConnection);
    end(fixture.link, device);

    const QList<QByteArray> dataLines = linesOfFile(folder.path(), QStringLiteral("*.log"));
    QCOMPARE(dataLines.size(), int(1 + kAnswers));
    QVERIFY(dataLines.last().startsWith(QByteArray::number(kAnswers) + ';'));
    const QList<QByteArray> captureLines = linesOfFile(folder.path(), QStringLiteral("*.candump"));
    QCOMPARE(captureLines.size(), int(kAnswers));
    QVERIFY(captureLines.last().contains("123#0102"));
}

// Creates a QCoreApplication without a GUI; queued signals and the timed waits depend on its event
// processing.
QTEST_GUILESS_MAIN(TestDeviceLink)
#include "tst_devicelink.moc"
