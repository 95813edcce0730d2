// One signal recompute over N loaded frames, next to a plain pass that reads
// one byte of every frame: the recompute should stay within 3x of it.
//   bench_signalsteps --benchmark_counters_tabular=true

#include "randomframes.h"
#include "signaldecoder.h"

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QVector>

#include <vector>

namespace {

constexpr int kMatchingId = 0x100;

// Half of the frames carry the signal, in random order, as on a busy bus.
const CanFrameList& framesOf(std::size_t count)
{
    return randomFrames(count, [](std::uint64_t bits) { return bits & 1 ? kMatchingId : 0x200; });
}

CanSignalData engineSpeed()
{
    CanSignalData signal;
    signal.frameId = kMatchingId;
    signal.offset = 12;
    signal.length = 16;
    signal.multiplier = 0.1;
    signal.add = -40;
    signal.show = 1;
    signal.visible = true;
    return signal;
}

void setCounters(benchmark::State& state)
{
    state.counters["frames"] = double(state.range(0));
    state.counters["bytes/frame"] = double(sizeof(CanFrameList::Record));
    state.counters["frames/s"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void PlainPass(benchmark::State& state)
{
    const CanFrameList& frames = framesOf(std::size_t(state.range(0)));
    for (auto _ : state) {
        unsigned sum = 0;
        for (std::size_t i = 0; i < frames.size(); ++i)
            sum += frames.record(i).payload.bytes[0];
        benchmark::DoNotOptimize(sum);
    }
    setCounters(state);
}

// An edit of a row whose curve was drawn before: the window walks into the
// row's own point buffer again.
void RecomputeReusedPoints(benchmark::State& state)
{
    const CanFrameList& frames = framesOf(std::size_t(state.range(0)));
    const CanSignalData signal = engineSpeed();
    QVector<QCPGraphData> points;
    signalStepsInto(frames, signal, 100000000, points);
    for (auto _ : state) {
        signalStepsInto(frames, signal, 100000000, points);
        benchmark::DoNotOptimize(points.constData());
    }
    setCounters(state);
}

// The first curve of a row: the points land in fresh memory.
void RecomputeFreshPoints(benchmark::State& state)
{
    const CanFrameList& frames = framesOf(std::size_t(state.range(0)));
    const CanSignalData signal = engineSpeed();
    for (auto _ : state) {
        QVector<QCPGraphData> points;
        signalStepsInto(frames, signal, 100000000, points);
        benchmark::DoNotOptimize(points.constData());
    }
    setCounters(state);
}

} // namespace

// Sizes in the outer loop, so each frame list is built once.
#define SIGNAL_STEPS_AT(n)                                                                    \
    BENCHMARK(PlainPass)->Arg(n)->Unit(benchmark::kMillisecond);                              \
    BENCHMARK(RecomputeReusedPoints)->Arg(n)->Unit(benchmark::kMillisecond);                  \
    BENCHMARK(RecomputeFreshPoints)->Arg(n)->Unit(benchmark::kMillisecond)
SIGNAL_STEPS_AT(100000);
SIGNAL_STEPS_AT(1000000);
SIGNAL_STEPS_AT(10000000);

BENCHMARK_MAIN();
