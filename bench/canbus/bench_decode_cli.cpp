// datalogger-cli decode of a DBC's 100 signals next to datalogger-cli frames
// on the same candump file, both written to /dev/null; the target is decode
// within 5x of frames.
//   bench_decode_cli --benchmark_counters_tabular=true

#include "dbctext.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <random>

namespace {

constexpr int kMessages = 10;
constexpr int kSignalsPerMessage = 10;

// A function-local static, so both benchmarks share the folder and its files; QTemporaryDir
// removes it at normal exit.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Half the frames carry one of the DBC's ids, the others ids it lacks.
QString traceOf(long frames)
{
    const QString path = folder().filePath(QStringLiteral("t%1.candump").arg(frames));
    // The frame count is part of the name, so each size is written once and the decode benchmark
    // reuses the trace of the frames benchmark.
    if (QFile::exists(path))
        return path;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The fixed seed gives the same trace in every run, which keeps results comparable.
    std::mt19937_64 random(42);
    QByteArray block;
    char line[64];
    for (long i = 0; i < frames; ++i) {
        // Frames are 500 us apart, 2,000 a second: i = 4001 gives (2.000500). The id comes from
        // the same random bits as the payload and lies in 0x100 to 0x113. At 10^7 frames the
        // longest line is 40 characters, well within the buffer.
        const std::uint64_t bits = random();
        const int n = std::snprintf(line, sizeof line, "(%ld.%06ld) can1 %03X#%016llX\n", i / 2000, i % 2000 * 500,
                                    0x100 + unsigned(bits % (2 * kMessages)), (unsigned long long)bits);
        block.append(line, n);
        // Lines are gathered into blocks of about 1 MiB to keep the number of writes low; the
        // last, partial block is written after the loop.
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
    return path;
}

QString dbcPath()
{
    const QString path = folder().filePath(QStringLiteral("hundred.dbc"));
    QFile file(path);
    // exists() has to come first, because opening for writing would create the file or empty it.
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write(dbcText(kMessages, kSignalsPerMessage));
    return path;
}

// Returns wall-clock seconds from before the start until the process ends, so program start-up is
// included. The -1 turns off QProcess's default 30 second limit, which a long decode could exceed.
double runCli(const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(DATALOGGER_CLI), arguments);
    process.waitForFinished(-1);
    return double(timer.nsecsElapsed()) / 1e9;
}

void FramesCommand(benchmark::State& state)
{
    const QString trace = traceOf(long(state.range(0)));
    // The work happens in a child process, so the measured seconds are handed over by hand; this
    // goes with UseManualTime() at the registration.
    for (auto _ : state)
        state.SetIterationTime(runCli({QStringLiteral("frames"), trace}));
    state.counters["frames"] = double(state.range(0));
}

void DecodeHundredSignals(benchmark::State& state)
{
    const QString trace = traceOf(long(state.range(0)));
    const QString dbc = dbcPath();
    for (auto _ : state)
        state.SetIterationTime(runCli({QStringLiteral("decode"), trace, dbc}));
    state.counters["frames"] = double(state.range(0));
    state.counters["signals"] = kMessages * kSignalsPerMessage;
}

} // namespace

BENCHMARK(FramesCommand)->Arg(1000000)->Arg(10000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeHundredSignals)->Arg(1000000)->Arg(10000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
