/*
 * Records CAN traffic from the fixture's device through the candump button, exports the recording
 * from the CAN window as ASC and as BLF, and checks that both files hold the same frames as the
 * capture. python-can reads all three files, so the comparison does not rest on the program's own
 * readers. The traffic has to stop before the capture's lines are counted, because that count is
 * part of the status texts waited for. Callbacks stand in for the file and source choosers, and
 * one of them counts how often the user would have been asked.
 */
#include "windowfixture.h"

#include "canframeexport.h"
#include "pycanpeer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using e2e::WindowFixture;

namespace {

// Null when no top-level widget has the name, so the caller has to check the result before using
// it.
QWidget* topLevel(const QString& objectName)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == objectName)
            return widget;
    return nullptr;
}

QString captureFolder(const WindowFixture& fixture)
{
    return QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerLogs"));
}

struct PeerFrames
{
    QStringList frames; // "bus id extended fd brs length hex"
    // Seconds, compared index by index with the times read from another file.
    std::vector<double> times;
};

PeerFrames readByPythonCan(const QString& path)
{
    const pycan::Expected read = pycan::parse(pycan::run({QStringLiteral("read"), path}));
    return {read.frames, read.times};
}

// python-can gives a candump log's interface as a name; the bus is its
// number, as the capture writes it ("(12.345000) can2 ...").
PeerFrames captureByPythonCan(const QString& path, const QByteArray& capture)
{
    PeerFrames peer = readByPythonCan(path);
    const QList<QByteArray> lines = capture.split('\n');
    // Pairs frame i with line i, so it relies on one line per frame in the same order. The empty
    // piece after the last newline is never reached, since frames run out first.
    for (int i = 0; i < peer.frames.size() && i < lines.size(); ++i) {
        const QByteArray interface = lines[i].split(' ').value(1);
        // Dropping three letters turns "can2" into "2"; section() from field 1 keeps the rest of
        // the frame text and discards the name python-can gave.
        peer.frames[i] = QString::fromLatin1(interface.mid(3)) + ' ' + peer.frames[i].section(QLatin1Char(' '), 1);
    }
    return peer;
}

} // namespace

class CaptureExportTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { e2e::resetUserState(); }
    void clickedExportOfTheCaptureReadsBackInPythonCan();
};

void CaptureExportTest::clickedExportOfTheCaptureReadsBackInPythonCan()
{
    if (!pycan::available())
        QSKIP("python3-can is not installed");
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started")));
    const QStringList captures =
        QDir(captureFolder(fixture)).entryList({QStringLiteral("can-*.candump")}, QDir::Files, QDir::Name);
    QCOMPARE(captures.size(), 1);
    const QString capture = QDir(captureFolder(fixture)).filePath(captures.first());
    QVERIFY(e2e::waitFor([&] { return e2e::readWholeFile(capture).count('\n') >= 200; }));
    // Still traffic, then the capture no longer grows.
    fixture.device()->setCanFramesPerSecond(0);
    QByteArray captured;
    // Settled means two equal reads at least 200 ms apart. The first pass cannot succeed: captured
    // is still empty then, and an empty read is refused.
    QVERIFY(e2e::waitFor([&] {
        QTest::qWait(200);
        const QByteArray now = e2e::readWholeFile(capture);
        const bool settled = !now.isEmpty() && now == captured;
        captured = now;
        return settled;
    }));
    const int frames = captured.count('\n');

    QWidget* canWindow = topLevel(QStringLiteral("CandumpWindow"));
    QVERIFY(canWindow && canWindow->isVisible());
    auto* button = canWindow->findChild<QToolButton*>(QStringLiteral("exportFrames"));
    QVERIFY(button && button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("Export CAN frames as…"));
    QTemporaryDir dir;
    QString target = dir.filePath(QStringLiteral("capture.asc"));
    // The callback holds target by reference, so it returns whatever path target has when the
    // export asks.
    fixture.window().setFileChooser([&](const QString&, const QString&, bool) { return target; });

    // Only the capture: nothing to choose between.
    int asked = 0;
    auto* frameExport = fixture.window().findChild<CanFrameExport*>();
    QVERIFY(frameExport);
    frameExport->setSourceChooser([&] {
        ++asked;
        return CanFrameExport::Source::Capture;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(fixture.waitForStatus(
        QStringLiteral("Exported %1 CAN frames of the capture to capture.asc (Vector ASC)").arg(frames), 10000));
    QCOMPARE(asked, 0);

    // With imported frames beside the capture the user is asked which.
    fixture.window().setFileChooser(
        [&](const QString&, const QString&, bool) { return QStringLiteral(DATALOGGER_TEST_DATA_DIR "/logfiles/canutils.candump"); });
    fixture.window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"))->trigger();
    target = dir.filePath(QStringLiteral("capture.blf"));
    // The import above needed a chooser of its own, so the one returning target has to be
    // installed again before the next export.
    fixture.window().setFileChooser([&](const QString&, const QString&, bool) { return target; });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(fixture.waitForStatus(
        QStringLiteral("Exported %1 CAN frames of the capture to capture.blf (Vector BLF)").arg(frames), 10000));
    QCOMPARE(asked, 1);

    const PeerFrames expected = captureByPythonCan(capture, captured);
    QCOMPARE(expected.frames.size(), frames);
    // Both of the device's buses are in it, and stay apart.
    QVERIFY(expected.frames.filter(QRegularExpression(QStringLiteral("^1 "))).size() > 0);
    // The blank in the pattern ends the bus number, so bus 20 would not count as bus 2.
    QVERIFY(expected.frames.filter(QRegularExpression(QStringLiteral("^2 "))).size() > 0);
    for (const QString& name : {QStringLiteral("capture.asc"), QStringLiteral("capture.blf")}) {
        const PeerFrames read = readByPythonCan(dir.filePath(name));
        // Compares the order of the frames as well as their content.
        QCOMPARE(read.frames, expected.frames);
        // Times may differ by less than two microseconds, which leaves room for rounding in the
        // file formats.
        for (std::size_t i = 0; i < expected.times.size(); ++i)
            QVERIFY2(std::abs(read.times[i] - expected.times[i]) < 2e-6, qPrintable(name + ' ' + QString::number(i)));
    }
}

QTEST_MAIN(CaptureExportTest)
#include "tst_captureexport.moc"
