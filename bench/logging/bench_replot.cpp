// Time of one replot of the logger plot (128 graphs, 1 kHz samples) as a run
// grows, with the initial 60 s time range and zoomed out to the whole run,
// and the memory each stored point costs.
//
//   bench_replot [max points per graph, default 3600000]
// Sizes that do not fit in the available memory are skipped.

#include "benchhome.h"
#include "dataloggerapp.h"
#include "portsource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <qcustomplot.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kGraphs = 128;
constexpr int kRepeats = 5;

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

// Channel-like curves: slow waves with some noise, values 0..1024.
void fill(QCustomPlot* plot, int points)
{
    QVector<QCPGraphData> data(points);
    for (int g = 0; g < kGraphs; ++g) {
        for (int i = 0; i < points; ++i) {
            const double t = i / 1000.0;
            data[i].key = t;
            data[i].value = 512 + 400 * std::sin(0.05 * t * (1 + g % 7) + g) + ((i * 7919 + g) % 41) - 20;
        }
        plot->graph(g)->data()->set(data, true);
    }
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
    const int maxPoints = argc > 1 ? std::atoi(argv[1]) : 3600000;
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray("window");

    PortSource ports(false);
    DataLoggerApp window(ports);
    window.resize(1600, 900);
    window.show();
    QTest::qWait(100);
    auto* plot = window.findChild<QCustomPlot*>();
    // Variants for comparison; "window" measures the plot as the window sets it up.
    if (mode.contains("noaa"))
        plot->setNotAntialiasedElements(QCP::aeAll);
    if (mode.contains("fast"))
        plot->setPlottingHint(QCP::phFastPolylines, true);
    if (mode.contains("slow"))
        plot->setPlottingHint(QCP::phFastPolylines, false);
    std::fprintf(stderr, "mode %s, hints 0x%x\n", mode.constData(), int(plot->plottingHints()));
    std::fprintf(stderr, "plot %dx%d, %d graphs\n", plot->width(), plot->height(), kGraphs);
    std::fprintf(stderr, "%10s %14s %14s %16s\n", "points", "replot 0..60s", "replot whole", "bytes per point");

    for (int points : {10000, 100000, 1000000, 3600000}) {
        if (points > maxPoints)
            break;
        // The container keeps 16 bytes a point; filling needs one more graph's worth.
        const qint64 needed = qint64(points) * 16 * (kGraphs + 2);
        if (needed > availableBytes() * 9 / 10) {
            std::fprintf(stderr, "%10d skipped: needs %.1f GB, %.1f GB available\n", points, needed / 1e9,
                         availableBytes() / 1e9);
            continue;
        }
        for (int g = 0; g < kGraphs; ++g)
            plot->graph(g)->data()->clear();
        const qint64 before = residentBytes();
        fill(plot, points);
        const qint64 after = residentBytes();

        plot->xAxis->setRange(0, 60);
        const double windowMs = replotMs(plot);
        plot->xAxis->setRange(0, points / 1000.0);
        const double wholeMs = replotMs(plot);
        std::fprintf(stderr, "%10d %11.1f ms %11.1f ms %16.1f\n", points, windowMs, wholeMs,
                     double(after - before) / (double(points) * kGraphs));
    }
    return 0;
}
