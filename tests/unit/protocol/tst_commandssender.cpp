/*
 * Sends requests through a ComPort opened on a pseudo terminal and compares the bytes that come
 * out at the far end with protobuf commands built by hand. The data table supplies a call, a
 * request number and an expected envelope; sendAndRead() makes the call and collects the output,
 * and payloadsOf() strips the length prefixes before the messages are parsed. Two further tests
 * cover what a single request can't show: the order of consecutive frames, and a send on a port
 * that was never opened.
 */
#include "commandssender.h"
#include "comport.h"
#include "pseudoterminal.h"

#include "device.pb.h"

#include <google/protobuf/util/message_differencer.h>

#include <QtTest>

#include <functional>
#include <numeric>

using SendCall = std::function<void(CommandsSender&)>;
// Test columns are stored as QVariant, which needs a declared meta type. The declaration has to
// stand at global scope, before the first addColumn() or QFETCH that uses SendCall.
Q_DECLARE_METATYPE(SendCall)

namespace {

// The expected envelope: version 1 and one request filled by `fill`.
QByteArray expected(const std::function<void(device::Command&)>& fill)
{
    // The version is set before `fill` runs, so the rows only have to name their request and its
    // fields.
    device::Command command;
    command.set_version(1);
    fill(command);
    // The serialized form may contain zero bytes; fromStdString() goes by the length, so none of
    // it is cut off.
    return QByteArray::fromStdString(command.SerializeAsString());
}

// Cuts the frames written so far into their payloads.
QList<QByteArray> payloadsOf(QByteArray bytes)
{
    // `bytes` is the function's own copy and is consumed from the front. The caller's buffer stays
    // whole, so sendAndRead() can pass the same growing buffer again on its next pass.
    QList<QByteArray> payloads;
    // Fewer than four bytes can't hold a length prefix, so empty input gives an empty list.
    while (bytes.size() >= 4) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
        // The prefix is little-endian: 2c 01 00 00 gives 0x2c + (1 << 8) = 300. Reading through
        // uchar keeps bytes from 0x80 up from being sign-extended, and the top byte is widened to
        // quint32 so that its shift doesn't run into the sign bit of an int.
        const int length = int(p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24);
        // A frame that hasn't fully arrived isn't reported. With a length of 5 the buffer must
        // hold 9 bytes; at 8 the loop stops and returns the frames before it.
        if (bytes.size() < 4 + length)
            break;
        payloads.append(bytes.mid(4, length));
        // Prefix and payload go together. An empty payload still removes four bytes, so the loop
        // moves on.
        bytes.remove(0, 4 + length);
    }
    return payloads;
}

} // namespace

// Qt Test finds the private slots through the meta object and pairs everyOperation_data() with
// everyOperation() by name, so the two must be renamed together.
class TestCommandsSender : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyOperation_data();
    void everyOperation();
    void backToBackFramesInCallOrder();
    void closedPortDropsRequest();

private:
    // `frames` is how many complete frames to wait for, not a limit on what is returned: surplus
    // bytes come back too.
    QByteArray sendAndRead(const SendCall& call, int frames = 1);
};

void TestCommandsSender::initTestCase()
{
    // initTestCase() runs once before the other slots, so the type is registered by the time a
    // column of it is added.
    qRegisterMetaType<SendCall>();
}

// Makes one call on a fresh port and returns the raw bytes written, prefixes included. The
// terminal is declared before the port and the port before the sender, so they are torn down in
// reverse and the sender never outlives the port it refers to. If the port can't be opened the
// result is empty, which the callers see as a wrong payload count.
QByteArray TestCommandsSender::sendAndRead(const SendCall& call, int frames)
{
    PseudoTerminal pty;
    ComPort port;
    if (!port.open(pty.portInfo()))
        return {};
    CommandsSender sender(port);
    // Takes what sending prints to stdout, so that it doesn't mix with the test report.
    StdoutCapture quiet;
    call(sender);
    QByteArray written;
    // A frame may come in pieces, so the whole buffer is cut again after each read until enough
    // frames are complete. The limit of 200 reads lets a missing frame end in a failed comparison
    // instead of an endless loop.
    for (int i = 0; i < 200 && payloadsOf(written).size() < frames; ++i)
        written += pty.readFromSlave(1, 10);
    // Picks up anything written after the expected frames. Without it a request sent twice could
    // pass as one.
    written += pty.drain(20);
    return written;
}

// `reqCase` is written as a plain number because protobuf gives a oneof case the number of its
// field. Both sides of the comparison use the same generated class, so a renumbered field would go
// unnoticed in `command` alone; the literal catches it.
void TestCommandsSender::everyOperation_data()
{
    QTest::addColumn<SendCall>("call");
    QTest::addColumn<int>("reqCase");
    QTest::addColumn<QByteArray>("command");

    using C = device::Command;
    // The length is given because the constructor would otherwise stop at the leading zero byte
    // and yield an empty string. The bytes 0xfe and 0xff aren't valid UTF-8, so a detour through
    // text would show as well.
    const std::string binary("\x00\x01\xfe\xff", 4);
    std::vector<unsigned int> channels(32);
    // Fills the 32 entries with 0, 1, 2 up to 31.
    std::iota(channels.begin(), channels.end(), 0u);

    // This request has no fields to set. Calling the mutable accessor is enough to select it in
    // the oneof, and the other rows without arguments rely on the same effect.
    QTest::newRow("sendResetToBootloader") << SendCall([](CommandsSender& s) { s.sendResetToBootloader(); }) << 2
                                           << expected([](C& c) { c.mutable_reset_to_bootloader(); });
    QTest::newRow("sendRsaPublicKey") << SendCall([=](CommandsSender& s) { s.sendRsaPublicKey(binary); }) << 3
                                      << expected([=](C& c) { c.mutable_rsa_public_key()->set_key(binary); });
    QTest::newRow("sendAesKey") << SendCall([=](CommandsSender& s) { s.sendAesKey(binary); }) << 5
                                << expected([=](C& c) { c.mutable_aes_key()->set_key(binary); });
    QTest::newRow("sendCommand") << SendCall([=](CommandsSender& s) { s.sendCommand(binary); }) << 6
                                 << expected([=](C& c) { c.mutable_command_data()->set_data(binary); });
    // The value has its top bit set, so it fits an unsigned 32-bit field but not a signed one.
    QTest::newRow("sendPing") << SendCall([](CommandsSender& s) { s.sendPing(0xDEADBEEF); }) << 7
                              << expected([](C& c) { c.mutable_ping()->set_value(0xDEADBEEF); });
    QTest::newRow("sendModuleKeyPublicKeyRequest")
        << SendCall([](CommandsSender& s) { s.sendModuleKeyPublicKeyRequest(); }) << 8
        << expected([](C& c) { c.mutable_module_public_key(); });
    QTest::newRow("sendReset") << SendCall([](CommandsSender& s) { s.sendReset(); }) << 9
                               << expected([](C& c) { c.mutable_reset(); });
    QTest::newRow("sendKeyExchange") << SendCall([=](CommandsSender& s) { s.sendKeyExchange(binary); }) << 10
                                     << expected([=](C& c) { c.mutable_key_exchange()->set_data(binary); });
    QTest::newRow("sendCandumpStart") << SendCall([](CommandsSender& s) { s.sendCandumpStart(); }) << 15
                                      << expected([](C& c) { c.mutable_candump_start(); });
    QTest::newRow("sendCandumpStop") << SendCall([](CommandsSender& s) { s.sendCandumpStop(); }) << 16
                                     << expected([](C& c) { c.mutable_candump_stop(); });
    // Both bit rates differ, so an exchange of the two arguments would fail the comparison.
    QTest::newRow("sendCanSetupBaudrate")
        << SendCall([](CommandsSender& s) { s.sendCanSetupBaudrate(2, 500000, true, 2000000); }) << 20
        << expected([](C& c) {
               auto* r = c.mutable_can_setup_baudrate();
               r->set_net_id(2);
               r->set_bitrate(500000);
               r->set_fd(true);
               r->set_data_bitrate(2000000);
           });
    // A negative net id has to arrive with its sign.
    QTest::newRow("sendCanSetupTermination")
        << SendCall([](CommandsSender& s) { s.sendCanSetupTermination(-1, true); }) << 21
        << expected([](C& c) {
               c.mutable_can_setup_termination()->set_net_id(-1);
               c.mutable_can_setup_termination()->set_enabled(true);
           });
    // 0x18DAF110 is above 0x7FF, the largest 11-bit CAN identifier, hence `extended`. The two
    // flags have opposite values, so swapping them would be noticed.
    QTest::newRow("sendCanSendMessage")
        << SendCall([=](CommandsSender& s) { s.sendCanSendMessage(1, 0x18DAF110, binary, true, false); }) << 30
        << expected([=](C& c) {
               auto* r = c.mutable_can_send_message();
               r->set_net_id(1);
               r->set_id(0x18DAF110);
               r->set_data(binary);
               r->set_extended(true);
               r->set_fd(false);
           });
    QTest::newRow("sendGetIds") << SendCall([](CommandsSender& s) { s.sendGetIds(); }) << 50
                                << expected([](C& c) { c.mutable_get_device_id(); });
    QTest::newRow("sendGetFirmwareId") << SendCall([](CommandsSender& s) { s.sendGetFirmwareId(); }) << 51
                                       << expected([](C& c) { c.mutable_get_firmware_id(); });
    QTest::newRow("sendLoggerStart 0..31 active")
        << SendCall([=](CommandsSender& s) { s.sendLoggerStart(channels, false); }) << 100
        << expected([=](C& c) {
               for (unsigned int channel : channels)
                   c.mutable_logger_start()->add_channels(channel);
               c.mutable_logger_start()->set_passive(false);
           });
    // The channels must go out in the order given, neither sorted nor completed to a range. The
    // comparison in everyOperation() respects the order of repeated fields, so 3, 7, 127 would
    // fail.
    QTest::newRow("sendLoggerStart passive, unordered")
        << SendCall([](CommandsSender& s) { s.sendLoggerStart({ 7, 3, 127 }, true); }) << 100
        << expected([](C& c) {
               c.mutable_logger_start()->add_channels(7);
               c.mutable_logger_start()->add_channels(3);
               c.mutable_logger_start()->add_channels(127);
               c.mutable_logger_start()->set_passive(true);
           });
    QTest::newRow("sendLoggerStop") << SendCall([](CommandsSender& s) { s.sendLoggerStop(); }) << 101
                                    << expected([](C& c) { c.mutable_logger_stop(); });
    QTest::newRow("sendLoggerDataRequest") << SendCall([](CommandsSender& s) { s.sendLoggerDataRequest(); }) << 102
                                           << expected([](C& c) { c.mutable_logger_data(); });
    QTest::newRow("sendVirtualInputValue") << SendCall([](CommandsSender& s) { s.sendVirtualInputValue(11, -250); })
                                           << 111 << expected([](C& c) {
                                                  c.mutable_virtual_input_set()->set_input(11);
                                                  c.mutable_virtual_input_set()->set_value(-250);
                                              });
    QTest::newRow("sendPidTunerStartReq") << SendCall([](CommandsSender& s) { s.sendPidTunerStartReq(); }) << 120
                                          << expected([](C& c) { c.mutable_pid_tuner_start(); });
    // Six different numbers, two of them negative: any exchange of arguments or lost sign changes
    // the message.
    QTest::newRow("sendPidTunerSetPidReq")
        << SendCall([](CommandsSender& s) { s.sendPidTunerSetPidReq(4, 10, -20, 30, -1000, 1000); }) << 121
        << expected([](C& c) {
               auto* r = c.mutable_pid_tuner_set_pid();
               r->set_pid(4);
               r->set_p(10);
               r->set_i(-20);
               r->set_d(30);
               r->set_min(-1000);
               r->set_max(1000);
           });
    QTest::newRow("sendPidTunerGetPidReq") << SendCall([](CommandsSender& s) { s.sendPidTunerGetPidReq(5); }) << 122
                                           << expected([](C& c) { c.mutable_pid_tuner_get_pid()->set_pid(5); });
    QTest::newRow("sendPidTunerResetReq") << SendCall([](CommandsSender& s) { s.sendPidTunerResetReq(6); }) << 123
                                          << expected([](C& c) { c.mutable_pid_tuner_reset()->set_pid(6); });
    QTest::newRow("sendMapTunerStartReq") << SendCall([](CommandsSender& s) { s.sendMapTunerStartReq(); }) << 130
                                          << expected([](C& c) { c.mutable_map_tuner_start(); });
    QTest::newRow("sendMapTunerGetMapDetails")
        << SendCall([](CommandsSender& s) { s.sendMapTunerGetMapDetails(3); }) << 131
        << expected([](C& c) { c.mutable_map_tuner_get_map_details()->set_map(3); });
    // Only the value 1 is expected on the wire as 1. The casts of 2 and -1 check that other values
    // are sent as 0, not passed through.
    for (int axis : { 0, 1, 2, -1 }) {
        const unsigned int sent = axis == 1 ? 1u : 0u;
        // The axis is part of the row name to keep the names distinct. The lambdas take `axis` and
        // `sent` by value, since they run long after this loop has ended.
        QTest::addRow("sendMapTunerSetMapLabel axis %d", axis)
            << SendCall([=](CommandsSender& s) {
                   s.sendMapTunerSetMapLabel(3, static_cast<CommandsSender::MapAxis>(axis), 9, -77);
               })
            << 132 << expected([=](C& c) {
                   auto* r = c.mutable_map_tuner_set_map_label();
                   r->set_map(3);
                   r->set_axis(sent);
                   r->set_index(9);
                   r->set_value(-77);
               });
        QTest::addRow("sendMapTunerGetMapLabel axis %d", axis)
            << SendCall([=](CommandsSender& s) {
                   s.sendMapTunerGetMapLabel(3, static_cast<CommandsSender::MapAxis>(axis), 9);
               })
            << 133 << expected([=](C& c) {
                   auto* r = c.mutable_map_tuner_get_map_label();
                   r->set_map(3);
                   r->set_axis(sent);
                   r->set_index(9);
               });
    }
    // Map, x, y and value all differ, so a swapped coordinate shows.
    QTest::newRow("sendMapTunerSetMapValue")
        << SendCall([](CommandsSender& s) { s.sendMapTunerSetMapValue(2, 4, 5, -6); }) << 134
        << expected([](C& c) {
               auto* r = c.mutable_map_tuner_set_map_value();
               r->set_map(2);
               r->set_x(4);
               r->set_y(5);
               r->set_value(-6);
           });
    QTest::newRow("sendMapTunerGetMapValue")
        << SendCall([](CommandsSender& s) { s.sendMapTunerGetMapValue(2, 4, 5); }) << 135
        << expected([](C& c) {
               auto* r = c.mutable_map_tuner_get_map_value();
               r->set_map(2);
               r->set_x(4);
               r->set_y(5);
           });
    QTest::newRow("sendMapTunerGetMap") << SendCall([](CommandsSender& s) { s.sendMapTunerGetMap(8); }) << 136
                                        << expected([](C& c) { c.mutable_map_tuner_get_map()->set_map(8); });
    QTest::newRow("sendMapTunerGetLastGetValue")
        << SendCall([](CommandsSender& s) { s.sendMapTunerGetLastGetValue(8); }) << 137
        << expected([](C& c) { c.mutable_map_tuner_get_last_get_value()->set_map(8); });
    QTest::newRow("sendConfigWriteReq") << SendCall([=](CommandsSender& s) { s.sendConfigWriteReq(6, binary); })
                                        << 150 << expected([=](C& c) {
                                               c.mutable_write_configuration()->set_block(6);
                                               c.mutable_write_configuration()->set_data(binary);
                                           });
    // Block 0 is the default value of a number field. The request must still be selected, so case
    // 151 is expected here just as it is for block 6.
    QTest::newRow("sendConfigReadReq 0") << SendCall([](CommandsSender& s) { s.sendConfigReadReq(0); }) << 151
                                         << expected([](C& c) { c.mutable_read_configuration()->set_block(0); });
    QTest::newRow("sendConfigReadReq 6") << SendCall([](CommandsSender& s) { s.sendConfigReadReq(6); }) << 151
                                         << expected([](C& c) { c.mutable_read_configuration()->set_block(6); });
    QTest::newRow("sendConfigEraseReq") << SendCall([](CommandsSender& s) { s.sendConfigEraseReq(1); }) << 152
                                        << expected([](C& c) { c.mutable_erase_configuration()->set_block(1); });
    QTest::newRow("sendCalibrationWriteReq")
        << SendCall([=](CommandsSender& s) { s.sendCalibrationWriteReq(binary); }) << 155
        << expected([=](C& c) { c.mutable_write_calibration()->set_data(binary); });
    // The sender says adaptation where the message says driver calibration; this row and the next
    // tie the two names together.
    QTest::newRow("sendAdaptationStart") << SendCall([](CommandsSender& s) { s.sendAdaptationStart(); }) << 160
                                         << expected([](C& c) { c.mutable_driver_calibration_start(); });
    QTest::newRow("sendAdaptationStatus") << SendCall([](CommandsSender& s) { s.sendAdaptationStatus(); }) << 161
                                          << expected([](C& c) { c.mutable_driver_calibration_status(); });
    QTest::newRow("sendFaultGetFaultCountReq")
        << SendCall([](CommandsSender& s) { s.sendFaultGetFaultCountReq(); }) << 170
        << expected([](C& c) { c.mutable_fault_get_fault_count(); });
    QTest::newRow("sendFaultGetFaultsReq") << SendCall([](CommandsSender& s) { s.sendFaultGetFaultsReq(); }) << 171
                                           << expected([](C& c) { c.mutable_fault_get_faults(); });
    QTest::newRow("sendFaultCleanFaultsReq") << SendCall([](CommandsSender& s) { s.sendFaultCleanFaultsReq(); })
                                             << 172 << expected([](C& c) { c.mutable_fault_clean_faults(); });
    QTest::newRow("sendScopeDataRequest") << SendCall([](CommandsSender& s) { s.sendScopeDataRequest(-3); }) << 220
                                          << expected([](C& c) { c.mutable_scope_data()->set_number(-3); });
}

// Runs once per row: send, cut, parse, compare. The QFETCH names and types must match the columns
// added in everyOperation_data().
void TestCommandsSender::everyOperation()
{
    QFETCH(SendCall, call);
    QFETCH(int, reqCase);
    QFETCH(QByteArray, command);

    const QList<QByteArray> payloads = payloadsOf(sendAndRead(call));
    // QCOMPARE leaves the function on failure, so first() below is not reached with an empty list.
    QCOMPARE(payloads.size(), 1);

    device::Command sent;
    QVERIFY(sent.ParseFromString(payloads.first().toStdString()));
    // Checked ahead of the full comparison, so that a wrong request type is reported as two plain
    // numbers.
    QCOMPARE(int(sent.req_case()), reqCase);
    QCOMPARE(sent.version(), 1u);
    device::Command want;
    // The expected bytes are parsed back and compared as a message, because protobuf doesn't
    // promise one canonical serialization of equal messages.
    QVERIFY(want.ParseFromString(command.toStdString()));
    QVERIFY2(google::protobuf::util::MessageDifferencer::Equals(sent, want),
             (sent.ShortDebugString() + " != " + want.ShortDebugString()).c_str());
}

void TestCommandsSender::backToBackFramesInCallOrder()
{
    // The second argument makes sendAndRead() wait for both frames; with the default it could stop
    // after the first.
    const QList<QByteArray> payloads = payloadsOf(sendAndRead(
        [](CommandsSender& s) {
            s.sendConfigReadReq(0);
            s.sendConfigReadReq(6);
        },
        2));
    QCOMPARE(payloads.size(), 2);
    device::Command first;
    device::Command second;
    QVERIFY(first.ParseFromString(payloads.at(0).toStdString()));
    QVERIFY(second.ParseFromString(payloads.at(1).toStdString()));
    // Block 0 was requested first and block 6 second, so a reordering or a merged frame fails
    // here.
    QCOMPARE(first.read_configuration().block(), 0u);
    QCOMPARE(second.read_configuration().block(), 6u);
}

// The port is never opened, so the request must be dropped with a message, without a crash.
void TestCommandsSender::closedPortDropsRequest()
{
    ComPort port;
    CommandsSender sender(port);
    StdoutCapture capture;
    sender.sendPing(1);
    // Only the first line is compared, as a dump of the serialized request follows it.
    QVERIFY(capture.finish().startsWith("Failed to send data\n"));
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCommandsSender)
#include "tst_commandssender.moc"
