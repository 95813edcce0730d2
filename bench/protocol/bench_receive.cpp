// The receive path of logger samples: frames cut out of a byte stream by the
// FrameReceiver and decoded by CommandsResponseReceiver into a data logger
// that does nothing, as the window's readPort slot drives it.
#include "commandsresponsereceiver.h"
#include "framereceiver.h"
#include "wireprefixcheck.h"

#include "device.pb.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <random>
#include <streambuf>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFramesPerStream = 1000;
constexpr int kChannels = 128;
// Bytes per arrival; a full-speed USB serial link hands over about this much.
constexpr std::size_t kArrivalSize = 512;

// Receives the decoded samples and drops them. DoNotOptimize makes the number and the values count
// as used, so the compiler can't remove the work that produced them.
class NoOpDataLogger : public IDataLoggerCommandsResponse
{
public:
    void loggerStarted() override {}
    void loggerDataReceived(unsigned int number, unsigned int, std::vector<int>&& values) override
    {
        benchmark::DoNotOptimize(number);
        benchmark::DoNotOptimize(values.data());
    }
    void loggerStopped() override {}
};

// One sample as the device sends it: temperatures in 0.1 degC, pressures in
// mbar, speeds in rpm, currents in mA (some negative), switch states.
std::string loggerDataPayload(unsigned int number, std::mt19937& random)
{
    device::Response response;
    response.set_version(1);
    auto* data = response.mutable_logger_data();
    data->set_number(number);
    // Ten time units per sample: number 42 gives 100420.
    data->set_timestamp(100000 + number * 10);
    for (int channel = 0; channel < kChannels; ++channel) {
        int value = 0;
        // The remainder spreads the five value ranges over the channels: of 128 channels,
        // remainders 0 to 2 get 26 each and remainders 3 and 4 get 25 each.
        switch (channel % 5) {
        case 0: value = std::uniform_int_distribution<int>(-400, 1500)(random); break;
        case 1: value = std::uniform_int_distribution<int>(0, 25000)(random); break;
        case 2: value = std::uniform_int_distribution<int>(0, 7000)(random); break;
        case 3: value = std::uniform_int_distribution<int>(-3000, 3000)(random); break;
        default: value = std::uniform_int_distribution<int>(0, 1)(random); break;
        }
        data->add_values(value);
    }
    return response.SerializeAsString();
}

// The stream is built on the first call and shared afterwards. The fixed seed gives the benchmarks
// in one run the same bytes, so their times can be compared. Callers pass the result to feedStream
// as an argument, which keeps the building outside the timed loop.
const std::string& loggerDataStream()
{
    static const std::string stream = [] {
        std::mt19937 random(2026);
        std::string bytes;
        for (int i = 0; i < kFramesPerStream; ++i) {
            const std::string payload = loggerDataPayload(unsigned(i), random);
            const auto size = std::uint32_t(payload.size());
            // The length goes in front of the payload as four bytes, lowest first: 300 (0x12c)
            // becomes 2c 01 00 00.
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(char((size >> shift) & 0xFF));
            bytes += payload;
        }
        return bytes;
    }();
    return stream;
}

// An output buffer that discards what it gets. Both overrides have to report success: an
// end-of-file result or a short count would set the stream's error state, and later writes would
// then be skipped instead of measured.
class NullBuffer : public std::streambuf
{
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The decoder prints "kLoggerData" for every sample; keep that off the
// benchmark's own report while still paying for the write.
class StdoutToDevNull
{
public:
    StdoutToDevNull()
    {
        // Text already buffered has to leave before the descriptor is switched, or it would end up
        // in /dev/null. The duplicate kept in m_saved is the way back to the real output.
        std::cout.flush();
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~StdoutToDevNull()
    {
        // Flush while the descriptor still points to /dev/null; otherwise text left over from the
        // benchmark would appear in the report once the old output is restored.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// One iteration feeds the whole stream in arrivals of 512 bytes, the last one shorter: 1200 bytes
// would go in as 512, 512 and 176. The cuts ignore frame borders, so the receiver has to carry
// partial frames from call to call. The stream ends with a complete frame, so the next iteration
// starts cleanly at a length prefix.
void feedStream(benchmark::State& state, FrameReceiver& receiver, const std::string& stream)
{
    for (auto _ : state) {
        for (std::size_t pos = 0; pos < stream.size(); pos += kArrivalSize)
            receiver.feed(stream.data() + pos, std::min(kArrivalSize, stream.size() - pos));
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerStream);
    state.SetBytesProcessed(state.iterations() * std::int64_t(stream.size()));
}

// Just the logger handler is given, because the streams and payloads used with this decoder hold
// logger_data responses. The decoder works with the logger's address, so the logger has to outlive
// it; the callers declare it first.
CommandsResponseReceiver dataLoggerReceiver(NoOpDataLogger& logger)
{
    return CommandsResponseReceiver(nullptr, &logger, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The baseline: payloads are cut out but not decoded. Subtracting it from the decoding variants
// leaves the cost of the decoder.
void BM_CutFramesOnly(benchmark::State& state)
{
    std::size_t frames = 0;
    FrameReceiver receiver([&](std::string&& payload) {
        ++frames;
        benchmark::DoNotOptimize(payload.data());
    });
    feedStream(state, receiver, loggerDataStream());
}

// Framing plus decoding with no trace callback. The receiver's callback refers to the decoder,
// which is therefore declared before it.
void BM_CutAndDecode_NoTrace(benchmark::State& state)
{
    StdoutToDevNull quiet;
    NoOpDataLogger logger;
    CommandsResponseReceiver decoder = dataLoggerReceiver(logger);
    FrameReceiver receiver([&](std::string&& payload) { decoder.decodeResponse(payload); });
    feedStream(state, receiver, loggerDataStream());
}

// The trace lines are made and streamed, but reach no descriptor. The gap to the variant without a
// trace is the price of producing the text.
void BM_CutAndDecode_TraceToNullStream(benchmark::State& state)
{
    StdoutToDevNull quiet;
    NoOpDataLogger logger;
    CommandsResponseReceiver decoder = dataLoggerReceiver(logger);
    NullBuffer nullBuffer;
    std::ostream nullStream(&nullBuffer);
    FrameReceiver receiver([&](std::string&& payload) { decoder.decodeResponse(payload); },
                           [&](const std::string& line) { nullStream << line << '\n'; });
    feedStream(state, receiver, loggerDataStream());
}

// What ComPort does: the receiver's lines of one pass collected and written
// to standard output, flushed, before the payload is decoded.
void BM_CutAndDecode_TraceToStdout(benchmark::State& state)
{
    StdoutToDevNull quiet;
    NoOpDataLogger logger;
    CommandsResponseReceiver decoder = dataLoggerReceiver(logger);
    std::string trace;
    // Runs once per complete payload, so an iteration makes at least 1000 flushes. Clearing the
    // text afterwards stops lines from being written twice.
    auto flush = [&] {
        std::fwrite(trace.data(), 1, trace.size(), stdout);
        std::fflush(stdout);
        trace.clear();
    };
    FrameReceiver receiver(
        [&](std::string&& payload) {
            flush();
            decoder.decodeResponse(payload);
        },
        [&](const std::string& line) {
            trace.append(line);
            trace.push_back('\n');
        });
    feedStream(state, receiver, loggerDataStream());
}

// Decodes one fixed payload over and over, without the receiver, to show the decoder's cost alone.
// The payload size is reported as a counter so the time can be related to it.
void BM_DispatchOneLoggerData(benchmark::State& state)
{
    StdoutToDevNull quiet;
    NoOpDataLogger logger;
    CommandsResponseReceiver decoder = dataLoggerReceiver(logger);
    std::mt19937 random(7);
    const std::string payload = loggerDataPayload(42, random);
    for (auto _ : state)
        decoder.decodeResponse(payload);
    state.SetItemsProcessed(state.iterations());
    state.counters["payload_bytes"] = double(payload.size());
}

// One 60 KB configuration answer in 64-byte pieces, through the link's own
// checks: the work must stay linear in the bytes.
void BM_LargeFrameInSmallPieces(benchmark::State& state)
{
    device::Response response;
    std::string block(60 * 1024, '\0');
    // The index runs from 0 to 5, so the pattern repeats its six bytes and leaves out the
    // literal's terminating NUL.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = char("\x02\x00\x00\x00\x7a\x00"[i % 6]);
    response.mutable_read_configuration()->set_payload(block);
    const std::string payload = response.SerializeAsString();
    std::string stream;
    for (int shift = 0; shift < 32; shift += 8)
        stream.push_back(char((std::uint32_t(payload.size()) >> shift) & 0xFF));
    stream += payload;
    std::size_t frames = 0;
    // Counts a frame if its size is that of the payload sent; one cut short or split does not
    // count.
    FrameReceiver receiver([&](std::string&& p) { frames += p.size() == payload.size(); });
    receiver.setPayloadCheck(&isResponse, &isKnownResponse, kMaxResponseLength);
    receiver.setPrefixCheck(std::make_unique<WirePrefixCheck>());
    for (auto _ : state) {
        // More than 960 calls make up one frame. Scanning the collected bytes again on each call
        // would make the work grow with the square of the size.
        for (std::size_t pos = 0; pos < stream.size(); pos += 64)
            receiver.feed(stream.data() + pos, std::min<std::size_t>(64, stream.size() - pos));
    }
    // Each iteration feeds exactly one frame, so the two counts have to agree; otherwise the
    // timing is marked as an error.
    if (frames != std::size_t(state.iterations()))
        state.SkipWithError("a frame was lost");
    state.SetBytesProcessed(state.iterations() * std::int64_t(stream.size()));
}

} // namespace

BENCHMARK(BM_LargeFrameInSmallPieces);
BENCHMARK(BM_CutFramesOnly);
BENCHMARK(BM_CutAndDecode_NoTrace);
BENCHMARK(BM_CutAndDecode_TraceToNullStream);
BENCHMARK(BM_CutAndDecode_TraceToStdout);
BENCHMARK(BM_DispatchOneLoggerData);

BENCHMARK_MAIN();
