// The link under the conditions real adapters and busy windows make: every
// frame the device sends lands in the capture and every data answer in the
// data log, in order, whatever the chunking or rate, also while the
// window's thread is blocked; after noise the link is back within a second.
#include "sentlines.h"
#include "windowfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

using e2e::WindowFixture;

namespace {

// Counted in the device's received cases before and after a run, to hold the number of data
// requests against the refresh interval.
constexpr int kDataRequestCase = 102;

// One row of everyFrameArrives. The first four fields shape the device's sending, refreshMs goes
// into the window's spin box, and the two flags add a disturbance in the middle of the run.
struct Condition
{
    int pieceBytes = 0;
    bool randomPieces = false;
    bool singleBytes = false;
    int bytesPerSecond = 0;
    int canFramesPerSecond = 0; // per bus
    // Also the divisor for the expected number of requests, so it must not be 0.
    int refreshMs = 20;
    bool noise = false;
    bool reopenWhileStreaming = false;
    // A quarter of it passes before the 2 s stall and a quarter after it: 4000 gives 1000 + 2000 +
    // 1000 ms of polling, plus the time of any disturbance.
    int runMs = 4000;
};

QString newestFile(const QString& folder, const QString& pattern)
{
    // QDir::Time sorts the latest modified file first.
    const QFileInfoList files = QDir(folder).entryInfoList({pattern}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.first().filePath();
}

// The complete lines of a recording, without its header when it has one.
QList<QByteArray> recordedLines(const QString& path, bool header)
{
    QList<QByteArray> lines = e2e::readWholeFile(path).split('\n');
    lines.removeLast();
    // mid(1) of an empty list is empty, so a file without a complete line is no special case.
    return header ? lines.mid(1) : lines;
}

// Empty when `recorded` is `sent` from some point on, in order; up to
// `allowedGaps` frames may be missing in between (noise may hide them).
QString sequenceProblem(const QList<QByteArray>& recorded, const QList<QByteArray>& sent, int allowedGaps)
{
    if (recorded.isEmpty())
        return QStringLiteral("nothing recorded");
    // The first recorded line fixes the starting point; lines sent before it do not count as
    // missing.
    int next = sent.indexOf(recorded.first());
    if (next < 0)
        return QStringLiteral("the first line was never sent: %1").arg(QString::fromLatin1(recorded.first()));
    int missing = 0;
    for (int i = 0; i < recorded.size(); ++i) {
        // Searching from the line after the previous match enforces the order: a line recorded
        // twice or too late is not found again, unless the device sent an equal one later.
        const int found = sent.indexOf(recorded.at(i), next);
        if (found < 0)
            return QStringLiteral("line %1 was not sent, or not in this order").arg(i + 1);
        missing += found - next;
        next = found + 1;
    }
    // The lines sent after the last recorded one are missing too. For A B C D E sent and B D
    // recorded, C adds 1 in the loop and E adds 1 here, while A is not counted: 2 missing.
    missing += sent.size() - next;
    if (missing > allowedGaps)
        return QStringLiteral("%1 of %2 lines missing").arg(missing).arg(sent.size());
    return QString();
}

// Runs of sent lines missing between (and after) the recorded ones, which
// must be in the order sent.
int missingRuns(const QList<QByteArray>& recorded, const QList<QByteArray>& sent)
{
    // If the first line was never sent, this is -1, the first search in the loop finds nothing
    // either, and the result is -1.
    int next = recorded.isEmpty() ? 0 : sent.indexOf(recorded.first());
    int runs = 0;
    for (const QByteArray& line : recorded) {
        const int found = sent.indexOf(line, next);
        if (found < 0)
            return -1;
        // A gap counts once however long it is. For A B C D E F sent and B C F recorded, the
        // missing D and E make one run, and the result is 1.
        runs += found > next ? 1 : 0;
        next = found + 1;
    }
    return runs + (next < sent.size() ? 1 : 0);
}

} // namespace

// Lets the struct travel through addColumn and QFETCH, which hold the values of a row by their
// metatype. It needs the complete type and has to stand outside any namespace.
Q_DECLARE_METATYPE(Condition)

class LinkConditionsTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each data row, so no row starts with
    // the user state of the one before.
    void init() { e2e::resetUserState(); }
    void everyFrameArrives_data();
    void everyFrameArrives();
    void namedPortThatGoesDisconnects_data();
    void namedPortThatGoesDisconnects();
    void closingTheMainWindowClosesTheCompanions();
    void captureEndedByAGoneDeviceSaysWhy();
    void cyclesAndClosingUnderSaturation();
};

void LinkConditionsTest::everyFrameArrives_data()
{
    QTest::addColumn<Condition>("condition");
    Condition whole;
    whole.canFramesPerSecond = 8000;
    QTest::newRow("whole frames, saturated") << whole;

    Condition usb = whole;
    usb.pieceBytes = 64;
    QTest::newRow("64-byte pieces, saturated") << usb;

    // Polled this fast, the link holds its lines and writes them in batches.
    Condition fast = usb;
    fast.refreshMs = 1;
    QTest::newRow("1 ms polls, 64-byte pieces, saturated") << fast;

    Condition random = whole;
    random.pieceBytes = 100;
    random.randomPieces = true;
    QTest::newRow("random pieces, saturated") << random;

    Condition bytes;
    bytes.singleBytes = true;
    bytes.canFramesPerSecond = 100;
    QTest::newRow("1-byte pieces") << bytes;

    Condition trickle;
    trickle.bytesPerSecond = 1000;
    trickle.refreshMs = 500;
    trickle.canFramesPerSecond = 2;
    trickle.runMs = 6000;
    QTest::newRow("1 kB/s trickle") << trickle;

    Condition noisy = usb;
    noisy.noise = true;
    QTest::newRow("noise bursts, 64-byte pieces, saturated") << noisy;

    Condition reopen = usb;
    reopen.reopenWhileStreaming = true;
    QTest::newRow("opened while the device streams") << reopen;
}

// Connects and starts both recordings, stalls and disturbs the link in mid-run, stops the sending,
// waits for the files to settle, and then compares them with what the device sent and the requests
// with the elapsed time.
void LinkConditionsTest::everyFrameArrives()
{
    QFETCH(Condition, condition);
    SimulatedDeviceOptions options;
    // The bus stays silent until both recordings have started; frames sent earlier could not be in
    // the capture.
    options.canFramesPerSecond = 0;
    options.sentResponsesKept = 500000;
    WindowFixture fixture(true, options);
    SimulatedDevice& device = *fixture.device();
    fixture.widget<QComboBox>(QStringLiteral("channelCount"))->setCurrentIndex(0);
    fixture.widget<QSpinBox>(QStringLiteral("refreshRate"))->setValue(condition.refreshMs);
    // Configuration answers first, whole: the conditions are for the run.
    QVERIFY(fixture.connectDevice());
    const QString backups = QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerBackup"));
    QTRY_VERIFY_WITH_TIMEOUT(!e2e::filesIn(backups, QStringLiteral("*.zmu")).isEmpty(), 5000);
    device.setSplitIntoSingleBytes(condition.singleBytes);
    device.setLinkPacing(condition.pieceBytes, condition.randomPieces, condition.bytesPerSecond);

    const QString logs = QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerLogs"));
    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started"), 15000));
    fixture.widget<QPushButton>(QStringLiteral("startLogging"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started"), 15000));
    // The baseline is taken right before the clock starts, so the requests and the elapsed time
    // cover the same span.
    const int requestsAtStart = device.receivedCases().count(kDataRequestCase);
    QElapsedTimer run;
    run.start();
    device.setCanFramesPerSecond(condition.canFramesPerSecond);

    // qWait keeps the event loop running; the msleep after it does not, so nothing that needs this
    // thread is handled for those 2 s.
    QTest::qWait(condition.runMs / 4);
    // The window's thread busy for 2 s (a long import, a slow replot).
    QThread::msleep(2000);
    if (condition.noise) {
        for (int burst = 0; burst < 3; ++burst) {
            device.sendGarbage(64);
            QTest::qWait(300);
        }
    }
    if (condition.reopenWhileStreaming) {
        auto* button = fixture.widget<QPushButton>(QStringLiteral("pushButton_2"));
        // This click closes the link. The device goes on streaming for the 200 ms before the
        // reconnection, which makes the one gap accepted further down.
        button->click();
        QTest::qWait(200);
        QVERIFY(fixture.connectDevice());
        QElapsedTimer back;
        back.start();
        const QString capture = newestFile(logs, QStringLiteral("*.candump"));
        // Counted after the reconnection, so the wait needs more than 10 new lines within a second
        // and lines from before do not help.
        const int linesNow = recordedLines(capture, false).size();
        QTRY_VERIFY_WITH_TIMEOUT(recordedLines(capture, false).size() > linesNow + 10, 1000);
    }
    QTest::qWait(condition.runMs / 4);
    // Read before the click on stopLogging, while the window is still polling.
    const qint64 pollingMs = run.elapsed();
    fixture.widget<QPushButton>(QStringLiteral("stopLogging"))->click();
    device.setCanFramesPerSecond(0);

    // Everything sent has arrived once the files stop growing.
    const QString dataLog = newestFile(logs, QStringLiteral("*.log"));
    const QString capture = newestFile(logs, QStringLiteral("*.candump"));
    QElapsedTimer settling;
    settling.start();
    // No sum of file sizes is -1, so the loop takes at least two rounds. It ends when two sums 700
    // ms apart are equal, or after 60 s, and then the comparisons decide.
    qint64 sizes = -1;
    for (;;) {
        QTest::qWait(700);
        const qint64 now = QFileInfo(dataLog).size() + QFileInfo(capture).size();
        if (now == sizes || settling.elapsed() > 60000)
            break;
        sizes = now;
    }

    qInfo("%d data lines and %d capture lines recorded of %d and %d sent", int(recordedLines(dataLog, true).size()),
          int(recordedLines(capture, false).size()), int(e2e::sentDataLines(device).size()),
          int(e2e::sentCaptureLines(device).size()));
    // The limit holds for the data log and the capture separately. Without noise not one line may
    // be missing after the first recorded one.
    const int allowedGaps = condition.noise ? 6 : 0;
    if (!condition.reopenWhileStreaming) {
        const QString dataProblem = sequenceProblem(recordedLines(dataLog, true), e2e::sentDataLines(device), allowedGaps);
        QVERIFY2(dataProblem.isEmpty(), qPrintable(QStringLiteral("data log: ") + dataProblem));
        // sequenceProblem reports an empty recording as a problem, so a condition without bus
        // frames has to skip this check.
        if (condition.canFramesPerSecond > 0) {
            const QString captureProblem =
                sequenceProblem(recordedLines(capture, false), e2e::sentCaptureLines(device), allowedGaps);
            QVERIFY2(captureProblem.isEmpty(), qPrintable(QStringLiteral("capture: ") + captureProblem));
        }
    } else {
        // Reopened: what the device sent while no one listened is gone, but
        // everything from the new connection's first frame on arrives: in
        // order, with one gap only, up to the last frame sent.
        const QList<QByteArray> recorded = recordedLines(capture, false);
        const QList<QByteArray> sent = e2e::sentCaptureLines(device);
        QVERIFY(!recorded.isEmpty());
        // indexOf gives the first match, so the last recorded line must be the last one sent and
        // equal to no earlier one.
        QCOMPARE(sent.indexOf(recorded.last()), sent.size() - 1);
        const int runs = missingRuns(recorded, sent);
        QVERIFY2(runs >= 0 && runs <= 1, qPrintable(QStringLiteral("%1 gaps in the capture").arg(runs)));
    }

    // One request per tick, none made up in a burst after the stall.
    const int requests = device.receivedCases().count(kDataRequestCase) - requestsAtStart;
    // With 20 ms and about 4000 ms of polling this is 200 ticks, so 66 to 202 requests pass. The
    // stall alone costs about 100 ticks, which the lower bound of a third leaves room for;
    // catching up on them in a burst could exceed the upper one.
    const qint64 ticks = pollingMs / condition.refreshMs;
    QVERIFY2(requests <= ticks + 2, qPrintable(QStringLiteral("%1 requests in %2 ticks").arg(requests).arg(ticks)));
    QVERIFY2(requests >= ticks / 3, qPrintable(QStringLiteral("%1 requests in %2 ticks").arg(requests).arg(ticks)));
}

void LinkConditionsTest::namedPortThatGoesDisconnects_data()
{
    QTest::addColumn<bool>("deviceGoes");
    QTest::newRow("the device goes (its port fails)") << true;
    QTest::newRow("only the path goes") << false;
}

// Records through a symbolic link to the device's port, takes away either the device or just the
// link, and expects the same from both: disconnected, recording closed, reason shown, and a normal
// connection once the path is back.
void LinkConditionsTest::namedPortThatGoesDisconnects()
{
    QFETCH(bool, deviceGoes);
    // Not listed by itself: the user names its path, as with --port.
    SimulatedDevice device(nullptr);
    QVERIFY(device.start());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ttyNAMED"));
    QVERIFY(QFile::link(device.portPath(), path));
    WindowFixture fixture(false);
    // The part after "=" is the name under which the recordings are found: NAMED1 is the folder in
    // the path of logs.
    fixture.ports().addPort(PortSource::namedPort(path + QStringLiteral("=NAMED1")),
                            PortSource::Listed::WhilePathExists);
    auto* button = fixture.widget<QPushButton>(QStringLiteral("pushButton_2"));
    auto* ports = fixture.widget<QComboBox>(QStringLiteral("zmuSerialNumber"));

    QVERIFY(fixture.connectDevice());
    const QString logs = QDir(e2e::vornaqtelPath()).filePath(QStringLiteral("NAMED1/extLoggerLogs"));
    fixture.widget<QPushButton>(QStringLiteral("startLogging"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started")));
    const QString dataLog = newestFile(logs, QStringLiteral("*.log"));
    // The recording must be under way before the port goes, or there would be nothing to stop.
    QTRY_VERIFY(recordedLines(dataLog, true).size() >= 5);

    // Forgets the messages so far, so that those found below come from the loss of the port.
    fixture.clearStatus();
    QElapsedTimer clock;
    clock.start();
    if (deviceGoes) {
        device.unplug();
    } else {
        QVERIFY(QFile::remove(path));
    }
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Connect"), 2000);
    QVERIFY(fixture.statusMessages().contains(QStringLiteral("Disconnected")));
    const QString stopped = QStringLiteral("Recording stopped: the device is gone");
    QVERIFY(fixture.statusMessages().contains(stopped));
    // The reason must also be readable in a visible label of the status bar, not just have passed
    // through as a message.
    const QList<QLabel*> notes = fixture.window().statusBar()->findChildren<QLabel*>();
    QVERIFY(std::any_of(notes.begin(), notes.end(), [&](QLabel* note) { return note->isVisible() && note->text() == stopped; }));
    // The data log is closed: nothing is added to it any more.
    const QByteArray closed = e2e::readWholeFile(dataLog);
    QTest::qWait(300);
    QCOMPARE(e2e::readWholeFile(dataLog), closed);

    // Back: listed again, and it connects as before.
    if (deviceGoes) {
        QTRY_COMPARE_WITH_TIMEOUT(ports->count(), 0, 5000); // a loaded machine refreshes the list late
        device.replug();
        // The link from before still occupies the name, and QFile::link does not replace an
        // existing file. The new link takes the port path the device has after replugging.
        QFile::remove(path);
        QVERIFY(QFile::link(device.portPath(), path));
    } else {
        QCOMPARE(ports->count(), 0);
        QVERIFY(QFile::link(device.portPath(), path));
    }
    // Starts the count from zero, so the two requests expected below belong to this connection.
    device.clearReceived();
    QVERIFY(fixture.connectDevice());
    // The configuration is read again; the run's polls go on, as after a click.
    QTRY_COMPARE(device.receivedCases().count(151), 2);
}

void LinkConditionsTest::closingTheMainWindowClosesTheCompanions()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    fixture.widget<QPushButton>(QStringLiteral("faultStatus"))->click();
    const auto visibleWindows = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        // topLevelWidgets lists hidden windows too, so just the visible ones are counted: the main
        // window and the two that the buttons open make the 3 waited for.
        return std::count_if(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); });
    };
    QTRY_VERIFY(visibleWindows() >= 3);

    fixture.window().close();
    // The application ends its event loop when no window is left open.
    QTRY_COMPARE(visibleWindows(), 0);
}

void LinkConditionsTest::captureEndedByAGoneDeviceSaysWhy()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started"), 15000));
    const QString logs = QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerLogs"));
    const QString capture = newestFile(logs, QStringLiteral("*.candump"));
    // Five lines show that the capture is running before the device is unplugged.
    QTRY_VERIFY(recordedLines(capture, false).size() >= 5);

    fixture.device()->unplug();
    const QString stopped = QStringLiteral("Recording stopped: the device is gone");
    QTRY_VERIFY_WITH_TIMEOUT(fixture.statusMessages().contains(stopped), 10000);
    const QList<QLabel*> notes = fixture.window().statusBar()->findChildren<QLabel*>();
    QVERIFY(std::any_of(notes.begin(), notes.end(), [&](QLabel* note) { return note->isVisible() && note->text() == stopped; }));
}

void LinkConditionsTest::cyclesAndClosingUnderSaturation()
{
    SimulatedDeviceOptions options;
    options.canFramesPerSecond = 8000;
    // Nothing sent is compared in this test, unlike in everyFrameArrives, which sets a large
    // number here.
    options.sentResponsesKept = 0;
    WindowFixture fixture(true, options);
    auto* rate = fixture.widget<QSpinBox>(QStringLiteral("refreshRate"));
    rate->setFocus();
    // With the old value selected, the typed 1 replaces it instead of being added to its digits;
    // Enter then commits it.
    rate->selectAll();
    QTest::keyClicks(rate, QStringLiteral("1"));
    QTest::keyClick(rate, Qt::Key_Enter);
    QVERIFY(fixture.connectDevice());
    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    fixture.widget<QPushButton>(QStringLiteral("startLogging"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started"), 15000));

    auto* button = fixture.widget<QPushButton>(QStringLiteral("pushButton_2"));
    for (int cycle = 0; cycle < 10; ++cycle) {
        fixture.window().activateWindow();
        // One key goes to the window while the link is up and another, after the click, while it
        // is down.
        QTest::keyClick(&fixture.window(), Qt::Key_H);
        QTest::mouseClick(button, Qt::LeftButton);
        // Read right after the click without waiting: the disconnection has to be complete when
        // the click returns.
        QCOMPARE(button->text(), QStringLiteral("Connect"));
        QTest::keyClick(&fixture.window(), Qt::Key_S);
        // A pseudo-terminal just closed may still be locked for a moment.
        QElapsedTimer reconnecting;
        reconnecting.start();
        // Clicks again until the button reads "Disconnect", for up to 3 s. The text is checked
        // before each further click, because a click on a connected window would close the link
        // again.
        do {
            QTest::mouseClick(button, Qt::LeftButton);
            if (button->text() != QLatin1String("Disconnect"))
                QTest::qWait(20);
        } while (button->text() != QLatin1String("Disconnect") && reconnecting.elapsed() < 3000);
        QCOMPARE(button->text(), QStringLiteral("Disconnect"));
        QTest::qWait(20);
    }
    // Closed and destroyed while the device streams at full rate, then a new
    // window takes over the same device.
    fixture.recreateWindow();
    // The new window must be able to open the port and start a capture, which also shows that the
    // old one has let go of the device.
    QVERIFY(fixture.connectDevice());
    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started"), 15000));
}

QTEST_MAIN(LinkConditionsTest)
#include "tst_linkconditions.moc"
