// What the window computes over 128 channel curves held in plot graphs, per
// user action: one hover (mouse move), one cursor readout (cursors span a
// tenth of the run), "Fit all", "Fit Y" on a tenth of the run, and the CSV of
// a tenth of the run. Every channel has N samples at 1 kHz.
//   bench_measuring --benchmark_counters_tabular=true

#include "cursorreadout.h"
#include "fitranges.h"
#include "rangecsv.h"
#include "showncurve.h"

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QBuffer>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 128;

// One graph's samples, shared by the 128 series (a plot holding 128 x 10^6
// points would need 2 GB); the reads are what is measured.
struct Curves
{
    std::unique_ptr<QCustomPlot> plot;
    std::vector<std::unique_ptr<SampledSeries>> series;
    SeriesList list;
    double duration = 0;
};

const Curves& curvesOf(int samples)
{
    static std::unique_ptr<Curves> curves;
    static int madeFor = -1;
    if (madeFor != samples) {
        curves.reset();
        curves = std::make_unique<Curves>();
        curves->plot = std::make_unique<QCustomPlot>();
        QCPGraph* graph = curves->plot->addGraph();
        QVector<double> keys(samples);
        QVector<double> values(samples);
        for (int i = 0; i < samples; ++i) {
            keys[i] = i / 1000.0;
            values[i] = 1000 + 500 * std::sin(i / 700.0) + (i * 7919 % 13);
        }
        graph->setData(keys, values, true);
        for (int k = 0; k < kChannels; ++k) {
            curves->series.push_back(graphSeries(graph));
            curves->list.push_back(curves->series.back().get());
        }
        curves->duration = (samples - 1) / 1000.0;
        madeFor = samples;
    }
    return *curves;
}

void BM_Hover(benchmark::State& state)
{
    const Curves& curves = curvesOf(int(state.range(0)));
    double t = 0;
    for (auto _ : state) {
        t = std::fmod(t + 0.37, curves.duration);
        for (const SampledSeries* series : curves.list)
            benchmark::DoNotOptimize(nearestSample(*series, t));
    }
}

void BM_CursorReadout(benchmark::State& state)
{
    const Curves& curves = curvesOf(int(state.range(0)));
    const double a = 0.45 * curves.duration;
    const double b = 0.55 * curves.duration;
    for (auto _ : state) {
        for (const SampledSeries* series : curves.list)
            benchmark::DoNotOptimize(cursorStats(*series, a, b));
    }
}

void BM_FitAll(benchmark::State& state)
{
    const Curves& curves = curvesOf(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(combinedTimeSpan(curves.list));
        benchmark::DoNotOptimize(combinedValues(curves.list));
    }
}

void BM_FitY(benchmark::State& state)
{
    const Curves& curves = curvesOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(combinedValuesBetween(curves.list, 0.45 * curves.duration, 0.55 * curves.duration));
}

void BM_RangeCsv(benchmark::State& state)
{
    const Curves& curves = curvesOf(int(state.range(0)));
    std::vector<CsvColumn> columns;
    for (int k = 0; k < kChannels; ++k)
        columns.push_back({QStringLiteral("Output shaft speed (Freq%1)").arg(k), curves.list[std::size_t(k)]});
    qint64 bytes = 0;
    for (auto _ : state) {
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        writeRangeCsv(sink, columns, 0.45 * curves.duration, 0.55 * curves.duration);
        bytes += sink.size();
    }
    state.SetBytesProcessed(bytes);
}

} // namespace

BENCHMARK(BM_Hover)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorReadout)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FitAll)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitY)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeCsv)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QApplication app(argc, argv); // the plot is a widget
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
