// A saturated two-bus stream (8,000 classic frames a second per bus, as a
// 1 Mbit/s bus carries) relayed by the simulated device over a
// pseudo-terminal into the real window: frames per second the window keeps
// in the capture file, and the GUI thread's CPU time per frame and in all.
//   bench_canlive_stream [seconds] [frames per second per bus] [hidden]
// "hidden" closes the table window after the start, as a user may.
#include "benchhome.h"
#include "threadcpu.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <cstdio>

namespace {

qint64 captureLines(const QString& folder)
{
    const QStringList files = QDir(folder).entryList({QStringLiteral("can-*.candump")}, QDir::Files);
    if (files.isEmpty())
        return 0;
    QFile file(QDir(folder).filePath(files.first()));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count('\n');
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int perBus = argc > 2 ? std::max(1, atoi(argv[2])) : 8000;

    SimulatedDeviceOptions options;
    options.canFramesPerSecond = perBus;
    options.sentResponsesKept = 0;
    e2e::WindowFixture fixture(true, options);
    if (!fixture.connectDevice()) {
        std::fprintf(stderr, "no connection to the simulated device\n");
        return 1;
    }
    const QString logs = QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerLogs"));

    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    if (!fixture.waitForStatus(QStringLiteral("Candump started"))) {
        std::fprintf(stderr, "the capture did not start\n");
        return 1;
    }
    const bool hidden = argc > 3 && QByteArray(argv[3]) == "hidden";
    if (hidden) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("CandumpWindow"))
                widget->close();
    }
    QTest::qWait(1000); // warm up

    const qint64 linesBefore = captureLines(logs);
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const qint64 frames = captureLines(logs) - linesBefore;

    std::printf("offered           %d frames/s (2 buses x %d), table window %s\n", 2 * perBus, perBus,
                hidden ? "closed" : "shown");
    std::printf("handled           %.0f frames/s over %.1f s (%lld frames)\n", frames / elapsed, elapsed,
                static_cast<long long>(frames));
    std::printf("GUI thread CPU    %.1f %% of one core\n", 100.0 * cpu / elapsed);
    std::printf("GUI CPU per frame %.2f us\n", frames > 0 ? 1e6 * cpu / double(frames) : 0.0);
    std::printf("status messages   %d in the run\n", fixture.statusMessages().size());
    return 0;
}
