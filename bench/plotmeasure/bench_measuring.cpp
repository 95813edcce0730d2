// What the window computes over 128 channel curves held in plot graphs, per
// user action: one hover (mouse move), one cursor readout (cursors span a
// tenth of the run), "Fit all", "Fit Y" on a tenth of the run, and the CSV of
// a tenth of the run, and the whole run's CSV written to a file on the
// export's thread. Every channel has N samples at 1 kHz.
//   bench_measuring --benchmark_counters_tabular=true

#include "csvexportjob.h"
#include "cursorreadout.h"
#include "fitranges.h"
#include "rangecsv.h"
#include "plotstore.h"
#include "showncurve.h"
#include "storeseries.h"

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <memory>
#include <tuple>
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

// 128 channel curves read from the plot store, as the window reads them:
// `channels` stored channels (128 x 3.6 * 10^6 exact would take 1.8 GB), the
// 128 series spread over them; with a budget the oldest rows fold.
struct StoreCurves
{
    std::shared_ptr<PlotStore> store;
    std::vector<std::unique_ptr<SampledSeries>> series;
    SeriesList list;
    double duration = 0;
};

const StoreCurves& storeCurvesOf(int rows, int channels, int budgetMB)
{
    static std::unique_ptr<StoreCurves> curves;
    static std::tuple<int, int, int> madeFor{-1, -1, -1};
    if (madeFor != std::make_tuple(rows, channels, budgetMB)) {
        curves.reset();
        curves = std::make_unique<StoreCurves>();
        curves->store = std::make_shared<PlotStore>(budgetMB > 0 ? qint64(budgetMB) << 20 : qint64(1) << 40);
        std::vector<qint32> values(static_cast<std::size_t>(channels));
        for (int i = 0; i < rows; ++i) {
            for (int k = 0; k < channels; ++k)
                values[std::size_t(k)] = qint32(1000 + 500 * std::sin(i / 700.0 + k) + (i * 7919 % 13));
            curves->store->addRow(i / 1000.0, values.data(), channels);
        }
        curves->store->flush();
        for (int k = 0; k < kChannels; ++k) {
            curves->series.push_back(std::make_unique<StoreSeries>(curves->store, k % channels));
            curves->list.push_back(curves->series.back().get());
        }
        curves->duration = (rows - 1) / 1000.0;
        madeFor = std::make_tuple(rows, channels, budgetMB);
    }
    return *curves;
}

// Counts what is written, keeps nothing: a CSV of 10^5 lines x 128 columns.
class NullDevice : public QIODevice
{
protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override { return size; }
};

// Cursors over 80 % of the run, all 128 curves.
void BM_StoreCursorReadout(benchmark::State& state)
{
    const StoreCurves& curves = storeCurvesOf(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    const double a = 0.1 * curves.duration;
    const double b = 0.9 * curves.duration;
    for (auto _ : state) {
        for (const SampledSeries* series : curves.list)
            benchmark::DoNotOptimize(cursorStats(*series, a, b));
    }
    state.counters["folded"] = curves.store->envelopesUntil() ? 1 : 0;
}

// The CSV of a tenth of the run, all 128 curves.
void BM_StoreRangeCsv(benchmark::State& state)
{
    const StoreCurves& curves = storeCurvesOf(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    std::vector<CsvColumn> columns;
    for (int k = 0; k < kChannels; ++k)
        columns.push_back({QStringLiteral("Output shaft speed (Freq%1)").arg(k), curves.list[std::size_t(k)]});
    qint64 bytes = 0;
    for (auto _ : state) {
        NullDevice sink;
        sink.open(QIODevice::WriteOnly);
        writeRangeCsv(sink, columns, 0.45 * curves.duration, 0.55 * curves.duration);
        bytes += sink.pos();
    }
    state.SetBytesProcessed(bytes);
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// The whole run exported to a file as the window does it, on the export's
// thread: the longest the event loop waited meanwhile (the copying of one
// slice on the window's thread; a 1 ms timer looks), the CPU the window's
// thread spent, and the time to the end.
void BM_StoreCsvExportJob(benchmark::State& state)
{
    const StoreCurves& curves = storeCurvesOf(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    std::vector<CsvColumn> columns;
    for (int k = 0; k < kChannels; ++k)
        columns.push_back({QStringLiteral("Output shaft speed (Freq%1)").arg(k), curves.list[std::size_t(k)]});
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("run.csv"));
    double longestStallMs = 0;
    double guiCpuSeconds = 0;
    double bytes = 0;
    for (auto _ : state) {
        CsvExportJob job(columns, 0, curves.duration, path, [] { return true; });
        QEventLoop loop;
        QObject::connect(&job, &CsvExportJob::finished, &loop, &QEventLoop::quit);
        QElapsedTimer sinceTick;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestStallMs = std::max(longestStallMs, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        tick.setTimerType(Qt::PreciseTimer);
        tick.start(1);
        sinceTick.start();
        const double cpuBefore = threadCpuSeconds();
        job.start();
        loop.exec();
        guiCpuSeconds += threadCpuSeconds() - cpuBefore;
        longestStallMs = std::max(longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        bytes = double(QFileInfo(path).size());
        QFile::remove(path);
    }
    state.counters["stall_ms"] = longestStallMs;
    state.counters["gui_cpu_s"] = guiCpuSeconds;
    state.counters["MB"] = bytes / (1 << 20);
}

} // namespace

// rows, stored channels, budget in MB (0: none)
BENCHMARK(BM_StoreCursorReadout)
    ->Args({3600000, 16, 0})
    ->Args({3600000, 128, 256})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreCsvExportJob)
    ->Args({3600000, 16, 0})
    ->Args({3600000, 128, 256})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreRangeCsv)->Args({3600000, 16, 0})->Args({3600000, 128, 256})->Unit(benchmark::kMillisecond);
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
