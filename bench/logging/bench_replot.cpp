// Time of one replot of the logger plot (128 graphs of 1 kHz samples) for a
// run of a given length, with the initial 60 s time range and zoomed out to
// the whole run, and the memory each stored point costs. Points are appended
// one by one as during a run, with the simulated device's waveforms.
//
//   bench_replot POINTS_PER_GRAPH [noisy] [noaa]
// One size per process, so the memory figure starts from a clean heap.
// "noisy" adds +-20 counts of noise to every sample (the worst case for
// drawing: every pixel column spans many rows); "noaa" turns antialiasing off.

#include "benchhome.h"
#include "channelwaveforms.h"
#include "dataloggerapp.h"
#include "portsource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <qcustomplot.h>

#include <cstdio>

namespace {

constexpr int kGraphs = 128;
constexpr int kRepeats = 3;

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

qint64 availableBytes()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
        if (line.startsWith("MemAvailable:"))
            return line.simplified().split(' ').value(1).toLongLong() * 1024;
    }
    return 0;
}

double replotMs(QCustomPlot* plot)
{
    plot->replot(QCustomPlot::rpImmediateRefresh);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRepeats; ++i)
        plot->replot(QCustomPlot::rpImmediateRefresh);
    return clock.nsecsElapsed() / 1e6 / kRepeats;
}

} // namespace

int main(int argc, char* argv[])
{
    useTemporaryHome();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_replot POINTS_PER_GRAPH [noisy] [noaa]\n");
        return 2;
    }
    const int points = std::atoi(argv[1]);
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) + (argc > 3 ? QByteArray(argv[3]) : QByteArray()) : QByteArray();
    // 16 bytes a point, plus the spare capacity appends leave, plus one
    // graph being copied as it grows.
    const qint64 needed = qint64(points) * 16 * (kGraphs * 5 / 4 + 2);
    if (needed > availableBytes() * 9 / 10) {
        std::fprintf(stderr, "%10d skipped: needs about %.1f GB, %.1f GB available\n", points, needed / 1e9,
                     availableBytes() / 1e9);
        return 0;
    }

    PortSource ports(false);
    DataLoggerApp window(ports);
    window.resize(1600, 900);
    window.show();
    QTest::qWait(100);
    auto* plot = window.findChild<QCustomPlot*>();
    if (mode.contains("noaa"))
        plot->setNotAntialiasedElements(QCP::aeAll);

    const ChannelWaveforms::VirtualInputs inputs{};
    const qint64 before = residentBytes();
    for (int g = 0; g < kGraphs; ++g) {
        QCPGraph* graph = plot->graph(g);
        for (int i = 0; i < points; ++i) {
            double value = ChannelWaveforms::channelValue(g, quint32(i), inputs);
            if (mode.contains("noisy"))
                value = 512 + 400 * std::sin(0.05 * i / 1000.0 * (1 + g % 7) + g) + ((i * 7919 + g) % 41) - 20;
            graph->addData(double(float(i) / 1000.0f), value);
        }
    }
    const qint64 after = residentBytes();
    // The window's own range is 0 to 60 s in time and 0 to 1024 in value.
    plot->yAxis->setRange(0, 1024);
    plot->xAxis->setRange(0, 60);
    const double windowMs = replotMs(plot);
    plot->xAxis->setRange(0, points / 1000.0);
    plot->yAxis->rescale();
    const double wholeMs = replotMs(plot);
    std::fprintf(stderr, "%s plot %dx%d: %10d points/graph: replot 0..60 s %8.1f ms, whole run %8.1f ms, %.1f bytes/point\n",
                 mode.isEmpty() ? "device" : mode.constData(), plot->width(), plot->height(), points, windowMs, wholeMs,
                 double(after - before) / (double(points) * kGraphs));
    return 0;
}
