// Faults of the device and its link, injected during a logging run of the
// real window: it survives, stays responsive, keeps every line of its data
// log intact and recovers as far as the link allows.
#include "sentlines.h"
#include "windowfixture.h"

#include "datalogwriter.h"
#include "device.pb.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <vector>

using e2e::WindowFixture;

namespace {

enum class Fault { Garbage, RandomGarbage, HugeLengthPrefix, SingleBytes, UnknownCases, NeverAnswers };

// What the run must show after the fault.
enum class Recovery {
    // Frames the receiver could not tell from noise may be lost, later ones arrive.
    Resynchronised,
    // Every sample arrives, in order.
    NothingLost,
    // No answer, and nothing else happens either.
    Silent,
};

constexpr int kRunChannels = 32; // combo index 0
constexpr int kDataRequestCase = 102;

QString logsFolder(const WindowFixture& fixture)
{
    return QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerLogs"));
}

QStringList logFiles(const WindowFixture& fixture)
{
    QStringList paths;
    for (const QString& name : e2e::filesIn(logsFolder(fixture), QStringLiteral("*.log")))
        paths.append(QDir(logsFolder(fixture)).filePath(name));
    return paths;
}

// The data lines of a log file: every complete line after the header.
QList<QByteArray> dataLines(const QString& path)
{
    QList<QByteArray> lines = e2e::readWholeFile(path).split('\n');
    lines.removeLast(); // empty, or a line still being written
    return lines.mid(1);
}

// Every complete line is the header or a whole data line of the run's
// channel count, and the data lines are answers the device sent, in the
// order it sent them; with `contiguous`, none of them is missing.
QString logFileProblem(const QString& path, SimulatedDevice& device, bool contiguous)
{
    QByteArray content = e2e::readWholeFile(path);
    if (!content.endsWith('\n'))
        return QStringLiteral("the last line is incomplete");
    const QList<QByteArray> lines = e2e::readLines(path);
    if (lines.isEmpty() || !lines.first().startsWith("#;timestamp;") || lines.first().count(';') != 130)
        return QStringLiteral("no header line");
    static const QRegularExpression dataLine(QStringLiteral("^\\d+;\\d+;(-?\\d+;){%1}$").arg(kRunChannels));
    const QList<QByteArray> sent = e2e::sentDataLines(device);
    int next = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (!dataLine.match(QString::fromLatin1(line)).hasMatch())
            return QStringLiteral("line %1 is not a data line: %2").arg(i + 1).arg(QString::fromLatin1(line.left(80)));
        const int found = sent.indexOf(line, next);
        if (found < 0)
            return QStringLiteral("line %1 was not sent, or not in this order").arg(i + 1);
        if (contiguous && i > 1 && found != next)
            return QStringLiteral("%1 samples missing before line %2").arg(found - next).arg(i + 1);
        next = found + 1;
    }
    return QString();
}

// A timer of the window's thread fires about on time: nothing blocks the
// event loop. Generous, for a loaded two-core machine.
bool eventLoopResponsive()
{
    QElapsedTimer clock;
    clock.start();
    qint64 firedAfter = -1;
    QTimer::singleShot(20, [&] { firedAfter = clock.elapsed(); });
    return e2e::waitFor([&] { return firedAfter >= 0; }, 5000) && firedAfter < 1000;
}

// The new run's file is the one written last.
QString newestLog(const WindowFixture& fixture)
{
    const QFileInfoList files =
        QDir(logsFolder(fixture)).entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.first().filePath();
}

void startRun(WindowFixture& fixture)
{
    fixture.clearStatus();
    fixture.widget<QPushButton>(QStringLiteral("startLogging"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started")));
    QTRY_VERIFY(!newestLog(fixture).isEmpty() && dataLines(newestLog(fixture)).size() >= 5);
}

void prepareWindow(WindowFixture& fixture)
{
    fixture.widget<QComboBox>(QStringLiteral("channelCount"))->setCurrentIndex(0);
    fixture.widget<QSpinBox>(QStringLiteral("refreshRate"))->setValue(20);
}

QStringList portItems(WindowFixture& fixture)
{
    auto* combo = fixture.widget<QComboBox>(QStringLiteral("zmuSerialNumber"));
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Recovery)

class DeviceFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { e2e::resetUserState(); }

    void faultDuringALoggingRun_data();
    void faultDuringALoggingRun();
    void unplugMidFrameDisconnectsAndReplugConnectsAgain();
    void bootloaderReenumerationListsTheBareSerialNumber();
};

void DeviceFaultsTest::faultDuringALoggingRun_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("garbage");
    QTest::addColumn<Recovery>("recovery");

    QTest::newRow("garbage bytes") << Fault::Garbage << QByteArray(40, char(0xA5)) << Recovery::Resynchronised;
    QTest::newRow("random garbage") << Fault::RandomGarbage << QByteArray() << Recovery::Resynchronised;
    // Noise that reads as a length below the receiver's bound.
    QTest::newRow("garbage read as a 1 MiB length")
        << Fault::Garbage << QByteArray::fromHex("00001000a5a5a5a5a5a5a5a5") << Recovery::Resynchronised;
    QTest::newRow("a prefix claiming gigabytes") << Fault::HugeLengthPrefix << QByteArray()
                                                 << Recovery::Resynchronised;
    QTest::newRow("frames split into single bytes") << Fault::SingleBytes << QByteArray() << Recovery::NothingLost;
    QTest::newRow("responses of unknown cases") << Fault::UnknownCases << QByteArray() << Recovery::NothingLost;
    QTest::newRow("a device that never answers") << Fault::NeverAnswers << QByteArray() << Recovery::Silent;
}

void DeviceFaultsTest::faultDuringALoggingRun()
{
    QFETCH(Fault, fault);
    QFETCH(QByteArray, garbage);
    QFETCH(Recovery, recovery);

    WindowFixture fixture;
    prepareWindow(fixture);
    QVERIFY(fixture.connectDevice());
    SimulatedDevice& device = *fixture.device();
    startRun(fixture);
    const QString path = newestLog(fixture);

    switch (fault) {
    case Fault::Garbage:
        device.sendBytes(garbage);
        break;
    case Fault::RandomGarbage:
        for (int bytes : {1, 3, 16, 64, 1000}) {
            device.sendGarbage(bytes);
            QTest::qWait(50);
        }
        break;
    case Fault::HugeLengthPrefix:
        device.sendHugeLengthPrefix();
        break;
    case Fault::SingleBytes:
        device.setSplitIntoSingleBytes(true);
        break;
    case Fault::UnknownCases:
        for (int caseNumber : {250, 3, 9999, 536870911})
            device.sendUnknownCase(caseNumber);
        break;
    case Fault::NeverAnswers:
        device.setAnswerDelayMs(24 * 3600 * 1000);
        break;
    }
    const int linesAtFault = dataLines(path).size();
    QVERIFY(eventLoopResponsive());

    if (recovery == Recovery::Silent) {
        // What was on its way may still arrive; then nothing, while the window keeps asking.
        const int requestsBefore = device.receivedCases().count(kDataRequestCase);
        QTRY_VERIFY(device.receivedCases().count(kDataRequestCase) >= requestsBefore + 50);
        const int linesAfterSilence = dataLines(path).size();
        QVERIFY(linesAfterSilence <= linesAtFault + 10);
        QTest::qWait(300);
        QCOMPARE(dataLines(path).size(), linesAfterSilence);
    } else {
        // Later frames get through again.
        QTRY_VERIFY_WITH_TIMEOUT(dataLines(path).size() >= linesAtFault + 20, 20000);
    }
    QVERIFY(eventLoopResponsive());
    QVERIFY(fixture.window().isVisible());
    QCOMPARE(fixture.widget<QPushButton>(QStringLiteral("pushButton_2"))->text(), QStringLiteral("Disconnect"));

    device.setSplitIntoSingleBytes(false);
    fixture.widget<QPushButton>(QStringLiteral("stopLogging"))->click();
    fixture.widget<QPushButton>(QStringLiteral("pushButton_2"))->click();
    const QString problem = logFileProblem(path, device, recovery == Recovery::NothingLost);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void DeviceFaultsTest::unplugMidFrameDisconnectsAndReplugConnectsAgain()
{
    WindowFixture fixture;
    prepareWindow(fixture);
    QVERIFY(fixture.connectDevice());
    SimulatedDevice& device = *fixture.device();
    startRun(fixture);
    const QString firstLog = newestLog(fixture);

    // Byte by byte, the window is inside a frame almost all the time.
    device.setSplitIntoSingleBytes(true);
    const int lines = dataLines(firstLog).size();
    QTRY_VERIFY(dataLines(firstLog).size() >= lines + 2);
    fixture.clearStatus();
    QElapsedTimer clock;
    clock.start();
    device.unplug();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Disconnected"), 5000));
    const qint64 disconnectedAfter = clock.elapsed();
    qInfo("Disconnected %lld ms after the unplug", disconnectedAfter);
    QVERIFY(disconnectedAfter < 1000);
    QCOMPARE(fixture.widget<QPushButton>(QStringLiteral("pushButton_2"))->text(), QStringLiteral("Connect"));
    QVERIFY(portItems(fixture).isEmpty());
    QVERIFY(eventLoopResponsive());
    const QString problem = logFileProblem(firstLog, device, true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    device.setSplitIntoSingleBytes(false);
    device.replug();
    QTRY_COMPARE(portItems(fixture), QStringList{QStringLiteral("SIM00001 ZMU")});
    QVERIFY(fixture.connectDevice());
    startRun(fixture);
    QStringList logs = logFiles(fixture);
    QCOMPARE(logs.size(), 2);
    logs.removeAll(firstLog);
    QCOMPARE(logs.size(), 1);
    const QString secondLog = logs.first();
    fixture.widget<QPushButton>(QStringLiteral("pushButton_2"))->click();
    const QString secondProblem = logFileProblem(secondLog, device, true);
    QVERIFY2(secondProblem.isEmpty(), qPrintable(secondProblem));
}

void DeviceFaultsTest::bootloaderReenumerationListsTheBareSerialNumber()
{
    WindowFixture fixture;
    prepareWindow(fixture);
    QVERIFY(fixture.connectDevice());
    SimulatedDevice& device = *fixture.device();
    startRun(fixture);
    const QString path = newestLog(fixture);

    fixture.clearStatus();
    device.reenumerateAsBootloader();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Disconnected")));
    QTRY_COMPARE(portItems(fixture), QStringList{QStringLiteral("SIM00001")});
    const QString problem = logFileProblem(path, device, true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // The bootloader answers none of the window's requests: connected, and nothing more.
    QVERIFY(fixture.connectDevice());
    fixture.widget<QPushButton>(QStringLiteral("startLogging"))->click();
    QTRY_VERIFY(device.receivedCases().contains(100));
    QVERIFY(eventLoopResponsive());
    QVERIFY(!fixture.statusMessages().contains(QStringLiteral("Received logger started")));

    device.replug();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Disconnected")));
    QTRY_COMPARE(portItems(fixture), QStringList{QStringLiteral("SIM00001 ZMU")});
    QVERIFY(fixture.connectDevice());
    startRun(fixture);
    QCOMPARE(logFiles(fixture).size(), 2);
}

QTEST_MAIN(DeviceFaultsTest)
#include "tst_devicefaults.moc"
