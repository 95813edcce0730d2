// Time of one replot of the logger plot (128 graphs of 1 kHz samples) for a
// run of a given length: the initial 60 s range, the whole run (as it
// stands, moved a little, and after a new sample), and one second at the
// run's end; and the memory each stored point costs. The
// samples go in one data response at a time through the window, at full
// speed, with the simulated device's waveforms and the plot's memory budget
// (a quarter of physical memory unless a budget in MB is given).
//
//   bench_replot POINTS_PER_GRAPH [noisy] [noaa] [panes] [budget=MB]
// One size per process, so the memory figures start from a clean heap.
// "noisy" adds +-20 counts of noise to every sample (the worst case for
// drawing: every pixel column spans many rows); "noaa" turns antialiasing off;
// "panes" stacks four equal panes, graph g in pane g % 4.

#include "benchhome.h"
#include "channelwaveforms.h"
#include "dataloggerapp.h"
#include "plotpanes.h"
#include "plotstore.h"
#include "portsource.h"
#include "storegraph.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStatusBar>
#include <QTest>

#include <qcustomplot.h>

#include <sys/resource.h>

#include <cmath>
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

qint64 peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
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

// A new sample arrived since the last replot, as during a run: the views of
// all 128 graphs are taken anew.
double liveReplotMs(QCustomPlot* plot, DataLoggerApp& window, quint32 timestamp, const std::vector<int>& values)
{
    double total = 0;
    for (int i = 0; i < kRepeats; ++i) {
        window.loggerDataReceived(0, timestamp + quint32(i), std::vector<int>(values));
        QElapsedTimer clock;
        clock.start();
        plot->replot(QCustomPlot::rpImmediateRefresh);
        total += clock.nsecsElapsed() / 1e6;
    }
    return total / kRepeats;
}

// The range moved a little before each replot, as while dragging: every
// column is taken anew.
double movedReplotMs(QCustomPlot* plot)
{
    const QCPRange range = plot->xAxis->range();
    double total = 0;
    for (int i = 1; i <= kRepeats; ++i) {
        plot->xAxis->setRange(range.lower + i * range.size() / 1e4, range.upper + i * range.size() / 1e4);
        QElapsedTimer clock;
        clock.start();
        plot->replot(QCustomPlot::rpImmediateRefresh);
        total += clock.nsecsElapsed() / 1e6;
    }
    plot->xAxis->setRange(range);
    return total / kRepeats;
}

} // namespace

int main(int argc, char* argv[])
{
    useTemporaryHome();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_replot POINTS_PER_GRAPH [noisy] [noaa] [panes] [budget=MB]\n");
        return 2;
    }
    const qint64 points = std::atoll(argv[1]);
    QByteArray mode;
    qint64 budget = PlotStore::defaultBudgetBytes();
    for (int i = 2; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("budget="))
            budget = arg.mid(7).toLongLong() << 20;
        else
            mode += arg;
    }
    {
        QSettings settings(QStringLiteral("Vornaqtel"), QStringLiteral("DataLogger"));
        settings.setValue(QStringLiteral("ui/plotMemoryBudgetMB"), budget >> 20);
    }
    // The points within the budget, plus the summaries and one chunk in flight.
    const qint64 needed = std::min<qint64>(points * kGraphs * 9 / 2, budget) + (qint64(200) << 20);
    if (needed > availableBytes() * 9 / 10) {
        std::fprintf(stderr, "%10lld skipped: needs about %.1f GB, %.1f GB available\n", points, needed / 1e9,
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
    // The status line's text per response is the window's cost, not the plot's.
    QObject::disconnect(&window, SIGNAL(addLog(QString)), window.statusBar(), SLOT(showMessage(QString)));

    if (mode.contains("panes")) {
        auto* panes = window.findChild<PlotPanes*>();
        panes->setPaneCount(4);
        for (int g = 0; g < kGraphs; ++g)
            panes->moveGraph(plot->graph(g), g % 4);
    }

    const ChannelWaveforms::VirtualInputs inputs{};
    const qint64 before = residentBytes();
    QElapsedTimer feedClock;
    feedClock.start();
    std::vector<int> values(kGraphs);
    for (qint64 i = 0; i < points; ++i) {
        for (int g = 0; g < kGraphs; ++g) {
            int value = ChannelWaveforms::channelValue(g, quint32(i), inputs);
            if (mode.contains("noisy"))
                value = int(512 + 400 * std::sin(0.05 * double(i) / 1000.0 * (1 + g % 7) + g) + ((i * 7919 + g) % 41) - 20);
            values[std::size_t(g)] = value;
        }
        window.loggerDataReceived(quint32(i), quint32(i), std::vector<int>(values));
    }
    const double feedSeconds = feedClock.nsecsElapsed() / 1e9;
    const qint64 after = residentBytes();
    const auto* graph = qobject_cast<const StoreGraph*>(plot->graph(0));
    const PlotStore& store = graph->store();
    const double seconds = double(points) / 1000.0;

    // The window's own range is 0 to 60 s in time and 0 to 1024 in value.
    plot->yAxis->setRange(0, 1024);
    plot->xAxis->setRange(0, 60);
    const double windowMs = replotMs(plot);
    plot->xAxis->setRange(0, seconds);
    plot->yAxis->rescale();
    const double wholeMs = replotMs(plot);
    const double wholeMovedMs = movedReplotMs(plot);
    const double wholeLiveMs = liveReplotMs(plot, window, quint32(points), values);
    plot->xAxis->setRange(std::max(0.0, seconds - 1), seconds);
    const double lastSecondMs = replotMs(plot);

    const auto until = store.envelopesUntil();
    std::fprintf(stderr,
                 "%s plot %dx%d: %10lld points/graph: replot 0..60 s %7.1f ms, whole run %7.1f ms "
                 "(%.1f ms moved, %.1f ms after a new sample), last second %6.1f ms\n",
                 mode.isEmpty() ? "device" : mode.constData(), plot->width(), plot->height(), points, windowMs,
                 wholeMs, wholeMovedMs, wholeLiveMs, lastSecondMs);
    std::fprintf(stderr,
                 "    store %.2f bytes/point (resident %+.2f), budget %.1f GB, envelopes until %s; "
                 "peak resident %.2f GB; fed %.2f us/response\n",
                 double(store.bytesUsed()) / (double(points) * kGraphs), double(after - before) / (double(points) * kGraphs),
                 budget / 1e9, until ? qPrintable(QStringLiteral("%1 s").arg(*until, 0, 'f', 1)) : "never",
                 peakResidentBytes() / 1e9, 1e6 * feedSeconds / double(std::max<qint64>(1, points)));
    return 0;
}
