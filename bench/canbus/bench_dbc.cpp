// Loading a large DBC file into signal table rows, and decoding many frames
// for the rows of a DBC, next to one plain pass over the same frames.
//   bench_dbc --benchmark_counters_tabular=true

#include "dbctext.h"
#include "dbcfile.h"
#include "dbcsignals.h"
#include "randomframes.h"
#include "signaldecoder.h"

#include <benchmark/benchmark.h>

#include <QBuffer>

#include <vector>

namespace {

// The text is built before the timed loop, so an iteration covers only parsing it and converting
// the result to rows.
void LoadDbc(benchmark::State& state)
{
    const int messages = int(state.range(0));
    const int signalsPerMessage = int(state.range(1));
    QByteArray text = dbcText(messages, signalsPerMessage);
    int rows = 0;
    for (auto _ : state) {
        // A new buffer each pass starts at position 0; one kept across passes would stand at its
        // end after the first, leaving nothing to read.
        QBuffer in(&text);
        in.open(QIODevice::ReadOnly);
        const DbcSignalRows converted = dbcSignalRows(readDbc(in));
        rows = converted.rows.size();
        benchmark::DoNotOptimize(converted.rows.constData());
    }
    state.counters["messages"] = messages;
    state.counters["rows"] = rows;
    state.counters["MB"] = double(text.size()) / 1e6;
    // The rate flag multiplies the value by the iteration count and divides by the time, so the
    // megabytes of a single pass are given here.
    state.counters["MB/s"] = benchmark::Counter(double(text.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

constexpr int kMessages = 10;
constexpr int kSignalsPerMessage = 10;

// The 100 rows of a DBC of 10 messages; frames of those ids and of as many
// others, in random order.
const std::vector<CanSignalData>& hundredRows()
{
    // Built on the first call and kept, because the library may call a benchmark function several
    // times while it settles on an iteration count.
    static const std::vector<CanSignalData> rows = [] {
        QByteArray text = dbcText(kMessages, kSignalsPerMessage);
        QBuffer in(&text);
        in.open(QIODevice::ReadOnly);
        const DbcSignalRows converted = dbcSignalRows(readDbc(in));
        std::vector<CanSignalData> list(converted.rows.cbegin(), converted.rows.cend());
        for (CanSignalData& row : list)
            row.visible = true;
        return list;
    }();
    return rows;
}

const CanFrameList& framesOf(std::size_t count)
{
    // The remainder is 0 to 19, so ids run from 0x100 to 0x113: bits of 37 give 17, hence id
    // 0x111. All callers share this one lambda type and so one cached list; asking for another
    // count frees it and leaves earlier references dangling.
    return randomFrames(count, [](std::uint64_t bits) { return 0x100 + int(bits % (2 * kMessages)); });
}

// A pass is one walk over all frames, so 10,000,000 frames and 100 rows count as 1,000,000,000
// frames per iteration, comparable with the plain pass.
void setCounters(benchmark::State& state, std::size_t passes)
{
    state.counters["frames"] = double(state.range(0));
    state.counters["signals"] = double(passes);
    state.counters["frames/s"] =
        benchmark::Counter(double(state.range(0)) * double(passes), benchmark::Counter::kIsIterationInvariantRate);
}

void PlainPass(benchmark::State& state)
{
    const CanFrameList& frames = framesOf(std::size_t(state.range(0)));
    for (auto _ : state) {
        // Cannot wrap at the registered size: 10,000,000 bytes of at most 255 add up to
        // 2,550,000,000, below the 32-bit limit.
        unsigned sum = 0;
        for (std::size_t i = 0; i < frames.size(); ++i)
            sum += frames.record(i).payload.bytes[0];
        benchmark::DoNotOptimize(sum);
    }
    setCounters(state, 1);
}

// As datalogger-cli decode: each row walks every frame once.
void DecodeHundredSignals(benchmark::State& state)
{
    const CanFrameList& frames = framesOf(std::size_t(state.range(0)));
    const std::vector<CanSignalData>& rows = hundredRows();
    for (auto _ : state) {
        double sum = 0;
        for (const CanSignalData& row : rows) {
            // Set up once per row, outside the frame loop, so its cost is spread over all frames.
            const SignalDecoder decoder(row);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                // Left unset, so it may be read only after decode returns true.
                double value;
                if (decoder.decode(frames, i, value))
                    sum += value * row.multiplier + row.add;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    setCounters(state, rows.size());
}

struct Point
{
    double key;
    double value;
};

// As the window: each ticked row's staircase curve, into a reused buffer.
void CurvesOfHundredSignals(benchmark::State& state)
{
    const CanFrameList& frames = framesOf(std::size_t(state.range(0)));
    const std::vector<CanSignalData>& rows = hundredRows();
    std::vector<Point> points;
    for (auto _ : state) {
        for (const CanSignalData& row : rows) {
            signalStepsInto(frames, row, 100000000, points);
            // Inside the row loop, so each curve counts as used before the next row reuses the
            // buffer.
            benchmark::DoNotOptimize(points.data());
        }
    }
    setCounters(state, rows.size());
}

} // namespace

// The arguments are messages, then signals per message: the largest case asks for 340,000 signals.
BENCHMARK(LoadDbc)->Args({200, 10})->Args({2000, 10})->Args({34000, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPass)->Arg(10000000)->Unit(benchmark::kMillisecond);
// Fixed at one iteration, as a single one already makes 100 walks over the frames.
BENCHMARK(DecodeHundredSignals)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CurvesOfHundredSignals)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
