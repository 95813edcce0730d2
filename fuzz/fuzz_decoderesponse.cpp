// decodeResponse fed arbitrary payloads. Besides surviving them, every payload
// that parses as a Response must reach exactly the one operation of its case
// (none when nothing is set), and the enumerations must stay in range.
#include "commandsresponsereceiver.h"
#include "device.pb.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Stays active when NDEBUG is defined, unlike assert(); abort() makes a broken rule end the run as
// a crash.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Records which case each call answers and reads every argument, so the
// sanitizers see any use of memory the receiver got wrong.
class Sink final : public IBootloaderCommandsResponse,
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
    // One entry per callback, in call order, so a response delivered twice or to a second listener
    // shows up as a size other than 1.
    std::vector<int> cases;
    // Filled only by loggerDataReceived, for the comparison with the parsed message at the end of
    // the run.
    std::vector<int> values;
    // The sum is never compared with anything; adding to it is what forces each byte or element to
    // be read. Being unsigned, it may wrap without undefined behaviour.
    std::uint64_t checksum = 0;

    // The numbers passed here are the field numbers of the response cases, the same ones
    // resp_case() returns. Each override must pass its own, since the final check compares the two
    // directly.
    void called(int responseCase) { cases.push_back(responseCase); }
    void touch(const std::string& bytes)
    {
        for (unsigned char c : bytes)
            checksum += c;
    }
    void touch(const std::vector<int>& list)
    {
        // The cast makes a negative value add as a 32-bit unsigned one, so -1 adds 4294967295.
        for (int v : list)
            checksum += std::uint32_t(v);
    }
    // A range test on the enumeration's order: any value from Ok up to OutOfRange passes.
    static void checkResult(MapCommandResult result) { check(result >= Ok && result <= OutOfRange); }
    static void checkAxis(MapAxis axis) { check(axis == MapAxisX || axis == MapAxisY); }

    void bootloaderResp3(int) override { called(3); }
    void bootloaderResp4(int) override { called(4); }
    void bootloaderResp5() override { called(5); }

    void loggerStarted() override { called(100); }
    void loggerDataReceived(unsigned int, unsigned int, std::vector<int>&& list) override
    {
        called(102);
        // The list is moved into the member first, and touch() then reads the member, because the
        // parameter no longer holds the elements after the move.
        values = std::move(list);
        touch(values);
    }
    void loggerStopped() override { called(101); }

    void writeConfiguration(unsigned int, unsigned int) override { called(150); }
    void readConfiguration(unsigned int, unsigned int, const std::string& payload) override
    {
        called(151);
        // Reads the payload over its full size, zero bytes included, so a wrong pointer or length
        // is noticed here.
        touch(payload);
    }
    void eraseConfiguration(unsigned int, unsigned int) override { called(152); }
    void writeCalibration(unsigned int, unsigned int) override { called(155); }

    void pidTunerStart(int) override { called(120); }
    void pidTunerSetPid(int) override { called(121); }
    void pidTunerGetPid(int, int, int, int, int, int) override { called(122); }
    void pidTunerReset(int) override { called(123); }

    void mapTuningStart(unsigned int) override { called(130); }
    void mapTuningMapDetails(unsigned int, unsigned int, unsigned int) override { called(131); }
    void mapTuningSetMapLabel(unsigned int, MapAxis axis, unsigned int, MapCommandResult result) override
    {
        // The case is recorded before the arguments are checked; an axis or result outside its
        // enumeration then aborts inside the callback itself.
        called(132);
        checkAxis(axis);
        checkResult(result);
    }
    void mapTuningGetMapLabel(unsigned int, MapAxis axis, unsigned int, int, MapCommandResult result) override
    {
        called(133);
        checkAxis(axis);
        checkResult(result);
    }
    void mapTuningSetMapValue(unsigned int, unsigned int, unsigned int, MapCommandResult result) override
    {
        called(134);
        checkResult(result);
    }
    void mapTuningGetMapValue(unsigned int, unsigned int, unsigned int, int, MapCommandResult result) override
    {
        called(135);
        checkResult(result);
    }
    void mapTuningMap(unsigned int, std::vector<int>&& x, std::vector<int>&& y, std::vector<int>&& v) override
    {
        called(136);
        touch(x);
        touch(y);
        touch(v);
    }
    void mapTuningGetLastGetValue(unsigned int, int, int, int) override { called(137); }

    void adaptationStart() override { called(160); }
    void adaptationStatus(AdaptationStatus status) override
    {
        called(161);
        // Only these two states may reach a listener, so any other number in the message must not
        // be passed on as a status.
        check(status == IControlerAdaptationResponse::Idle || status == IControlerAdaptationResponse::Busy);
    }

    void candumpStart() override { called(15); }
    void candumpStop() override { called(16); }
    void candump(int, int, int, bool, bool, bool, const std::string& data) override
    {
        called(17);
        touch(data);
    }

    void faultGetFaultCountResp(int, int) override { called(170); }
    void faultGetFaultsResp(std::vector<FaultItemData>&& faults) override
    {
        called(171);
        // Reads five fields of each fault item, so a field left unset by the receiver can be
        // caught by a sanitizer that tracks uninitialised memory.
        for (const FaultItemData& f : faults)
            checksum += f.type + f.mode + f.category + f.componentId + f.faultId;
    }
    void faultCleanFaultsResp() override { called(172); }

    void scopeDataReceived(int, int, int, std::vector<int>&& list) override
    {
        called(220);
        touch(list);
    }
};

// Must list exactly the numbers the Sink overrides pass to called(). A case handled there but
// absent here would fail the empty-list check, and one listed here without a callback would fail
// the size check. Case 0, meaning nothing is set, falls to the default.
bool isRoutedCase(int c)
{
    switch (c) {
    case 3: case 4: case 5: case 15: case 16: case 17:
    case 100: case 101: case 102:
    case 120: case 121: case 122: case 123:
    case 130: case 131: case 132: case 133: case 134: case 135: case 136: case 137:
    case 150: case 151: case 152: case 155:
    case 160: case 161: case 170: case 171: case 172: case 220:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built with an explicit size, so zero bytes in the input do not end the payload early.
    const std::string payload(reinterpret_cast<const char*>(data), size);

    Sink sink;
    // The same object serves as all nine listeners, so every callback lands in one list and a
    // response sent to the wrong interface is still seen.
    CommandsResponseReceiver receiver(&sink, &sink, &sink, &sink, &sink, &sink, &sink, &sink, &sink);
    receiver.decodeResponse(payload);

    device::Response expected;
    // The payload is parsed a second time here, apart from the receiver, to decide what should
    // have happened. If this parse fails, the receiver must have called nobody.
    if (!expected.ParseFromString(payload)) {
        check(sink.cases.empty());
        return 0;
    }
    const int responseCase = int(expected.resp_case());
    // A payload can parse and still call for no operation: an empty one has case 0, for example.
    // The listeners must then stay untouched.
    if (!isRoutedCase(responseCase)) {
        check(sink.cases.empty());
        return 0;
    }
    // The size is tested first, so front() is not called on an empty list.
    check(sink.cases.size() == 1 && sink.cases.front() == responseCase);
    // Logger data is the one case whose contents are compared as well: same values, same count,
    // same order.
    if (responseCase == 102) {
        const auto& values = expected.logger_data().values();
        check(sink.values == std::vector<int>(values.begin(), values.end()));
    }

    // Nobody listening: the answer is dropped, nothing else happens.
    CommandsResponseReceiver deaf(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
    // Only payloads that parse and belong to a routed case get this far, so each one makes the
    // receiver face a null listener. Nothing is checked afterwards; returning without a crash is
    // the whole test.
    deaf.decodeResponse(payload);
    return 0;
}
