// The link thread under load, through the real window and the simulated
// device over a pseudo-terminal.
//   bench_link relay [seconds=60] [frames per second per bus=8000] [piece bytes=64]
//     two buses relayed in pieces across frame edges, the window's thread
//     blocked 2 s every 10 s: frames lost, longest delay from the device
//     queueing a frame to its line being in the capture file.
//   bench_link logging [seconds=20]
//     128 channels polled every 1 ms with the whole run in view: spacing of
//     the device timestamps in the data log, CPU of the GUI, link and poll
//     clock threads, read/write system calls per sample of the last two.
//   bench_link idle [seconds=10]
//     the window without a device: CPU per second.
#include "benchhome.h"
#include "windowfixture.h"

#include "dataloggerapp.h"
#include "device.pb.h"
#include "portsource.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <qcustomplot.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the threads whose name is `name`, or of the main thread.
double threadCpuSeconds(const QString& name)
{
    const double tick = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        comm.open(QIODevice::ReadOnly);
        const QString threadName = QString::fromLatin1(comm.readAll()).trimmed();
        const bool main = task.toLongLong() == getpid();
        if ((name.isEmpty() && !main) || (!name.isEmpty() && threadName != name))
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        stat.open(QIODevice::ReadOnly);
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            total += (fields.at(11).toDouble() + fields.at(12).toDouble()) / tick;
    }
    return total;
}

// Read and write system calls (syscr + syscw of /proc/.../io) made so far by
// the threads named `name`.
qint64 threadIoCalls(const QString& name)
{
    qint64 total = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        comm.open(QIODevice::ReadOnly);
        if (QString::fromLatin1(comm.readAll()).trimmed() != name)
            continue;
        QFile io(QStringLiteral("/proc/self/task/%1/io").arg(task));
        io.open(QIODevice::ReadOnly);
        for (const QByteArray& line : io.readAll().split('\n')) {
            if (line.startsWith("syscr: ") || line.startsWith("syscw: "))
                total += line.mid(7).toLongLong();
        }
    }
    return total;
}

QString newestFile(const QString& folder, const QString& pattern)
{
    const QFileInfoList files = QDir(folder).entryInfoList({pattern}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.first().filePath();
}

// Connects, presses `button` and waits for the device's `answer`; the logs
// folder, or nothing when any of it failed.
QString connectAndPress(e2e::WindowFixture& fixture, const QString& button, const QString& answer)
{
    if (!fixture.connectDevice())
        return QString();
    fixture.widget<QPushButton>(button)->click();
    if (!fixture.waitForStatus(answer, 10000))
        return QString();
    return QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerLogs"));
}

// Blocks the window's thread for 2 s every 10 s, as a long import would.
void stallEveryTenSeconds(QObject* owner)
{
    auto* stall = new QTimer(owner);
    QObject::connect(stall, &QTimer::timeout, [] { QThread::msleep(2000); });
    stall->start(10000);
}

int relay(int seconds, int perBus, int pieceBytes)
{
    std::mutex mutex;
    std::vector<Clock::time_point> queuedAt; // of each relayed frame, in send order
    queuedAt.reserve(std::size_t(seconds + 5) * std::size_t(perBus) * 2);
    std::atomic<bool> capturing{false};

    SimulatedDeviceOptions options;
    options.canFramesPerSecond = 0;
    options.sentResponsesKept = 0;
    options.pieceBytes = pieceBytes;
    options.onResponseQueued = [&](const std::string& payload) {
        device::Response response;
        if (!capturing || !response.ParseFromString(payload) || !response.has_candump_frame())
            return;
        std::lock_guard<std::mutex> lock(mutex);
        queuedAt.push_back(Clock::now());
    };
    e2e::WindowFixture fixture(true, options);
    const QString logs = connectAndPress(fixture, QStringLiteral("candump"), QStringLiteral("Candump started"));
    if (logs.isEmpty())
        return 1;
    const QString capture = newestFile(logs, QStringLiteral("*.candump"));

    // Watches the file from a thread of its own: the window's is stalled.
    std::atomic<bool> watching{true};
    double longestDelayMs = 0;
    qint64 linesSeen = 0;
    std::thread watcher([&] {
        QFile file(capture);
        file.open(QIODevice::ReadOnly);
        while (watching) {
            const QByteArray fresh = file.readAll();
            const auto now = Clock::now();
            const qint64 lines = fresh.count('\n');
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (qint64 i = linesSeen; i < linesSeen + lines && i < qint64(queuedAt.size()); ++i)
                    longestDelayMs = std::max(longestDelayMs,
                                              std::chrono::duration<double, std::milli>(now - queuedAt[std::size_t(i)]).count());
                linesSeen += lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    capturing = true;
    fixture.device()->setCanFramesPerSecond(perBus);
    QObject stalls;
    stallEveryTenSeconds(&stalls);
    QTest::qWait(seconds * 1000);
    fixture.device()->setCanFramesPerSecond(0);
    QTest::qWait(3000);
    watching = false;
    watcher.join();

    std::lock_guard<std::mutex> lock(mutex);
    std::printf("relay: %d s, 2 x %d frames/s, %d-byte pieces, window blocked 2 s every 10 s\n", seconds, perBus,
                pieceBytes);
    std::printf("  frames sent %zu, in the capture %lld, lost %lld\n", queuedAt.size(), linesSeen,
                qint64(queuedAt.size()) - linesSeen);
    std::printf("  longest delay from queueing to file: %.1f ms\n", longestDelayMs);
    return 0;
}

int logging(int seconds)
{
    SimulatedDeviceOptions options;
    options.sentResponsesKept = 0;
    e2e::WindowFixture fixture(true, options);
    fixture.widget<QComboBox>(QStringLiteral("channelCount"))->setCurrentIndex(3);
    fixture.widget<QSpinBox>(QStringLiteral("refreshRate"))->setValue(1);
    const QString logs =
        connectAndPress(fixture, QStringLiteral("startLogging"), QStringLiteral("Received logger started"));
    if (logs.isEmpty())
        return 1;

    QElapsedTimer run;
    run.start();
    // The whole run in view, as a user zoomed out to see it all.
    QTimer view;
    QObject::connect(&view, &QTimer::timeout, [&] {
        fixture.plot()->xAxis->setRange(0, run.elapsed() / 1000.0 + 1);
        fixture.plot()->replot(QCustomPlot::rpQueuedReplot);
    });
    view.start(250);
    const double guiBefore = threadCpuSeconds(QString());
    const double linkBefore = threadCpuSeconds(QStringLiteral("link"));
    const double clockBefore = threadCpuSeconds(QStringLiteral("pollclock"));
    const qint64 linkCallsBefore = threadIoCalls(QStringLiteral("link"));
    const qint64 clockCallsBefore = threadIoCalls(QStringLiteral("pollclock"));
    const qint64 linesBefore = e2e::readLines(newestFile(logs, QStringLiteral("*.log"))).size();
    QTest::qWait(seconds * 1000);
    const double guiCpu = threadCpuSeconds(QString()) - guiBefore;
    const double linkCpu = threadCpuSeconds(QStringLiteral("link")) - linkBefore;
    const double clockCpu = threadCpuSeconds(QStringLiteral("pollclock")) - clockBefore;
    const qint64 linkCalls = threadIoCalls(QStringLiteral("link")) - linkCallsBefore;
    const qint64 clockCalls = threadIoCalls(QStringLiteral("pollclock")) - clockCallsBefore;
    const qint64 linesWritten = e2e::readLines(newestFile(logs, QStringLiteral("*.log"))).size() - linesBefore;
    fixture.widget<QPushButton>(QStringLiteral("stopLogging"))->click();
    QTest::qWait(500);

    QList<QByteArray> lines = e2e::readLines(newestFile(logs, QStringLiteral("*.log")));
    std::vector<qint64> spacing;
    qint64 previous = -1;
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).split(';');
        if (fields.size() < 2)
            continue;
        const qint64 stamp = fields.at(1).toLongLong();
        if (previous >= 0)
            spacing.push_back(stamp - previous);
        previous = stamp;
    }
    std::sort(spacing.begin(), spacing.end());
    const auto at = [&](double q) { return spacing.empty() ? -1 : spacing[std::size_t(q * (spacing.size() - 1))]; };
    const qint64 bursts = std::count_if(spacing.begin(), spacing.end(), [](qint64 s) { return s == 0; });
    std::printf("logging: %d s, 128 channels, 1 ms refresh, whole run in view\n", seconds);
    std::printf("  samples %zu (%.0f/s); timestamp spacing ms: median %lld, p99 %lld, max %lld; equal stamps %lld\n",
                spacing.size() + 1, (spacing.size() + 1) / double(seconds), at(0.5), at(0.99),
                spacing.empty() ? -1 : spacing.back(), bursts);
    std::printf("  CPU: GUI thread %.1f%%, link thread %.1f%%, poll clock thread %.1f%% of a core\n",
                100 * guiCpu / seconds, 100 * linkCpu / seconds, 100 * clockCpu / seconds);
    // Reads and writes only (the port, the data log, standard output, the
    // wake-ups): strace -c -f on the process counts every kind.
    const auto perSample = [&](qint64 calls) { return linesWritten ? double(calls) / linesWritten : -1.0; };
    std::printf("  link thread: %lld read/write system calls for %lld samples, %.2f per sample, %.1f us CPU per sample\n",
                linkCalls, linesWritten, perSample(linkCalls), linesWritten ? 1e6 * linkCpu / linesWritten : -1.0);
    // The clock's tick wakes the link thread: one write here, one read there.
    std::printf("  poll clock thread: %.2f per sample; both: %.2f per sample\n", perSample(clockCalls),
                perSample(linkCalls + clockCalls));
    return 0;
}

int idle(int seconds)
{
    // The system's ports, as the program lists them.
    PortSource ports(true);
    DataLoggerApp window(ports);
    window.show();
    QTest::qWait(1000);
    const double before = processCpuSeconds();
    QTest::qWait(seconds * 1000);
    const double cpu = processCpuSeconds() - before;
    std::printf("idle: %d s, no device: %.3f CPU-s, %.2f%% of a core\n", seconds, cpu, 100 * cpu / seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("relay");
    const auto number = [&](int index, int fallback) { return argc > index ? std::max(1, atoi(argv[index])) : fallback; };
    if (mode == QLatin1String("relay"))
        return relay(number(2, 60), number(3, 8000), number(4, 64));
    if (mode == QLatin1String("logging"))
        return logging(number(2, 20));
    if (mode == QLatin1String("idle"))
        return idle(number(2, 10));
    std::fprintf(stderr, "usage: bench_link relay|logging|idle [seconds] ...\n");
    return 2;
}
