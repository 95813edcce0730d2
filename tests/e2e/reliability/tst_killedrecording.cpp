// A logging run and a CAN capture of the real window, in a process of its
// own, killed with SIGKILL at a random moment: the data log and the capture
// file hold what the device sent, line for line, up to the lines held for
// their next write (a few milliseconds) and at most the line being written.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The simulator is started with this serial, the window gets it after the "=" of its port
// argument, and the log folder is looked up under it, so all three must agree.
const QString kSerial = QStringLiteral("KILL0001");

// Complete lines without their LF: "a\nb\nc" gives a and b. Splitting empty content still yields
// one empty element, so removeLast() always has something to remove.
QList<QByteArray> splitLines(const QByteArray& content)
{
    QList<QByteArray> lines = content.split('\n');
    lines.removeLast(); // after the last LF: empty, or the partial last line
    return lines;
}

// Without any LF, lastIndexOf() returns -1 and the whole content counts as partial; after a final
// LF the result is empty.
QByteArray partialLastLine(const QByteArray& content)
{
    return content.mid(content.lastIndexOf('\n') + 1);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Empty unless exactly one file matches, so a second recording in the folder is never silently
// picked over the first.
QString onlyFile(const QString& folder, const QString& pattern)
{
    const QStringList names = QDir(folder).entryList({pattern}, QDir::Files);
    return names.size() == 1 ? QDir(folder).filePath(names.first()) : QString();
}

// `content` must be the first lines of `sent`, the last of them possibly
// cut short. Returns the number of complete lines, -1 after a failed check.
int checkPrefixOf(const QByteArray& content, const QList<QByteArray>& sent, const char* what)
{
    const QList<QByteArray> lines = splitLines(content);
    // Also keeps sent.at(i) below within range.
    if (lines.size() > sent.size()) {
        qWarning("%s: %d lines, the device sent %d", what, int(lines.size()), int(sent.size()));
        return -1;
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i) != sent.at(i)) {
            qWarning("%s: line %d is\n  %s\nthe device sent\n  %s", what, i + 1, lines.at(i).constData(),
                     sent.at(i).constData());
            return -1;
        }
    }
    const QByteArray partial = partialLastLine(content);
    // With 3 complete lines on disk, the partial one must begin sent.at(3). If nothing more was
    // sent there is no such line, and the size test stops at() from running past the end.
    if (!partial.isEmpty() && (lines.size() == sent.size() || !sent.at(lines.size()).startsWith(partial))) {
        qWarning("%s: the partial last line is not the start of the next line sent", what);
        return -1;
    }
    return lines.size();
}

} // namespace

// Two child processes run side by side: a simulated device that records what it sends, and the
// window connected to its port. The files of both are compared only after both have ended.
class KilledRecordingTest : public QObject
{
    Q_OBJECT

private slots:
    void killedRunKeepsWhatWasSentUpToItsLastLines_data();
    void killedRunKeepsWhatWasSentUpToItsLastLines();
};

// The channel count must match the index handed to the window: 0 stands for 32 channels, 1 for 64
// and 3 for 128. The passive row gives no refresh rate and so runs with the harness's default of 1
// ms.
void KilledRecordingTest::killedRunKeepsWhatWasSentUpToItsLastLines_data()
{
    QTest::addColumn<QStringList>("windowArguments");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("deviceArguments");

    QTest::newRow("128 channels polled every 1 ms")
        << QStringList{QStringLiteral("--channels-index"), QStringLiteral("3"), QStringLiteral("--refresh"),
                       QStringLiteral("1")}
        << 128 << QStringList{QStringLiteral("--can-rate"), QStringLiteral("500")};
    QTest::newRow("64 channels polled every 10 ms, link byte by byte")
        << QStringList{QStringLiteral("--channels-index"), QStringLiteral("1"), QStringLiteral("--refresh"),
                       QStringLiteral("10")}
        << 64 << QStringList{QStringLiteral("--can-rate"), QStringLiteral("20"), QStringLiteral("--split")};
    QTest::newRow("32 channels pushed at 1 kHz")
        << QStringList{QStringLiteral("--channels-index"), QStringLiteral("0"), QStringLiteral("--passive")} << 32
        << QStringList{QStringLiteral("--rate"), QStringLiteral("1000"), QStringLiteral("--can-rate"),
                       QStringLiteral("2000")};
}

void KilledRecordingTest::killedRunKeepsWhatWasSentUpToItsLastLines()
{
    QFETCH(QStringList, windowArguments);
    QFETCH(int, channels);
    QFETCH(QStringList, deviceArguments);

    // Declared before both processes, so it is destroyed after them: when a check fails early, the
    // children are killed before their folder is removed.
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString sentPath = temporary.filePath(QStringLiteral("sent.txt"));
    const QString home = temporary.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/runtime")));
    // Qt expects the runtime directory to be accessible to its owner alone.
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess device;
    // Only stderr is passed through; stdout stays readable here, as the port's path arrives on it.
    device.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    device.start(QStringLiteral(DEVICESIM_PROGRAM),
                 QStringList{QStringLiteral("--serial"), kSerial, QStringLiteral("--record"), sentPath}
                     + deviceArguments);
    QVERIFY2(device.waitForStarted(10000), qPrintable(device.errorString()));
    // Waits for a whole line, so that readLine() cannot return half a path.
    QTRY_VERIFY_WITH_TIMEOUT(device.canReadLine(), 10000);
    const QString portPath = QString::fromUtf8(device.readLine().trimmed().split(' ').last());
    QVERIFY2(portPath.startsWith(QLatin1String("/dev/")), qPrintable(portPath));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess window;
    window.setProcessEnvironment(environment);
    window.setStandardOutputFile(QProcess::nullDevice());
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(QStringLiteral(HARNESS_PROGRAM), QStringList{portPath + QLatin1Char('=') + kSerial} + windowArguments);
    QVERIFY2(window.waitForStarted(10000), qPrintable(window.errorString()));

    const QString logs = home + QStringLiteral("/Documents/Vornaqtel/") + kSerial + QStringLiteral("/extLoggerLogs");
    QString logPath;
    QString capturePath;
    // The condition also stores both paths. The harness starts the capture only after the logger
    // has reported its start, so the capture file is normally the later one.
    QTRY_VERIFY_WITH_TIMEOUT(!(logPath = onlyFile(logs, QStringLiteral("*.log"))).isEmpty()
                                 && !(capturePath = onlyFile(logs, QStringLiteral("can-*.candump"))).isEmpty(),
                             20000);
    // The upper bound is exclusive: 1000 to 3000 ms.
    const int killAfterMs = QRandomGenerator::global()->bounded(1000, 3001);
    QTest::qWait(killAfterMs);
    // A window that had already ended by itself would make the kill meaningless.
    QCOMPARE(window.state(), QProcess::Running);
    window.kill(); // SIGKILL
    QVERIFY(window.waitForFinished(10000));
    // QProcess reports death by a signal as a crash.
    QCOMPARE(window.exitStatus(), QProcess::CrashExit);

    // The device outlives the window, and its record is read only once it has exited.
    device.terminate();
    QVERIFY(device.waitForFinished(10000));

    QList<QByteArray> sentData;
    QList<QByteArray> sentFrames;
    // Capture lines start with a parenthesis, the rest are data lines; each list keeps the order
    // of sending.
    for (const QByteArray& line : splitLines(readFile(sentPath)))
        (line.startsWith('(') ? sentFrames : sentData).append(line);

    const QByteArray log = readFile(logPath);
    const int headerEnd = log.indexOf('\n');
    QVERIFY2(headerEnd > 0, "no complete header line");
    const QByteArray header = log.left(headerEnd);
    QVERIFY(header.startsWith("#;timestamp;"));
    // The header names 128 channels whatever the run's count, while a data line has only the run's
    // own: with 32 channels, 34 separators against the header's 130.
    QCOMPARE(header.count(';'), 2 + 128);
    // The header is cut off first, as the device never sent it.
    const int logLines = checkPrefixOf(log.mid(headerEnd + 1), sentData, "data log");
    QVERIFY(logLines >= 0);
    // Checking the sent lines is enough, since the first logLines of them were just found equal to
    // those on disk.
    for (int i = 0; i < logLines; ++i)
        QCOMPARE(sentData.at(i).count(';'), 2 + channels);
    const int captureLines = checkPrefixOf(readFile(capturePath), sentFrames, "capture");
    QVERIFY(captureLines >= 0);

    qInfo("killed after %d ms of recording: %d of %d data lines and %d of %d frames on disk", killAfterMs, logLines,
          int(sentData.size()), captureLines, int(sentFrames.size()));
    // An empty file passes as a prefix with 0 lines, so a minimum is needed to show that something
    // was recorded.
    QVERIFY(logLines >= 10);
    QVERIFY(captureLines >= 10);
}

// No GUI application is needed here, as the window lives in the other process.
QTEST_GUILESS_MAIN(KilledRecordingTest)
#include "tst_killedrecording.moc"
