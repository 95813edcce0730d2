/*
 * Exports CAN frames through the main window and checks the file written and the status line.
 * Frames come either from an imported ASC trace or from a capture file whose path is handed to the
 * CanFrameExport object. The file chooser is replaced by a lambda, which both supplies the path
 * and records whether and how the window asked. The failure rows also check that the capture on
 * disk is left as it was.
 */
#include "windowfixture.h"

#include "canframeexport.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using e2e::WindowFixture;

namespace {

QString fixture(const QString& name)
{
    return QStringLiteral(DATALOGGER_TEST_DATA_DIR "/logfiles/") + name;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

class CanFrameExportTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { e2e::resetUserState(); }
    void exportsImportedFrames_data();
    void exportsImportedFrames();
    void saysWhenThereIsNothingToExport();
    void captureExportFailuresAreSaid_data();
    void captureExportFailuresAreSaid();
};

void CanFrameExportTest::exportsImportedFrames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("format");
    QTest::newRow("candump") << "frames.candump" << "frames.candump" << "candump log (can-utils)";
    QTest::newRow("blf") << "frames.blf" << "frames.blf" << "Vector BLF";
    // A name without an ending gets the one of the format used, so the file to look for differs
    // from the name typed.
    QTest::newRow("no ending: candump") << "frames" << "frames.candump" << "candump log (can-utils)";
}

void CanFrameExportTest::exportsImportedFrames()
{
    QFETCH(QString, name);
    QFETCH(QString, written);
    QFETCH(QString, format);
    QTemporaryDir dir;
    // The working directory belongs to the whole process, so it is put back at the end of the
    // test, before later rows use it.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path()); // the ASC import's converted file goes here
    WindowFixture window(false);
    QStringList asked;
    // The chooser captures this by reference: it names the trace for the import, and is set to the
    // target below before the export asks.
    QString answer = fixture(QStringLiteral("canutils.asc"));
    window.window().setFileChooser([&](const QString& caption, const QString& filter, bool save) {
        asked << caption + '|' + filter + '|' + (save ? "save" : "open");
        return answer;
    });
    window.window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"))->trigger();

    // Offered in the File menu, and by its shortcut in the CAN window.
    auto* menu = window.window().findChild<QMenu*>(QStringLiteral("menuFile"));
    QVERIFY(menu);
    bool listed = false;
    for (QAction* action : menu->actions())
        listed = listed || action->text() == QStringLiteral("Export CAN frames as…");
    QVERIFY(listed);

    answer = dir.filePath(name);
    window.window().show();
    window.window().activateWindow();
    // A shortcut is only matched in the active window, so the key press has to wait for
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(&window.window()));
    QTest::keyClick(&window.window(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    // Entry 0 is the question of the import above; entry 1 is that of the export.
    QCOMPARE(asked.value(1), QStringLiteral("Export CAN frames as|candump log (can-utils) (*.candump);;Vector ASC "
                                            "(*.asc);;PCAN-View trace 2.1 (*.trc);;Vector BLF (*.blf)|save"));
    QCOMPARE(window.lastStatus(), QStringLiteral("Exported 6 CAN frames to %1 (%2)").arg(written, format));
    const QByteArray bytes = readAll(dir.filePath(written));
    if (written.endsWith(QLatin1String(".candump"))) {
        // Extended ids and the CAN FD frame keep their kind once the ASC reader gives it.
        QVERIFY(bytes.startsWith("(0.000000) can1 123#deadbeef\n"));
        // One line for each frame, the same 6 that the status line counts.
        QCOMPARE(bytes.count('\n'), 6);
    } else {
        // BLF is a binary format, so only the signature at its start is compared.
        QVERIFY(bytes.startsWith("LOGG"));
    }
    QDir::setCurrent(previous);
}

void CanFrameExportTest::saysWhenThereIsNothingToExport()
{
    WindowFixture window(false);
    bool asked = false;
    window.window().setFileChooser([&](const QString&, const QString&, bool) {
        asked = true;
        return QString();
    });
    window.window().findChild<QAction*>(QStringLiteral("actionExportCanFrames"))->trigger();
    // With nothing to export, the user is told so before any file name is asked for.
    QVERIFY(!asked);
    QCOMPARE(window.lastStatus(), QStringLiteral("No CAN frames to export: open a trace or recording first"));
}

void CanFrameExportTest::captureExportFailuresAreSaid_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("status");
    QTest::newRow("over the capture itself") << "capture.candump"
                                             << "Could not export CAN frames to capture.candump: it is the capture itself";
    // The text ends at the colon because the reason after it comes from elsewhere; the test
    // compares only the start of the status.
    QTest::newRow("into a missing folder") << "missing/capture.asc" << "Could not export CAN frames to capture.asc: ";
    QTest::newRow("the capture is gone") << "capture.blf" << "No CAN frames to export: open a trace or recording first";
}

void CanFrameExportTest::captureExportFailuresAreSaid()
{
    QFETCH(QString, target);
    QFETCH(QString, status);
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("capture.candump"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("canutils.candump")), capture));
    const QByteArray before = readAll(capture);
    WindowFixture window(false);
    window.window().setFileChooser([&](const QString&, const QString&, bool) { return dir.filePath(target); });
    // What the link announces when a capture starts.
    auto* frameExport = window.window().findChild<CanFrameExport*>();
    QVERIFY(frameExport);
    frameExport->setCapturePath(capture);
    // Removed only after its path was announced, so the export holds a path that no longer leads
    // to a file.
    if (status.startsWith(QLatin1String("No CAN frames")))
        QFile::remove(capture);
    window.window().findChild<QAction*>(QStringLiteral("actionExportCanFrames"))->trigger();
    // The status is waited for, not read at once, so an export that ends after trigger() returns
    // passes too.
    QVERIFY(QTest::qWaitFor([&] { return window.lastStatus().startsWith(status); }));
    // Whatever the outcome, a capture that still exists must hold the same bytes as before, above
    // all when it was itself the chosen target.
    if (QFile::exists(capture))
        QCOMPARE(readAll(capture), before);
}

QTEST_MAIN(CanFrameExportTest)
#include "tst_canframeexport.moc"
