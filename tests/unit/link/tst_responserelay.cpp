// The relay keeps each answer as a call with its arguments; run later, the
// calls reach the real interfaces in arrival order, as the decoder made them.
#include "commandsresponsereceiver.h"
#include "responserelay.h"

#include "device.pb.h"

#include <QtTest>

namespace {

// One object implements all five interfaces and writes into a single list, so the order of calls
// across different interfaces can be compared, which separate recorders could not show.
struct Window : IDataLoggerCommandsResponse, IConfigCommandsResponse, IControlerAdaptationResponse,
                ICandumpResponse, IFaultServiceCommandsResponse
{
    QStringList calls;
    void loggerStarted() override { calls << "started"; }
    void loggerDataReceived(unsigned int n, unsigned int t, std::vector<int>&& v) override
    {
        // Records the last value, or 0 for an empty vector, since back() on an empty one is
        // undefined.
        calls << QStringLiteral("data %1 %2 %3").arg(n).arg(t).arg(v.size() ? v.back() : 0);
    }
    void loggerStopped() override { calls << "stopped"; }
    void writeConfiguration(unsigned int, unsigned int) override { calls << "write"; }
    void readConfiguration(unsigned int f, unsigned int b, const std::string& p) override
    {
        calls << QStringLiteral("read %1 %2 %3").arg(f).arg(b).arg(QString::fromStdString(p));
    }
    void eraseConfiguration(unsigned int, unsigned int) override { calls << "erase"; }
    void writeCalibration(unsigned int, unsigned int) override { calls << "calibration"; }
    void adaptationStart() override { calls << "adaptation"; }
    void adaptationStatus(AdaptationStatus s) override { calls << QStringLiteral("status %1").arg(int(s)); }
    void candumpStart() override { calls << "candump start"; }
    void candumpStop() override { calls << "candump stop"; }
    void candump(int bus, int, int id, bool, bool, bool, const std::string& d) override
    {
        calls << QStringLiteral("frame %1 %2 %3").arg(bus).arg(id).arg(d.size());
    }
    void faultGetFaultCountResp(int a, int t) override { calls << QStringLiteral("faults %1/%2").arg(a).arg(t); }
    void faultGetFaultsResp(std::vector<FaultItemData>&& f) override { calls << QStringLiteral("list %1").arg(f.size()); }
    void faultCleanFaultsResp() override { calls << "cleaned"; }
};

// Serializes a logger answer holding a single value, in the byte form decodeResponse takes.
std::string dataPayload(unsigned int number, unsigned int timestamp, int value)
{
    device::Response response;
    auto* data = response.mutable_logger_data();
    data->set_number(number);
    data->set_timestamp(timestamp);
    data->add_values(value);
    return response.SerializeAsString();
}

} // namespace

class TestResponseRelay : public QObject
{
    Q_OBJECT
private slots:
    void callsRunLaterInOrder();
    void missingTargetsDropTheirAnswers();
};

void TestResponseRelay::callsRunLaterInOrder()
{
    Window window;
    // Stands in for an event queue: the relay's callback moves each call in here, and the test
    // decides when they run.
    std::vector<ResponseRelay::Call> queued;
    // The same window is given for all five targets, so each relayed answer ends up in the one
    // list.
    ResponseRelay relay({&window, &window, &window, &window, &window},
                        [&](ResponseRelay::Call&& call) { queued.push_back(std::move(call)); });
    // The relay takes the places of the real receivers here, five in number; the other receivers
    // are null, and the payloads below contain no answers meant for them.
    CommandsResponseReceiver decoder(nullptr, &relay, &relay, nullptr, nullptr, &relay, &relay, &relay, nullptr);

    device::Response started;
    // Calling the mutable accessor is enough to mark this part of the message as present, even
    // though no field in it is set.
    started.mutable_logger_started();
    device::Response frame;
    frame.mutable_candump_frame()->set_bus(2);
    frame.mutable_candump_frame()->set_id(0x7df);
    frame.mutable_candump_frame()->set_data("abc");
    device::Response faults;
    faults.mutable_fault_get_fault_count()->set_active(1);
    faults.mutable_fault_get_fault_count()->set_total(3);
    // Logger answers are placed on both sides of the candump and fault answers, so a relay that
    // grouped calls by interface would fail the order check. The payload strings are gone once
    // this loop ends, so the queued calls must hold their own copies of what they need.
    for (const std::string& payload : {started.SerializeAsString(), dataPayload(7, 250, -3),
                                       frame.SerializeAsString(), faults.SerializeAsString(),
                                       dataPayload(8, 260, 4)})
        decoder.decodeResponse(payload);

    // Nothing reaches the window until the calls run.
    QVERIFY(window.calls.isEmpty());
    // Runs the calls in the order they were queued, which makes the window's list show the arrival
    // order.
    for (ResponseRelay::Call& call : queued)
        call();
    // The id 0x7df appears in decimal as 2015, and the 3 after it is the length of "abc". In
    // "faults 1/3" the active count comes before the total.
    QCOMPARE(window.calls, QStringList({"started", "data 7 250 -3", "frame 2 2015 3", "faults 1/3", "data 8 260 4"}));
}

void TestResponseRelay::missingTargetsDropTheirAnswers()
{
    Window window;
    std::vector<ResponseRelay::Call> queued;
    // Just the first target is set, the one that receives logger answers.
    ResponseRelay relay({&window, nullptr, nullptr, nullptr, nullptr},
                        [&](ResponseRelay::Call&& call) { queued.push_back(std::move(call)); });
    relay.candumpStart();
    relay.readConfiguration(1, 6, "x");
    relay.loggerStopped();
    // Answers without a target are dropped when they arrive, not when the calls run: three answers
    // leave one call in the queue.
    QCOMPARE(int(queued.size()), 1);
    queued.front()();
    QCOMPARE(window.calls, QStringList({"stopped"}));
}

QTEST_APPLESS_MAIN(TestResponseRelay)
#include "tst_responserelay.moc"
