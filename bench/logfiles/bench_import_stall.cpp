// How long the window stops answering while it imports a large file: a 1 ms
// timer on the window's thread records the gaps between its ticks from the
// moment Open is chosen until the window has settled after the import
// (its fit and first drawing included). Prints the longest gap, the 99th
// percentile, the import's total time and the process's peak resident memory
// so far (run one file alone for its own peak).
//
//   bench_import_stall [candump frames] [data log lines]   (default 10000000 1000000)
// A count of 0 leaves that file out. Offscreen unless DISPLAY is set.

#include "../logging/benchhome.h"
#include "dataloggerapp.h"
#include "datalogwriter.h"
#include "portsource.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <qcustomplot.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

double peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Written a megabyte at a time, so the file costs the process no memory.
void writeLines(const QString& path, const QByteArray& header, qint64 count,
                const std::function<void(qint64, QByteArray&)>& appendLine)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block = header;
    for (qint64 i = 0; i < count; ++i) {
        appendLine(i, block);
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
}

void writeCandump(const QString& path, qint64 frames)
{
    writeLines(path, QByteArray(), frames, [](qint64 i, QByteArray& out) {
        char line[96];
        const qint64 micros = i * 500; // 2 kHz of frames
        const int id = 0x100 + int(i % 40) * 7;
        const int n = std::snprintf(line, sizeof line, "(%lld.%06lld) can0 %03X#%02X%02X%02X%02X%02X%02X%02X%02X\n",
                                    1700000000LL + micros / 1000000, micros % 1000000, id, int(i & 0xff),
                                    int((i >> 8) & 0xff), 1, 2, 3, 4, 5, int(i % 7));
        out.append(line, n);
    });
}

void writeDataLog(const QString& path, qint64 lines)
{
    std::vector<int> values(32);
    writeLines(path, dataLogHeader(QStringList()), lines, [&values](qint64 i, QByteArray& out) {
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = int((i * 31 + qint64(k) * 1009) % 2000) - 1000;
        out += dataLogLine(quint32(i), 1000u + quint32(i) * 5u, values);
    });
}

// Gaps between the ticks of a 1 ms timer on the window's thread.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        connect(&ticks, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed();
            const double gap = double(now - last) / 1e6;
            if (gaps.empty() || gap > longestMs())
                longestEnd = double(now) / 1e9;
            gaps.push_back(gap);
            last = now;
        });
    }
    void start()
    {
        gaps.clear();
        clock.start();
        last = 0;
        ticks.start();
    }
    void stop() { ticks.stop(); }
    double longestMs() const { return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()); }
    // When the longest gap ended, in seconds from start().
    double longestEndS() const { return longestEnd; }
    double percentileMs(double p) const
    {
        if (gaps.empty())
            return 0;
        std::vector<double> sorted = gaps;
        const std::size_t k = std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())));
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(k), sorted.end());
        return sorted[k];
    }
    std::size_t tickCount() const { return gaps.size(); }

private:
    QTimer ticks;
    QElapsedTimer clock;
    qint64 last = 0;
    double longestEnd = 0;
    std::vector<double> gaps;
};

// Lets the window finish what the import left queued (a replot, a fit).
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir& home = useTemporaryHome();
    QApplication app(argc, argv);
    const qint64 frames = argc > 1 ? std::atoll(argv[1]) : 10000000;
    const qint64 samples = argc > 2 ? std::atoll(argv[2]) : 1000000;

    struct Import
    {
        const char* name;
        QString path;
        qint64 count;
    };
    std::vector<Import> imports;
    if (frames > 0) {
        imports.push_back({"candump trace", QDir(home.path()).filePath(QStringLiteral("trace.candump")), frames});
        writeCandump(imports.back().path, frames);
    }
    if (samples > 0) {
        imports.push_back({"data log (32 ch)", QDir(home.path()).filePath(QStringLiteral("run.log")), samples});
        writeDataLog(imports.back().path, samples);
    }
    std::printf("platform %s, peak RSS before the window %.0f MB\n", qPrintable(QGuiApplication::platformName()),
                peakResidentMb());

    for (const Import& import : imports) {
        // A window of its own per file: the second import is not measured
        // on top of the first one's frames.
        PortSource ports(false);
        DataLoggerApp window(ports);
        window.resize(1600, 1000);
        window.show();
        settle(200);
        const QString path = import.path;
        window.setFileChooser([path](const QString&, const QString&, bool) { return path; });
        auto* open = window.findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"));
        // The plot's drawing, apart: a stall that is one replot is the plot's cost.
        double longestReplotMs = 0;
        QElapsedTimer replot;
        auto* plot = window.findChild<QCustomPlot*>();
        QObject::connect(plot, &QCustomPlot::beforeReplot, [&replot] { replot.start(); });
        QObject::connect(plot, &QCustomPlot::afterReplot, [&] {
            longestReplotMs = std::max(longestReplotMs, double(replot.nsecsElapsed()) / 1e6);
        });
        StallMeter meter;
        meter.start();
        QElapsedTimer timer;
        timer.start();
        open->trigger();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        settle(300);
        const double longestDuring = longestReplotMs;
        meter.stop();
        // The fitted view drawn once more: a stall that costs as much again
        // is the plot's drawing, not the import.
        longestReplotMs = 0;
        plot->replot(QCustomPlot::rpImmediateRefresh);
        const double againMs = longestReplotMs;
        std::printf("%-17s %10lld lines %7.1f MB  import %6.2f s  longest stall %7.1f ms (ending at %.2f s)  "
                    "p99 %5.1f ms (%zu ticks)  longest replot %5.1f ms (again %5.1f ms)  peak RSS so far %6.0f MB\n",
                    import.name, static_cast<long long>(import.count), double(QFileInfo(path).size()) / 1e6,
                    seconds, meter.longestMs(), meter.longestEndS(), meter.percentileMs(0.99), meter.tickCount(),
                    longestDuring, againMs, peakResidentMb());
        std::fflush(stdout);
    }
    return 0;
}
