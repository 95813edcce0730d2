// Sustained logging at the fastest refresh rate: the real window, offscreen,
// polls a simulated device over a pseudo-terminal for 128 channels every
// millisecond. Reports the data responses handled per second, the CPU time
// of the GUI thread per response and the replots per second.
//
//   bench_logging_throughput [seconds] [refresh ms] [hidden][nostatus][whole|follow] >/dev/null
// "hidden" deselects all channels first: the cost without drawing curves;
// "whole" shows a range that holds the whole run, as a user watching the
// overview; "follow" sets the range to the run at every replot, so every
// replot takes all columns anew.
// Results go to standard error; standard output carries the link's trace.

#include "benchhome.h"
#include "dataloggerapp.h"
#include "portsource.h"
#include "simulateddevice.h"
#include "storegraph.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include <qcustomplot.h>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>

namespace {

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

qint64 bytesBelow(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir& home = useTemporaryHome();
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int refreshMs = argc > 2 ? std::atoi(argv[2]) : 1;
    const QByteArray variant = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    const bool hidden = variant.contains("hidden");

    PortSource ports(false);
    SimulatedDeviceOptions options;
    options.sentResponsesKept = 0;
    SimulatedDevice device(&ports, options);
    if (!device.start()) {
        std::fprintf(stderr, "simulated device did not start\n");
        return 1;
    }

    DataLoggerApp window(ports);
    window.resize(1600, 900);
    window.show();
    auto* plot = window.findChild<QCustomPlot*>();
    // "nostatus": the status line left out, to see what showing it costs.
    if (variant.contains("nostatus"))
        QObject::disconnect(&window, SIGNAL(addLog(QString)), window.statusBar(), SLOT(showMessage(QString)));
    int replots = 0;
    QObject::connect(plot, &QCustomPlot::afterReplot, [&replots] { ++replots; });
    if (variant.contains("follow")) {
        QObject::connect(plot, &QCustomPlot::beforeReplot, [plot] {
            bool found = false;
            const QCPRange span = plot->graph(0)->getKeyRange(found);
            if (found)
                plot->xAxis->setRange(0, std::max(1.0, span.upper));
        });
    } else if (variant.contains("whole")) {
        plot->xAxis->setRange(0, seconds + 10);
    }

    auto* portChoice = window.findChild<QComboBox*>(QStringLiteral("zmuSerialNumber"));
    if (!QTest::qWaitFor([&] { return portChoice->count() > 0; }, 5000)) {
        std::fprintf(stderr, "device not listed\n");
        return 1;
    }
    window.findChild<QComboBox*>(QStringLiteral("channelCount"))->setCurrentIndex(3);
    if (hidden)
        window.findChild<QPushButton*>(QStringLiteral("mapTuner"))->click();
    window.findChild<QSpinBox*>(QStringLiteral("refreshRate"))->setValue(refreshMs);
    window.findChild<QPushButton*>(QStringLiteral("pushButton_2"))->click();
    QTest::qWait(200);
    window.findChild<QPushButton*>(QStringLiteral("startLogging"))->click();
    if (!QTest::qWaitFor([&] { return int(storedPointCount(plot->graph(0))) > 100; }, 5000)) {
        std::fprintf(stderr, "no data arrives\n");
        return 1;
    }

    device.clearReceived();
    const int startCount = int(storedPointCount(plot->graph(0)));
    const int startReplots = replots;
    const double startThread = threadCpuSeconds();
    const double startProcess = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // A real event loop: QTest::qWait sleeps between its rounds of events.
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = wall.elapsed() / 1000.0;
    const double guiCpu = threadCpuSeconds() - startThread;
    const double processCpu = processCpuSeconds() - startProcess;
    const int responses = int(storedPointCount(plot->graph(0))) - startCount;
    const int requests = device.receivedCases().count(102);

    window.findChild<QPushButton*>(QStringLiteral("stopLogging"))->click();
    QTest::qWait(100);

    std::fprintf(stderr, "refresh %d ms, 128 channels%s, %.1f s measured\n", refreshMs,
                 hidden                      ? " (all hidden)"
                 : variant.contains("follow") ? " (range follows the run)"
                 : variant.contains("whole")  ? " (whole run in view)"
                                              : "",
                 elapsed);
    std::fprintf(stderr, "data responses handled: %d (%.0f /s)\n", responses, responses / elapsed);
    std::fprintf(stderr, "data requests the device received: %d (%.0f /s)\n", requests, requests / elapsed);
    std::fprintf(stderr, "GUI thread CPU: %.1f %% of a core, %.1f us per response\n", 100.0 * guiCpu / elapsed,
                 1e6 * guiCpu / qMax(1, responses));
    std::fprintf(stderr, "whole process CPU (with the device thread): %.1f %% of a core\n",
                 100.0 * processCpu / elapsed);
    std::fprintf(stderr, "replots: %.1f /s\n", (replots - startReplots) / elapsed);
    std::fprintf(stderr, "points per graph at the end: %d; data log bytes: %lld\n", int(storedPointCount(plot->graph(0))),
                 bytesBelow(home.path()));
    return 0;
}
