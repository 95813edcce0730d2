/*
 * Tests the firmware model on its own, without a port or a running clock. Calls to handle() and
 * advance() are given the time in milliseconds, so stamps, rates and durations can be compared as
 * exact numbers. handle() answers a command, and advance() delivers what has fallen due by the
 * given time; both pass their responses to the sink of an Exchange, which collects them in order.
 * Some tests clear that list after a setup step so that counts and indexes start afresh.
 */
#include "channelwaveforms.h"
#include "config.pb.h"
#include "simulatedconfiguration.h"
#include "simulatedfirmware.h"

#include <QtTest>

#include <set>

namespace {

// Gathers the responses of one or more calls. The sink captures this, so an Exchange must neither
// move nor end while a sink from it is in use.
struct Exchange {
    std::vector<device::Response> responses;
    SimulatedFirmware::ResponseSink sink()
    {
        return [this](const device::Response& response) { responses.push_back(response); };
    }
    int count(device::Response::RespCase respCase) const
    {
        return int(std::count_if(responses.begin(), responses.end(),
                                 [respCase](const device::Response& r) { return r.resp_case() == respCase; }));
    }
};

// Asks for channels 0 to channels - 1 in order, so the index of a value in the answer equals its
// channel number.
device::Command loggerStart(int channels, bool passive)
{
    device::Command command;
    command.set_version(1);
    for (int channel = 0; channel < channels; ++channel)
        command.mutable_logger_start()->add_channels(quint32(channel));
    command.mutable_logger_start()->set_passive(passive);
    return command;
}

// The setter picks the command's case by touching one of its submessages. Inside the body the
// local variable hides the function's own name.
template <typename Setter>
device::Command command(Setter set)
{
    device::Command command;
    command.set_version(1);
    set(command);
    return command;
}

// Reads four bytes, lowest first: 2C 01 00 00 gives 300. The block must have at least four bytes.
// The casts to quint8 matter where char is signed: a byte from 0x80 up would otherwise be widened
// as a negative number and set all higher bits.
quint32 lengthWord(const std::string& block)
{
    return quint32(quint8(block[0])) | quint32(quint8(block[1])) << 8 | quint32(quint8(block[2])) << 16
           | quint32(quint8(block[3])) << 24;
}

} // namespace

class TestSimulatedFirmware : public QObject
{
    Q_OBJECT
private slots:
    void configurationBlocks_data();
    void configurationBlocks();
    void loggerAnswersOneValuePerStartedChannel();
    void passiveLoggerPushesAtItsRate();
    void virtualInputShowsInItsChannel();
    void candumpRelaysBothBusesWithAllFrameKinds();
    void canSendComesBackAsRelayedFrame_data();
    void canSendComesBackAsRelayedFrame();
    void faultsAndAdaptation();
    void bootloaderOnlyKnowsReset();
};

void TestSimulatedFirmware::configurationBlocks_data()
{
    QTest::addColumn<bool>("block6Erased");
    QTest::addColumn<quint32>("block");
    QTest::addColumn<bool>("expectErased");
    QTest::newRow("block 0") << false << 0u << false;
    QTest::newRow("block 6 stored") << false << 6u << false;
    // The setting erases block 6 alone, as the next row shows for block 0. The unused block reads
    // as erased even without the setting.
    QTest::newRow("block 6 erased") << true << 6u << true;
    QTest::newRow("block 0 with block 6 erased") << true << 0u << false;
    QTest::newRow("unused block") << false << 3u << true;
}

void TestSimulatedFirmware::configurationBlocks()
{
    QFETCH(bool, block6Erased);
    QFETCH(quint32, block);
    QFETCH(bool, expectErased);
    FirmwareSettings settings;
    settings.block6Erased = block6Erased;
    SimulatedFirmware firmware(settings);
    Exchange exchange;
    firmware.handle(command([block](device::Command& c) { c.mutable_read_configuration()->set_block(block); }),
                    1000, exchange.sink());
    // An erased block is still answered, with exactly one response.
    QCOMPARE(exchange.responses.size(), std::size_t(1));
    const device::Response& response = exchange.responses.front();
    QCOMPARE(response.resp_case(), device::Response::kReadConfiguration);
    QCOMPARE(response.read_configuration().block_number(), block);
    const std::string& payload = response.read_configuration().payload();
    QVERIFY(payload.size() >= 4);
    // In an erased block the first word is a marker, not a length, so it must not be used to cut
    // out a message.
    if (expectErased) {
        QCOMPARE(lengthWord(payload), SimulatedConfiguration::kErasedLength);
        return;
    }
    const quint32 length = lengthWord(payload);
    QVERIFY2(payload.size() > 4 + length, "a stored block carries trailing bytes after its message");
    config::ConfigData data;
    QVERIFY(data.ParseFromString(payload.substr(4, length)));
    QVERIFY(data.inputs_size() > 0);

    // Inputs and outputs share one range of channel numbers, so a single set collects both.
    // insert() returns false in second for a number already there.
    std::set<int> channels;
    int named = 0;
    int notLogged = 0;
    for (const config::Input& input : data.inputs()) {
        named += input.name().empty() ? 0 : 1;
        // A negative channel means that the entry is not logged; such entries may repeat without a
        // clash.
        if (input.logger_channel() < 0)
            ++notLogged;
        else
            QVERIFY2(channels.insert(input.logger_channel()).second, "two inputs on one channel");
    }
    for (const config::Output& output : data.outputs()) {
        if (output.logger_channel() < 0)
            ++notLogged;
        else
            QVERIFY2(channels.insert(output.logger_channel()).second, "two entries on one channel");
    }
    QVERIFY(named > 0);
    QVERIFY(notLogged > 0);
    // The set is sorted, so its last element is the highest channel in use.
    QVERIFY(*channels.rbegin() < ChannelWaveforms::kLoggerChannelCount);
    if (block == 0) {
        QVERIFY(data.outputs_size() > 0);
        QCOMPARE(data.inputs(0).name(), std::string("Engine speed"));
        QCOMPARE(data.inputs(0).logger_channel(), int(ChannelWaveforms::EngineSpeed));
    }
}

void TestSimulatedFirmware::loggerAnswersOneValuePerStartedChannel()
{
    SimulatedFirmware firmware;
    Exchange exchange;
    firmware.handle(loggerStart(32, false), 5000, exchange.sink());
    QCOMPARE(exchange.responses.size(), std::size_t(1));
    QCOMPARE(exchange.responses[0].resp_case(), device::Response::kLoggerStarted);

    const auto dataRequest = command([](device::Command& c) { c.mutable_logger_data(); });
    firmware.handle(dataRequest, 5010, exchange.sink());
    firmware.handle(dataRequest, 5020, exchange.sink());
    firmware.advance(6000, exchange.sink()); // an active run pushes nothing
    QCOMPARE(exchange.responses.size(), std::size_t(3));
    // These refer into the response list and may become invalid when a later answer makes it grow,
    // so the checks on them come before the stop command.
    const auto& first = exchange.responses[1].logger_data();
    const auto& second = exchange.responses[2].logger_data();
    QCOMPARE(first.values_size(), 32);
    QCOMPARE(second.values_size(), 32);
    QCOMPARE(second.number(), first.number() + 1);
    QCOMPARE(first.timestamp(), 5010u);
    QCOMPARE(second.timestamp(), 5020u);
    QVERIFY2(first.values(ChannelWaveforms::EngineSpeed) >= 700
                 && first.values(ChannelWaveforms::EngineSpeed) <= 6500,
             "engine speed in rpm");
    QVERIFY(first.values(ChannelWaveforms::Gear) >= 1 && first.values(ChannelWaveforms::Gear) <= 6);

    firmware.handle(command([](device::Command& c) { c.mutable_logger_stop(); }), 5030, exchange.sink());
    QCOMPARE(exchange.responses.back().resp_case(), device::Response::kLoggerStopped);

    // 128 channels, beyond the wired ones: still one value each.
    FirmwareSettings narrow;
    // Channel 127 lies beyond the 16 of this firmware and reads as 0, yet it still takes its place
    // in the answer.
    narrow.channelCount = 16;
    SimulatedFirmware small(narrow);
    Exchange wide;
    small.handle(loggerStart(128, false), 1, wide.sink());
    small.handle(dataRequest, 2, wide.sink());
    QCOMPARE(wide.responses.back().logger_data().values_size(), 128);
    QCOMPARE(wide.responses.back().logger_data().values(127), 0);

    // An absurd channel list is cut to what the firmware's table holds.
    small.handle(loggerStart(100000, false), 3, wide.sink());
    small.handle(dataRequest, 4, wide.sink());
    QCOMPARE(wide.responses.back().logger_data().values_size(), SimulatedFirmware::kMaxStartedChannels);
}

void TestSimulatedFirmware::passiveLoggerPushesAtItsRate()
{
    FirmwareSettings settings;
    settings.pushRateHz = 1000;
    SimulatedFirmware firmware(settings);
    Exchange exchange;
    firmware.handle(loggerStart(128, true), 10000, exchange.sink());
    // Drops the start answer, so that the index in the list equals the running number of the
    // sample, which starts at 0.
    exchange.responses.clear();
    for (quint32 now = 10000; now <= 10100; now += 5)
        firmware.advance(now, exchange.sink());
    // At 1000 Hz one sample is due each millisecond from 10000 to 10100, both included, which
    // makes 101. The calls come every 5 ms, so one call delivers several samples.
    QCOMPARE(exchange.count(device::Response::kLoggerData), 101);
    quint32 previousTimestamp = 0;
    for (std::size_t i = 0; i < exchange.responses.size(); ++i) {
        const auto& data = exchange.responses[i].logger_data();
        QCOMPARE(data.number(), quint32(i));
        QCOMPARE(data.values_size(), 128);
        // Each sample is stamped with its own due time; with the time of the call, the samples of
        // one call would share a stamp.
        QVERIFY(i == 0 || data.timestamp() == previousTimestamp + 1);
        previousTimestamp = data.timestamp();
    }
    // A long stall is not made up for in one burst.
    exchange.responses.clear();
    // 9900 ms have passed since the last call, which would make 9900 samples. The limit allows one
    // per millisecond of kMaxCatchUpMs, with both ends counted.
    firmware.advance(20000, exchange.sink());
    QVERIFY(exchange.responses.size() <= SimulatedFirmware::kMaxCatchUpMs + 1);
}

void TestSimulatedFirmware::virtualInputShowsInItsChannel()
{
    SimulatedFirmware firmware;
    Exchange exchange;
    // 64 channels reach far enough to include those of virtual inputs 3 and 4, which are read
    // below.
    firmware.handle(loggerStart(64, false), 100, exchange.sink());
    firmware.handle(command([](device::Command& c) {
                        c.mutable_virtual_input_set()->set_input(3);
                        c.mutable_virtual_input_set()->set_value(512);
                    }),
                    110, exchange.sink());
    firmware.handle(command([](device::Command& c) {
                        c.mutable_virtual_input_set()->set_input(12); // no such input
                        c.mutable_virtual_input_set()->set_value(99);
                    }),
                    111, exchange.sink());
    QCOMPARE(exchange.responses.size(), std::size_t(1)); // setting a value has no answer
    firmware.handle(command([](device::Command& c) { c.mutable_logger_data(); }), 120, exchange.sink());
    const auto& values = exchange.responses.back().logger_data().values();
    QCOMPARE(values.Get(ChannelWaveforms::FirstVirtualInput + 3), 512);
    // Input 4 was not set, so neither its neighbour's 512 nor the 99 for the missing input may
    // land there.
    QCOMPARE(values.Get(ChannelWaveforms::FirstVirtualInput + 4), 0);

    // The channel is the one block 0 names after that virtual input.
    const config::ConfigData data = SimulatedConfiguration::mainConfiguration();
    const auto entry = std::find_if(data.inputs().begin(), data.inputs().end(),
                                    [](const config::Input& input) { return input.name() == "Virtual input 3"; });
    QVERIFY(entry != data.inputs().end());
    QCOMPARE(entry->logger_channel(), ChannelWaveforms::FirstVirtualInput + 3);
}

void TestSimulatedFirmware::candumpRelaysBothBusesWithAllFrameKinds()
{
    FirmwareSettings settings;
    settings.canFramesPerSecond = 8000;
    SimulatedFirmware firmware(settings);
    Exchange exchange;
    firmware.handle(command([](device::Command& c) { c.mutable_candump_start(); }), 1000, exchange.sink());
    QCOMPARE(exchange.responses.at(0).resp_case(), device::Response::kCandumpStart);
    exchange.responses.clear();
    // 8000 per second is 8 per millisecond, so 100 ms bring about 800 frames on each bus. The
    // limit of 780 leaves some room at the edges.
    for (quint32 now = 1000; now <= 1100; now += 5)
        firmware.advance(now, exchange.sink());
    // 8000 a second on each bus for about 100 ms.
    QVERIFY(exchange.count(device::Response::kCandumpFrame) >= 2 * 780);

    std::set<quint32> buses;
    bool standard = false, extended = false, fdWithSwitch = false, fdWithoutSwitch = false;
    // Grouped by bus and id, since the same id on another bus is a different message; each list
    // keeps the order of arrival.
    std::map<std::pair<quint32, quint32>, std::vector<std::string>> payloads;
    quint32 lastTime = 0;
    for (const device::Response& response : exchange.responses) {
        const auto& frame = response.candump_frame();
        buses.insert(frame.bus());
        // A standard id has 11 bits, up to 0x7FF, and an extended one 29 bits, up to 0x1FFFFFFF.
        // An extended frame counts here only if its id would not fit the standard form.
        standard |= !frame.extended() && frame.id() <= 0x7FF;
        extended |= frame.extended() && frame.id() > 0x7FF && frame.id() <= 0x1FFFFFFF;
        fdWithSwitch |= frame.fd() && frame.brs();
        fdWithoutSwitch |= frame.fd() && !frame.brs();
        // Classic CAN carries at most 8 data bytes, CAN FD at most 64.
        QVERIFY(frame.data().size() <= (frame.fd() ? 64u : 8u));
        QVERIFY(frame.time() >= lastTime);
        lastTime = frame.time();
        payloads[{frame.bus(), frame.id()}].push_back(frame.data());
    }
    QCOMPARE(buses, (std::set<quint32>{1, 2}));
    QVERIFY(standard && extended && fdWithSwitch && fdWithoutSwitch);

    // Bytes change at different rates: in a busy message some byte moves
    // between every two frames and some byte never moves.
    const std::vector<std::string>& busy = payloads[{1u, 0x0C9u}];
    // An id that did not come would give an empty list, so this check has to stand before the use
    // of size() - 1.
    QVERIFY(busy.size() > 50);
    // Counts for each byte position how often it differs from the frame before. With n frames
    // there are n - 1 steps: a byte that moves each time reaches n - 1, a constant one stays at 0.
    // The frames of this id must have at least 8 bytes.
    std::vector<int> changes(8, 0);
    for (std::size_t i = 1; i < busy.size(); ++i)
        for (std::size_t j = 0; j < 8; ++j)
            changes[j] += busy[i][j] != busy[i - 1][j] ? 1 : 0;
    QVERIFY(*std::max_element(changes.begin(), changes.end()) == int(busy.size() - 1));
    QVERIFY(*std::min_element(changes.begin(), changes.end()) == 0);

    firmware.handle(command([](device::Command& c) { c.mutable_candump_stop(); }), 1100, exchange.sink());
    QCOMPARE(exchange.responses.back().resp_case(), device::Response::kCandumpStop);
    exchange.responses.clear();
    // Another 100 ms would bring hundreds of frames if the dump were still running.
    firmware.advance(1200, exchange.sink());
    QVERIFY(exchange.responses.empty());
}

void TestSimulatedFirmware::canSendComesBackAsRelayedFrame_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<bool>("relayed");
    QTest::addColumn<QByteArray>("relayedData");
    QTest::newRow("classic standard") << 1 << 0x123u << QByteArray("\x11\x22\x33", 3) << false << false << true
                                      << QByteArray("\x11\x22\x33", 3);
    QTest::newRow("extended empty") << 2 << 0x18FEF100u << QByteArray() << true << false << true << QByteArray();
    // Above 8 bytes CAN FD allows only certain lengths, the next being 12, so 9 bytes are filled
    // up with three zeros.
    QTest::newRow("FD padded to its length") << 1 << 0x7FFu << QByteArray(9, '\x05') << false << true << true
                                             << QByteArray(9, '\x05') + QByteArray(3, '\0');
    // Nine bytes are refused in a classic frame, though the FD row above accepts them.
    QTest::newRow("classic too long") << 1 << 0x100u << QByteArray(9, '\x01') << false << false << false
                                      << QByteArray();
    // 0x1234 is above 0x7FF and the extended flag is not set, so the frame is not relayed.
    QTest::newRow("standard id too wide") << 1 << 0x1234u << QByteArray(1, '\x01') << false << false << false
                                          << QByteArray();
}

void TestSimulatedFirmware::canSendComesBackAsRelayedFrame()
{
    QFETCH(int, bus);
    QFETCH(quint32, id);
    QFETCH(QByteArray, data);
    QFETCH(bool, extended);
    QFETCH(bool, fd);
    QFETCH(bool, relayed);
    QFETCH(QByteArray, relayedData);
    SimulatedFirmware firmware;
    Exchange exchange;
    firmware.handle(command([&](device::Command& c) {
                        auto* send = c.mutable_can_send_message();
                        send->set_net_id(bus);
                        send->set_id(id);
                        send->set_data(data.toStdString());
                        send->set_extended(extended);
                        send->set_fd(fd);
                    }),
                    4242, exchange.sink());
    // A refused frame gives no response at all, not even an error.
    QCOMPARE(exchange.responses.size(), std::size_t(relayed ? 1 : 0));
    if (!relayed)
        return;
    const auto& frame = exchange.responses[0].candump_frame();
    QCOMPARE(exchange.responses[0].resp_case(), device::Response::kCandumpFrame);
    QCOMPARE(frame.bus(), quint32(bus));
    QCOMPARE(frame.id(), id);
    QCOMPARE(frame.time(), 4242u);
    QCOMPARE(frame.extended(), extended);
    QCOMPARE(frame.fd(), fd);
    QCOMPARE(QByteArray::fromStdString(frame.data()), relayedData);
}

void TestSimulatedFirmware::faultsAndAdaptation()
{
    SimulatedFirmware firmware;
    Exchange exchange;
    firmware.handle(command([](device::Command& c) { c.mutable_fault_get_fault_count(); }), 1, exchange.sink());
    firmware.handle(command([](device::Command& c) { c.mutable_fault_get_faults(); }), 2, exchange.sink());
    QCOMPARE(exchange.responses.size(), std::size_t(2));
    const auto& count = exchange.responses[0].fault_get_fault_count();
    const auto& faults = exchange.responses[1].fault_get_faults().faults();
    // The two requests must agree on the total, and the active faults must be a real part of it,
    // neither none nor all.
    QCOMPARE(count.total(), faults.size());
    QVERIFY(count.active() > 0 && count.active() < count.total());
    QVERIFY(std::any_of(faults.begin(), faults.end(), [](const device::FaultItem& f) { return f.type() == 1; }));
    QVERIFY(std::any_of(faults.begin(), faults.end(), [](const device::FaultItem& f) { return f.type() != 1; }));

    exchange.responses.clear();
    firmware.handle(command([](device::Command& c) { c.mutable_driver_calibration_start(); }), 10000,
                    exchange.sink());
    // The start brings two answers in one call: the confirmation, then a first status of 1, which
    // stands while the run lasts.
    QCOMPARE(exchange.responses.at(0).resp_case(), device::Response::kDriverCalibrationStart);
    QCOMPARE(exchange.responses.at(1).driver_calibration_status().status(), 1);
    exchange.responses.clear();
    // Goes 100 ms past the end of the adaptation so that the final status falls within the loop.
    for (quint32 now = 10000; now <= 10000 + SimulatedFirmware::kAdaptationMs + 100; now += 50)
        firmware.advance(now, exchange.sink());
    QVERIFY(exchange.responses.size() >= 2);
    // Each response but the last must have status 1; one of another case would read as 0 and fail.
    // Writing i + 1 < size() avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < exchange.responses.size(); ++i)
        QCOMPARE(exchange.responses[i].driver_calibration_status().status(), 1);
    // The case is checked as well, since a response of another case would also read as status 0.
    QCOMPARE(exchange.responses.back().resp_case(), device::Response::kDriverCalibrationStatus);
    QCOMPARE(exchange.responses.back().driver_calibration_status().status(), 0);
    exchange.responses.clear();
    firmware.handle(command([](device::Command& c) { c.mutable_driver_calibration_status(); }), 20000,
                    exchange.sink());
    QCOMPARE(exchange.responses.at(0).driver_calibration_status().status(), 0);
}

void TestSimulatedFirmware::bootloaderOnlyKnowsReset()
{
    SimulatedFirmware firmware;
    Exchange exchange;
    // handle() returns the re-enumeration as a request to its caller, which here carries it out
    // with setBootloader().
    QCOMPARE(firmware.handle(command([](device::Command& c) { c.mutable_reset_to_bootloader(); }), 1,
                             exchange.sink()),
             SimulatedFirmware::UsbRequest::ReenumerateAsBootloader);
    firmware.setBootloader(true);
    QCOMPARE(firmware.handle(command([](device::Command& c) { c.mutable_read_configuration(); }), 2,
                             exchange.sink()),
             SimulatedFirmware::UsbRequest::None);
    QVERIFY(exchange.responses.empty());
    QCOMPARE(firmware.handle(command([](device::Command& c) { c.mutable_reset(); }), 3, exchange.sink()),
             SimulatedFirmware::UsbRequest::ReenumerateAsApplication);
}

// No application object or event loop is needed, because the time is passed in as a number.
QTEST_APPLESS_MAIN(TestSimulatedFirmware)
#include "tst_simulatedfirmware.moc"
