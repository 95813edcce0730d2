// A long logging run at 1 kHz x 128 channels with a CAN capture: nothing
// the device sent is lost, memory grows only with the stored points and
// the window's CPU use stays flat. DATALOGGER_SOAK_SECONDS sets the length
// of the run (20 s by default).
#include "windowfixture.h"

#include "dataloggerapp.h"
#include "device.pb.h"
#include "portsource.h"
#include "simulateddevice.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <qcustomplot.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kChannels = 128;

int soakSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("DATALOGGER_SOAK_SECONDS");
    return seconds > 0 ? qMax(6, seconds) : 20;
}
constexpr int kCanFramesPerSecondPerBus = 500;

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Sample {
    double wallSeconds;
    double windowCpuSeconds; // the window's (GUI) thread
    double processCpuSeconds;
    qint64 residentBytes;
    qint64 storedPoints;
};

// Lines of a file and whether each data line's number is its index.
struct LineCount {
    qint64 lines = 0;
    bool numbersConsecutive = true;
};

LineCount countLines(const QString& path, bool dataLog)
{
    LineCount count;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return count;
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        if (!line.endsWith('\n'))
            break;
        if (dataLog && count.lines > 0 && line.left(line.indexOf(';')).toLongLong() != count.lines - 1)
            count.numbersConsecutive = false;
        ++count.lines;
    }
    if (dataLog)
        --count.lines; // the header
    return count;
}

QString onlyFile(const QString& folder, const QString& pattern)
{
    const QStringList names = QDir(folder).entryList({pattern}, QDir::Files);
    return names.size() == 1 ? QDir(folder).filePath(names.first()) : QString();
}

// The trace lines of a long run would fill the test log; the test's own
// output goes to the real standard output again afterwards.
class SilencedStandardOutput
{
public:
    SilencedStandardOutput()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~SilencedStandardOutput()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

} // namespace

class SoakTest : public QObject
{
    Q_OBJECT

private slots:
    void longRunLosesNothingAndStaysFlat();
};

void SoakTest::longRunLosesNothingAndStaysFlat()
{
    const int seconds = soakSeconds();
    e2e::resetUserState();

    std::atomic<qint64> dataSent{0};
    std::atomic<qint64> framesSent{0};
    SimulatedDeviceOptions options;
    options.serialNumber = QStringLiteral("SOAK0001");
    options.canFramesPerSecond = kCanFramesPerSecondPerBus;
    options.sentResponsesKept = 0;
    options.onResponseQueued = [&](const std::string& payload) {
        device::Response response;
        if (!response.ParseFromString(payload))
            return;
        if (response.has_logger_data())
            ++dataSent;
        else if (response.has_candump_frame())
            ++framesSent;
    };
    PortSource ports(false);
    SimulatedDevice device(&ports, options);
    QVERIFY(device.start());

    // Not the fixture: it keeps every status text, which over an hour would
    // outgrow the stored points.
    DataLoggerApp window(ports);
    window.show();
    auto* portList = window.findChild<QComboBox*>(QStringLiteral("zmuSerialNumber"));
    auto* connectButton = window.findChild<QPushButton*>(QStringLiteral("pushButton_2"));
    window.findChild<QComboBox*>(QStringLiteral("channelCount"))->setCurrentIndex(3);
    window.findChild<QSpinBox*>(QStringLiteral("refreshRate"))->setValue(1);
    QCustomPlot* plot = window.findChild<QCustomPlot*>();
    const QString logs = e2e::vornaqtelPath() + QStringLiteral("/SOAK0001/extLoggerLogs");

    QTRY_VERIFY(portList->count() == 1);
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QTRY_COMPARE(connectButton->text(), QStringLiteral("Disconnect"));
    QString logPath;
    QString capturePath;
    QList<Sample> samples;
    {
        SilencedStandardOutput silenced;
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("startLogging")), Qt::LeftButton);
        QTRY_VERIFY(!(logPath = onlyFile(logs, QStringLiteral("*.log"))).isEmpty());
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("candump")), Qt::LeftButton);
        QTRY_VERIFY(!(capturePath = onlyFile(logs, QStringLiteral("can-*.candump"))).isEmpty());

        // A plain event loop: QTest's waits sleep between passes, which
        // would hold the window far below 1 kHz.
        QElapsedTimer clock;
        QEventLoop loop;
        QTimer sampler;
        sampler.setTimerType(Qt::PreciseTimer);
        const auto sample = [&] {
            samples.append({clock.elapsed() / 1000.0, cpuSeconds(RUSAGE_THREAD), cpuSeconds(RUSAGE_SELF),
                            residentBytes(), e2e::plottedCount(plot, 0) * kChannels});
            if (samples.size() > seconds)
                loop.quit();
        };
        QObject::connect(&sampler, &QTimer::timeout, sample);
        clock.start();
        sample();
        sampler.start(1000);
        loop.exec();
        sampler.stop();
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("stopLogging")), Qt::LeftButton);
        device.setCanFramesPerSecond(0);
        // What is on its way still arrives; then the counts must meet.
        QTRY_VERIFY_WITH_TIMEOUT(device.receivedCases().contains(101), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(e2e::plottedCount(plot, 0), dataSent.load(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(countLines(capturePath, false).lines, framesSent.load(), 60000);
    }

    const LineCount data = countLines(logPath, true);
    QCOMPARE(data.lines, dataSent.load());
    QVERIFY(data.numbersConsecutive);

    // From the end of the warm-up on, halves of the run.
    const Sample& begin = samples.at(2);
    const Sample& middle = samples.at(2 + (samples.size() - 3) / 2);
    const Sample& end = samples.last();
    const double firstHalf = (middle.windowCpuSeconds - begin.windowCpuSeconds) / (middle.wallSeconds - begin.wallSeconds);
    const double secondHalf = (end.windowCpuSeconds - middle.windowCpuSeconds) / (end.wallSeconds - middle.wallSeconds);
    const double processFirst = (middle.processCpuSeconds - begin.processCpuSeconds) / (middle.wallSeconds - begin.wallSeconds);
    const double processSecond = (end.processCpuSeconds - middle.processCpuSeconds) / (end.wallSeconds - middle.wallSeconds);
    const qint64 points = end.storedPoints - begin.storedPoints;
    const double bytesPerPoint = points > 0 ? double(end.residentBytes - begin.residentBytes) / double(points) : 0;
    qInfo("%d s: %lld data responses (%.0f per second), %lld CAN frames, all stored", seconds, dataSent.load(),
          double(dataSent.load()) / end.wallSeconds, framesSent.load());
    qInfo("resident memory %.1f MB -> %.1f MB for %lld points: %.1f bytes per point", begin.residentBytes / 1e6,
          end.residentBytes / 1e6, points, bytesPerPoint);
    qInfo("CPU per second, window thread: %.3f first half, %.3f second half; whole process: %.3f, %.3f", firstHalf,
          secondHalf, processFirst, processSecond);

    QVERIFY(dataSent.load() >= qint64(seconds) * 100);
    QVERIFY(framesSent.load() >= qint64(seconds) * 100);
#ifndef __SANITIZE_ADDRESS__
    // The points are 16 bytes each; their containers grow by doubling. Under
    // AddressSanitizer resident memory and CPU say more about the sanitizer.
    QVERIFY2(bytesPerPoint < 64, qPrintable(QString::number(bytesPerPoint)));
    QVERIFY2(secondHalf < 2.0 * firstHalf + 0.05, qPrintable(QStringLiteral("%1 %2").arg(firstHalf).arg(secondHalf)));
#endif
}

int main(int argc, char* argv[])
{
    // QtTest ends a test function after five minutes unless told otherwise.
    qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((qint64(soakSeconds()) * 2 + 300) * 1000));
    QApplication application(argc, argv);
    SoakTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_soak.moc"
