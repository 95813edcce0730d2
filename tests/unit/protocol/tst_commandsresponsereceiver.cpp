/*
 * Checks that a serialized device::Response handed to CommandsResponseReceiver ends in the
 * expected interface call, with the expected arguments and trace on standard output. A Recorder
 * stands behind the nine interface pointers and turns a call into text such as
 * "pidTunerStart(-1)", so a table row can state its expectation as plain strings. dispatch_data()
 * builds the rows, mostly through response(), and dispatch() decodes each one with a fresh
 * receiver while StdoutCapture holds descriptor 1. Two further tests cover null interfaces and the
 * exchange of the data logger interface between answers.
 */
#include "commandsresponsereceiver.h"
#include "pseudoterminal.h"

#include "device.pb.h"

#include <QtTest>

#include <functional>

namespace {

// Joins without spaces: { 1, -2 } gives "[1,-2]" and an empty vector gives "[]". Expected strings
// must keep exactly this form, since they are compared as text.
QString list(const std::vector<int>& values)
{
    QStringList texts;
    for (int v : values)
        texts.append(QString::number(v));
    return QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Hex keeps zero and non-ASCII bytes visible and comparable: the bytes 00 7f 80 ff give
// "007f80ff".
QString bytes(const std::string& data)
{
    return QString::fromLatin1(QByteArray::fromStdString(data).toHex());
}

// Records every call as one line of text.
class Recorder : public IBootloaderCommandsResponse,
                 public IDataLoggerCommandsResponse,
                 public IConfigCommandsResponse,
                 public IPidTunerCommandsResponse,
                 public IMapTuningCommandsResponse,
                 public IControlerAdaptationResponse,
                 public ICandumpResponse,
                 public IFaultServiceCommandsResponse,
                 public IScopeCommandsResponse
{
public:
    // Calls in order of arrival. The tests compare the whole list, so a missing, extra or repeated
    // call fails just like a wrong argument.
    QStringList calls;

    void bootloaderResp3(int v) override { add("bootloaderResp3", { v }); }
    void bootloaderResp4(int v) override { add("bootloaderResp4", { v }); }
    void bootloaderResp5() override { add("bootloaderResp5", {}); }

    void loggerStarted() override { add("loggerStarted", {}); }
    void loggerDataReceived(unsigned int number, unsigned int timestamp, std::vector<int>&& values) override
    {
        // The vector is turned into text first, because QVariant has no string form for
        // std::vector<int>. The unsigned arguments keep their type, so 0xFFFFFFF0 is recorded as
        // 4294967280 and not as -16.
        add("loggerDataReceived", { number, timestamp, list(values) });
    }
    void loggerStopped() override { add("loggerStopped", {}); }

    void writeConfiguration(unsigned int a, unsigned int b) override { add("writeConfiguration", { a, b }); }
    void readConfiguration(unsigned int first, unsigned int block, const std::string& payload) override
    {
        add("readConfiguration", { first, block, bytes(payload) });
    }
    void eraseConfiguration(unsigned int a, unsigned int b) override { add("eraseConfiguration", { a, b }); }
    void writeCalibration(unsigned int a, unsigned int b) override { add("writeCalibration", { a, b }); }

    void pidTunerStart(int r) override { add("pidTunerStart", { r }); }
    void pidTunerSetPid(int r) override { add("pidTunerSetPid", { r }); }
    void pidTunerGetPid(int pid, int p, int i, int d, int min, int max) override
    {
        add("pidTunerGetPid", { pid, p, i, d, min, max });
    }
    void pidTunerReset(int r) override { add("pidTunerReset", { r }); }

    void mapTuningStart(unsigned int map) override { add("mapTuningStart", { map }); }
    void mapTuningMapDetails(unsigned int map, unsigned int w, unsigned int h) override
    {
        add("mapTuningMapDetails", { map, w, h });
    }
    void mapTuningGetMapLabel(unsigned int map, MapAxis axis, unsigned int index, int value,
                              MapCommandResult result) override
    {
        // The enums are cast to int so that the text shows the numbers left after the receiver's
        // conversion.
        add("mapTuningGetMapLabel", { map, int(axis), index, value, int(result) });
    }
    void mapTuningSetMapLabel(unsigned int map, MapAxis axis, unsigned int index, MapCommandResult result) override
    {
        add("mapTuningSetMapLabel", { map, int(axis), index, int(result) });
    }
    void mapTuningGetMapValue(unsigned int map, unsigned int x, unsigned int y, int value,
                              MapCommandResult result) override
    {
        add("mapTuningGetMapValue", { map, x, y, value, int(result) });
    }
    void mapTuningSetMapValue(unsigned int map, unsigned int x, unsigned int y, MapCommandResult result) override
    {
        add("mapTuningSetMapValue", { map, x, y, int(result) });
    }
    void mapTuningMap(unsigned int map, std::vector<int>&& x, std::vector<int>&& y, std::vector<int>&& v) override
    {
        add("mapTuningMap", { map, list(x), list(y), list(v) });
    }
    void mapTuningGetLastGetValue(unsigned int map, int x, int y, int value) override
    {
        add("mapTuningGetLastGetValue", { map, x, y, value });
    }

    void adaptationStart() override { add("adaptationStart", {}); }
    void adaptationStatus(AdaptationStatus status) override { add("adaptationStatus", { int(status) }); }

    void candumpStart() override { add("candumpStart", {}); }
    void candumpStop() override { add("candumpStop", {}); }
    void candump(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data) override
    {
        // The three flags become "true" or "false" in the text, not 1 or 0, because they enter the
        // list as bool.
        add("candump", { bus, time, id, extended, fd, brs, bytes(data) });
    }

    void faultGetFaultCountResp(int a, int b) override { add("faultGetFaultCountResp", { a, b }); }
    void faultGetFaultsResp(std::vector<FaultItemData>&& faults) override
    {
        QStringList items;
        // One fault becomes five numbers with slashes between them, such as "2/4/7/8/9", and
        // commas separate the faults. The casts make arg() print numbers whatever the width or
        // enum type of the fields.
        for (const FaultItemData& f : faults)
            items.append(QStringLiteral("%1/%2/%3/%4/%5")
                             .arg(int(f.type)).arg(int(f.mode)).arg(int(f.category)).arg(int(f.componentId)).arg(int(f.faultId)));
        add("faultGetFaultsResp", { QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']') });
    }
    void faultCleanFaultsResp() override { add("faultCleanFaultsResp", {}); }

    void scopeDataReceived(int channel, int number, int timestamp, std::vector<int>&& values) override
    {
        add("scopeDataReceived", { channel, number, timestamp, list(values) });
    }

private:
    // Builds "name(a,b)" from QVariant::toString() of each argument; an empty list leaves
    // "name()". Names are typed by hand in the overrides, so a renamed method needs its string and
    // the expected rows changed together.
    void add(const char* name, const QVariantList& args)
    {
        QStringList texts;
        for (const QVariant& a : args)
            texts.append(a.toString());
        calls.append(QString::fromLatin1(name) + QLatin1Char('(') + texts.join(QLatin1Char(',')) + QLatin1Char(')'));
    }
};

// Builds the bytes of one answer. The version is set before fill runs, so each payload made here
// carries it, even when fill does nothing. fill is called at once and not kept, so lambdas may
// safely refer to the caller's locals.
QByteArray response(const std::function<void(device::Response&)>& fill)
{
    device::Response r;
    r.set_version(1);
    fill(r);
    return QByteArray::fromStdString(r.SerializeAsString());
}

} // namespace

class TestCommandsResponseReceiver : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this with dispatch() by the "_data" suffix and runs dispatch() once per row.
    // The other two slots run once each without a table.
    void dispatch_data();
    void dispatch();
    void nullInterfacesDropAnswers();
    void replacingDataLogger();
};

void TestCommandsResponseReceiver::dispatch_data()
{
    // Each row must stream its values in this order and with exactly these types; QFETCH in
    // dispatch() looks them up by the same names. That is why rows without a trace still end in an
    // explicit QByteArray().
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QByteArray>("trace");

    using R = device::Response;
    // The explicit length is needed because the first byte is zero: without it the string would
    // end there and be empty. The values 7f, 80 and ff cover both sides of the sign bit.
    const std::string blob("\x00\x7f\x80\xff", 4);

    // A negative value shows that the sign survives the trip through the wire format.
    QTest::newRow("3 bootloaderResp3") << response([](R& r) { r.set_bootloader_resp3(-9); })
                                       << QStringList { "bootloaderResp3(-9)" } << QByteArray();
    QTest::newRow("4 bootloaderResp4") << response([](R& r) { r.mutable_bootloader_resp4()->set_value(44); })
                                       << QStringList { "bootloaderResp4(44)" } << QByteArray();
    // Calling the mutable accessor alone marks the member as present, so an answer without any
    // fields still reaches the wire and must still lead to a call.
    QTest::newRow("5 bootloaderResp5") << response([](R& r) { r.mutable_bootloader_resp5(); })
                                       << QStringList { "bootloaderResp5()" } << QByteArray();
    QTest::newRow("15 candumpStart") << response([](R& r) { r.mutable_candump_start(); })
                                     << QStringList { "candumpStart()" } << QByteArray();
    QTest::newRow("16 candumpStop") << response([](R& r) { r.mutable_candump_stop(); })
                                    << QStringList { "candumpStop()" } << QByteArray();
    QTest::newRow("17 candump") << response([=](R& r) {
        auto* f = r.mutable_candump_frame();
        f->set_bus(2);
        f->set_time(123456);
        // The largest 29-bit CAN identifier, 536870911 in decimal. The three flags that follow are
        // not all equal, so swapping fd with either neighbour would show up in the text.
        f->set_id(0x1FFFFFFF);
        f->set_extended(true);
        f->set_fd(false);
        f->set_brs(true);
        f->set_data(blob);
    }) << QStringList { "candump(2,123456,536870911,true,false,true,007f80ff)" } << QByteArray();
    // The logger answers are the ones in this table that expect a trace line; the other rows
    // demand that standard output stays empty.
    QTest::newRow("100 loggerStarted") << response([](R& r) { r.mutable_logger_started(); })
                                       << QStringList { "loggerStarted()" } << QByteArray("kLoggerStarted\n");
    QTest::newRow("101 loggerStopped") << response([](R& r) { r.mutable_logger_stopped(); })
                                       << QStringList { "loggerStopped()" } << QByteArray("kLoggerStopped\n");
    std::vector<int> values;
    // Gives -7000, -6000 and so on up to 24000, so the row covers negative numbers, zero and the
    // order of a longer list.
    for (int i = 0; i < 32; ++i)
        values.push_back(i * 1000 - 7000);
    QTest::newRow("102 loggerDataReceived 32 values") << response([=](R& r) {
        auto* d = r.mutable_logger_data();
        d->set_number(17);
        // Above the range of a signed 32-bit integer, so a signed conversion on the way would turn
        // 4294967280 into -16 and fail the row.
        d->set_timestamp(0xFFFFFFF0);
        for (int v : values)
            d->add_values(v);
    }) << QStringList { "loggerDataReceived(17,4294967280," + list(values) + ")" } << QByteArray("kLoggerData\n");
    // The timestamp is left unset and must arrive as 0. An empty value list must still produce the
    // call and the trace line.
    QTest::newRow("102 no values") << response([](R& r) { r.mutable_logger_data()->set_number(1); })
                                   << QStringList { "loggerDataReceived(1,0,[])" } << QByteArray("kLoggerData\n");
    QTest::newRow("120 pidTunerStart") << response([](R& r) { r.mutable_pid_tuner_start()->set_result(-1); })
                                       << QStringList { "pidTunerStart(-1)" } << QByteArray();
    QTest::newRow("121 pidTunerSetPid") << response([](R& r) { r.mutable_pid_tuner_set_pid()->set_result(2); })
                                        << QStringList { "pidTunerSetPid(2)" } << QByteArray();
    QTest::newRow("122 pidTunerGetPid") << response([](R& r) {
        auto* p = r.mutable_pid_tuner_get_pid();
        // All six values differ, so two swapped arguments cannot go unnoticed; the same idea is
        // used in most rows with several fields.
        p->set_pid(1);
        p->set_p(2);
        p->set_i(3);
        p->set_d(4);
        p->set_min(-5);
        p->set_max(6);
    }) << QStringList { "pidTunerGetPid(1,2,3,4,-5,6)" } << QByteArray();
    QTest::newRow("123 pidTunerReset") << response([](R& r) { r.mutable_pid_tuner_reset()->set_result(3); })
                                       << QStringList { "pidTunerReset(3)" } << QByteArray();
    QTest::newRow("130 mapTuningStart") << response([](R& r) { r.mutable_map_tuner_start()->set_map(5); })
                                        << QStringList { "mapTuningStart(5)" } << QByteArray();
    QTest::newRow("131 mapTuningMapDetails") << response([](R& r) {
        r.mutable_map_tuner_map_details()->set_map(5);
        r.mutable_map_tuner_map_details()->set_width(16);
        r.mutable_map_tuner_map_details()->set_height(8);
    }) << QStringList { "mapTuningMapDetails(5,16,8)" } << QByteArray();

    // MapAxis: 1 stays 1, anything else 0. MapCommandResult: 0..3 kept, >3 -> 2, <0 -> 0.
    const struct
    {
        unsigned int axis;
        int result;
        int wantAxis;
        int wantResult;
    } conversions[] = { { 0, 0, 0, 0 }, { 1, 3, 1, 3 }, { 5, 7, 0, 2 }, { 1, -1, 1, 0 }, { 2, 1, 0, 1 } };
    // Each entry feeds two rows, one for setting and one for getting a label. For { 5, 7, 0, 2 }
    // the wire carries axis 5 and result 7, and the expected texts are
    // "mapTuningSetMapLabel(1,0,4,2)" and "mapTuningGetMapLabel(1,0,4,-300,2)".
    for (const auto& c : conversions) {
        // addRow formats the name, so the rows made in this loop stay distinguishable in the test
        // output.
        QTest::addRow("132 mapTuningSetMapLabel axis %u result %d", c.axis, c.result)
            << response([=](R& r) {
                   auto* m = r.mutable_map_tuner_set_map_label();
                   m->set_map(1);
                   m->set_axis(c.axis);
                   m->set_index(4);
                   m->set_result(c.result);
               })
            << QStringList { QStringLiteral("mapTuningSetMapLabel(1,%1,4,%2)").arg(c.wantAxis).arg(c.wantResult) }
            << QByteArray();
        QTest::addRow("133 mapTuningGetMapLabel axis %u result %d", c.axis, c.result)
            << response([=](R& r) {
                   auto* m = r.mutable_map_tuner_get_map_label();
                   m->set_map(1);
                   m->set_axis(c.axis);
                   m->set_index(4);
                   m->set_value(-300);
                   m->set_result(c.result);
               })
            << QStringList { QStringLiteral("mapTuningGetMapLabel(1,%1,4,-300,%2)").arg(c.wantAxis).arg(c.wantResult) }
            << QByteArray();
    }
    for (int result : { 0, 3, 4, -2 }) {
        // Same result rule as for the labels: 0 and 3 are kept, 4 becomes 2 and -2 becomes 0. A
        // change of that rule must be made here and in the conversions table.
        const int want = result > 3 ? 2 : result < 0 ? 0 : result;
        QTest::addRow("134 mapTuningSetMapValue result %d", result)
            << response([=](R& r) {
                   auto* m = r.mutable_map_tuner_set_map_value();
                   m->set_map(2);
                   m->set_x(3);
                   m->set_y(4);
                   m->set_result(result);
               })
            << QStringList { QStringLiteral("mapTuningSetMapValue(2,3,4,%1)").arg(want) } << QByteArray();
        QTest::addRow("135 mapTuningGetMapValue result %d", result)
            << response([=](R& r) {
                   auto* m = r.mutable_map_tuner_get_map_value();
                   m->set_map(2);
                   m->set_x(3);
                   m->set_y(4);
                   m->set_value(-5);
                   m->set_result(result);
               })
            << QStringList { QStringLiteral("mapTuningGetMapValue(2,3,4,-5,%1)").arg(want) } << QByteArray();
    }
    QTest::newRow("136 mapTuningMap") << response([](R& r) {
        auto* m = r.mutable_map_tuner_map();
        m->set_map(9);
        // Two x labels, one y label and three values do not form a full grid. The lists are
        // expected to arrive as sent, without any check of their sizes against each other.
        m->add_x_labels(1);
        m->add_x_labels(2);
        m->add_y_labels(-3);
        m->add_values(4);
        m->add_values(5);
        m->add_values(6);
    }) << QStringList { "mapTuningMap(9,[1,2],[-3],[4,5,6])" } << QByteArray();
    QTest::newRow("137 mapTuningGetLastGetValue") << response([](R& r) {
        auto* m = r.mutable_map_tuner_get_last_get_value();
        m->set_map(9);
        // Coordinates are signed in this answer, unlike the unsigned x and y of the single-value
        // answers above.
        m->set_x(-1);
        m->set_y(2);
        m->set_value(-3);
    }) << QStringList { "mapTuningGetLastGetValue(9,-1,2,-3)" } << QByteArray();
    QTest::newRow("150 writeConfiguration") << response([](R& r) {
        r.mutable_write_configuration()->set_block(6);
        r.mutable_write_configuration()->set_result(1);
    }) << QStringList { "writeConfiguration(6,1)" } << QByteArray();
    QTest::newRow("151 readConfiguration") << response([=](R& r) {
        auto* c = r.mutable_read_configuration();
        c->set_first(1);
        c->set_block_number(6);
        c->set_payload(blob);
    }) << QStringList { "readConfiguration(1,6,007f80ff)" } << QByteArray();
    QTest::newRow("152 eraseConfiguration") << response([](R& r) {
        r.mutable_erase_configuration()->set_block(2);
        r.mutable_erase_configuration()->set_result(0);
    }) << QStringList { "eraseConfiguration(2,0)" } << QByteArray();
    QTest::newRow("155 writeCalibration") << response([](R& r) {
        r.mutable_write_calibration()->set_size(4096);
        r.mutable_write_calibration()->set_result(1);
    }) << QStringList { "writeCalibration(4096,1)" } << QByteArray();
    QTest::newRow("160 adaptationStart") << response([](R& r) { r.mutable_driver_calibration_start(); })
                                         << QStringList { "adaptationStart()" } << QByteArray();
    for (int status : { 0, 1, 2, -1 }) {
        // Only status 1 is expected to stay 1; 0, 2 and -1 all have to arrive as 0.
        QTest::addRow("161 adaptationStatus %d", status)
            << response([=](R& r) { r.mutable_driver_calibration_status()->set_status(status); })
            << QStringList { QStringLiteral("adaptationStatus(%1)").arg(status == 1 ? 1 : 0) } << QByteArray();
    }
    QTest::newRow("170 faultGetFaultCountResp") << response([](R& r) {
        r.mutable_fault_get_fault_count()->set_active(3);
        r.mutable_fault_get_fault_count()->set_total(12);
    }) << QStringList { "faultGetFaultCountResp(3,12)" } << QByteArray();
    // A fault list that is present but empty still has to be reported, as "[]", and not dropped.
    QTest::newRow("171 no faults") << response([](R& r) { r.mutable_fault_get_faults(); })
                                   << QStringList { "faultGetFaultsResp([])" } << QByteArray();
    QTest::newRow("171 faults narrowed") << response([](R& r) {
        auto* f = r.mutable_fault_get_faults()->add_faults();
        // These values are too wide for the receiving fields and only their low bits are expected:
        // 257 gives 1, 0x102 gives 2, 0x10005 gives 5, 0xFFFFFFFF gives 65535 and 0x12345678 gives
        // 0x5678, which is 22136. The second fault fits and must come through unchanged, after the
        // first.
        f->set_type(257);
        f->set_mode(0x102);
        f->set_category(0x10005);
        f->set_component_id(0xFFFFFFFF);
        f->set_fault_id(0x12345678);
        auto* g = r.mutable_fault_get_faults()->add_faults();
        g->set_type(2);
        g->set_mode(4);
        g->set_category(7);
        g->set_component_id(8);
        g->set_fault_id(9);
    }) << QStringList { "faultGetFaultsResp([1/2/5/65535/22136,2/4/7/8/9])" } << QByteArray();
    QTest::newRow("172 faultCleanFaultsResp") << response([](R& r) { r.mutable_fault_clean_faults(); })
                                              << QStringList { "faultCleanFaultsResp()" } << QByteArray();
    QTest::newRow("220 scopeDataReceived") << response([](R& r) {
        auto* s = r.mutable_scope_data();
        s->set_channel(1);
        s->set_number(2);
        s->set_timestamp(3);
        s->add_values(-4);
        s->add_values(5);
    }) << QStringList { "scopeDataReceived(1,2,3,[-4,5])" } << QByteArray();

    // Each 0xFF byte announces a further varint byte, so not even the first field tag is complete
    // and parsing fails.
    QTest::newRow("unparsable bytes") << QByteArray("\xff\xff\xff\xff\xff", 5) << QStringList() << QByteArray();
    // Without its last byte the member is shorter than its length prefix says. The empty trace
    // matters here: no "kLoggerData" line may appear for an answer that cannot be parsed.
    QTest::newRow("truncated logger data")
        << response([](R& r) { r.mutable_logger_data()->add_values(1); }).chopped(1) << QStringList() << QByteArray();
    // Only the version is on the wire, so there is nothing to dispatch.
    QTest::newRow("no member set") << response([](R&) {}) << QStringList() << QByteArray();
    QTest::newRow("empty payload") << QByteArray() << QStringList() << QByteArray();
    // Field 7 of Response (the ping case of requests) is no answer: wire bytes for field 7, length 2.
    QTest::newRow("case 7 ignored") << QByteArray("\x08\x01\x3a\x02\x08\x05", 6) << QStringList() << QByteArray();
    // Byte 0x38 is field 7 again, now tagged as a varint with the value 5, and this time no
    // version comes before it.
    QTest::newRow("case 7 as number ignored") << QByteArray("\x38\x05", 2) << QStringList() << QByteArray();
}

void TestCommandsResponseReceiver::dispatch()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, calls);
    QFETCH(QByteArray, trace);

    // One object serves as all nine interfaces, so a call sent to a wrong interface is recorded
    // too and makes the comparison fail. It is declared before the receiver, so it outlives the
    // pointers handed over.
    Recorder recorder;
    CommandsResponseReceiver receiver(&recorder, &recorder, &recorder, &recorder, &recorder, &recorder, &recorder,
                                      &recorder, &recorder);
    // Started right before decoding, so that the file holds nothing but the receiver's own output.
    StdoutCapture capture;
    receiver.decodeResponse(payload.toStdString());
    // finish() runs before the comparison, so descriptor 1 is already restored when Qt Test prints
    // a failure. The destructor's second finish() then changes nothing.
    QCOMPARE(capture.finish(), trace);
    QCOMPARE(recorder.calls, calls);
}

void TestCommandsResponseReceiver::nullInterfacesDropAnswers()
{
    using R = device::Response;
    // Ten payloads cover all nine interfaces, with two for the data logger because both of its
    // answers here leave a trace. With no recorder to ask, the test relies on decoding without a
    // crash and on the trace.
    const QList<QByteArray> payloads {
        response([](R& r) { r.set_bootloader_resp3(1); }),
        response([](R& r) { r.mutable_candump_frame()->set_data("x"); }),
        response([](R& r) { r.mutable_logger_started(); }),
        response([](R& r) { r.mutable_logger_data()->add_values(1); }),
        response([](R& r) { r.mutable_pid_tuner_get_pid(); }),
        response([](R& r) { r.mutable_map_tuner_map(); }),
        response([](R& r) { r.mutable_read_configuration(); }),
        response([](R& r) { r.mutable_driver_calibration_status(); }),
        response([](R& r) { r.mutable_fault_get_faults()->add_faults(); }),
        response([](R& r) { r.mutable_scope_data(); }),
    };
    CommandsResponseReceiver receiver(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
    StdoutCapture capture;
    for (const QByteArray& payload : payloads)
        receiver.decodeResponse(payload.toStdString());
    // The trace does not depend on the interface pointer: both logger answers are still printed,
    // in payload order, although nobody receives them. The other eight payloads must print
    // nothing.
    QCOMPARE(capture.finish(), QByteArray("kLoggerStarted\nkLoggerData\n"));
}

void TestCommandsResponseReceiver::replacingDataLogger()
{
    Recorder first;
    Recorder second;
    // The data logger is the second constructor argument; the other interfaces stay null because
    // this test sends only logger answers.
    CommandsResponseReceiver receiver(nullptr, &first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::string started = response([](device::Response& r) { r.mutable_logger_started(); }).toStdString();
    StdoutCapture capture;
    // The same bytes are decoded three times, with the first recorder, the second and then none in
    // place. A pointer kept from before an exchange would give one recorder two calls.
    receiver.decodeResponse(started);
    receiver.setDataLoggerCommandsResponse(&second);
    receiver.decodeResponse(started);
    receiver.setDataLoggerCommandsResponse(nullptr);
    receiver.decodeResponse(started);
    // The captured text is not compared here. Ending the capture keeps the trace lines out of the
    // test report and lets failures of the comparisons below reach the real standard output.
    capture.finish();
    QCOMPARE(first.calls, QStringList { "loggerStarted()" });
    QCOMPARE(second.calls, QStringList { "loggerStarted()" });
}

// No application object is created, since these tests call the receiver directly and need no event
// loop. The moc output is included below because the Q_OBJECT class is defined in a source file,
// not in a header.
QTEST_APPLESS_MAIN(TestCommandsResponseReceiver)
#include "tst_commandsresponsereceiver.moc"
