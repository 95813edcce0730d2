/*
 * Runs the convert command through cli() on one fixture trace and judges it by exit code, by what
 * it prints and by the files left in a temporary folder. Two table-driven tests cover the formats
 * that can be written and the requests that are refused; a third cuts a file the command wrote
 * itself and converts it again. Successful output is read back with readCanTrace(), so the frames
 * have to survive as well as the report.
 */
#include "../clirun.h"
#include "logformat.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using clirun::Run;
using clirun::cli;

QString fixture(const QString& name)
{
    return QStringLiteral(DATALOGGER_TEST_DATA_DIR "/logfiles/") + name;
}

// id and payload of every frame a reader finds in path.
QStringList framesIn(const QString& path)
{
    // The format is chosen by the ending of path, so the name must fit the content. Ids come out
    // in hex without padding, and an empty payload leaves a trailing space, as in "7df ".
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QStringList lines;
    for (const CanFrames& frame : readCanTrace(logFormatForPath(path), file, ReadOptions{}).frames)
        lines << QStringLiteral("%1 %2").arg(frame.id, 0, 16).arg(QString::fromLatin1(
                     QByteArray(reinterpret_cast<const char*>(frame.data.data()), frame.length).toHex()));
    return lines;
}

// Order counts, since the lists are compared element by element. Bus, time and FD flags are left
// out and so are not checked.
const QStringList kFixtureFrames = {"123 deadbeef", "12345678 0102", "7df ", "123 112233445566778899aabbcc",
                                    "12345678 aabb", "5 11"};

} // namespace

class TestConvertCommand : public QObject
{
    Q_OBJECT

private slots:
    void convertsToEachFormat_data();
    void convertsToEachFormat();
    void refusesWhatItCannotDo_data();
    void refusesWhatItCannotDo();
    void keepsWhatACutFileHolds();
};

void TestConvertCommand::convertsToEachFormat_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("readAs"); // the ending our reader needs for the result
    QTest::addColumn<QString>("report");
    QTest::newRow("candump") << "out.candump" << QStringList() << ".candump" << "(candump log (can-utils))";
    QTest::newRow("asc") << "out.asc" << QStringList() << ".asc" << "(Vector ASC)";
    QTest::newRow("trc") << "out.trc" << QStringList() << ".trc" << "(PCAN-View trace 2.1)";
    QTest::newRow("blf") << "out.blf" << QStringList() << ".blf" << "(Vector BLF)";
    QTest::newRow("--to over the ending") << "out.txt" << QStringList{"--to", "blf"} << ".blf" << "(Vector BLF)";
}

void TestConvertCommand::convertsToEachFormat()
{
    QFETCH(QString, output);
    QFETCH(QStringList, options);
    QFETCH(QString, readAs);
    QFETCH(QString, report);
    QTemporaryDir dir;
    const QString out = dir.filePath(output);
    const Run run = cli(QStringList{"convert", fixture("canutils.asc"), out} + options, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("Wrote 6 frames to %1 %2\n").arg(out, report).toUtf8());
    QVERIFY(run.err.contains("Read candump file. 6 canbus frames"));
    // framesIn() goes by the ending, which out.txt written with --to blf does not supply, so that
    // file becomes out.txt.blf first. The other rows just get their ending twice, and the folder
    // still holds one file.
    QFile::rename(out, out + readAs);
    QCOMPARE(framesIn(out + readAs), kFixtureFrames);
    // Nothing but the output (no converted candump file of the ASC import).
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

void TestConvertCommand::refusesWhatItCannotDo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    const QString asc = fixture("canutils.asc");
    // Exit code 2 stands for arguments that cannot be used, 1 for trouble with the files named.
    // IN/ and OUT/ both become the temporary folder when the row runs.
    QTest::newRow("no output") << QStringList{"convert", asc} << 2 << QByteArray("IN OUT");
    QTest::newRow("unknown ending") << QStringList{"convert", asc, "OUT/x.mf4"} << 2 << QByteArray("no writer for");
    QTest::newRow("unknown --to") << QStringList{"convert", asc, "OUT/x.asc", "--to", "mdf"} << 2
                                  << QByteArray("unknown format mdf");
    QTest::newRow("output is the input") << QStringList{"convert", "IN/same.asc", "IN/same.asc"} << 2
                                         << QByteArray("written over");
    QTest::newRow("missing input") << QStringList{"convert", "OUT/none.asc", "OUT/x.blf"} << 1
                                   << QByteArray("cannot read");
    // run.log is not created, so this refusal has to come without its content.
    QTest::newRow("data log") << QStringList{"convert", "OUT/run.log", "OUT/x.blf"} << 1
                              << QByteArray("holds no CAN frames");
    QTest::newRow("output folder missing") << QStringList{"convert", asc, "OUT/no/such/x.blf"} << 1
                                           << QByteArray("cannot write");
}

void TestConvertCommand::refusesWhatItCannotDo()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    QFile::copy(fixture("canutils.asc"), dir.filePath("same.asc"));
    for (QString& argument : arguments)
        argument.replace(QLatin1String("IN/"), dir.path() + '/').replace(QLatin1String("OUT/"), dir.path() + '/');
    const Run run = cli(arguments, dir.path());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), run.err.constData());
    // A refused run must leave no output, not even an empty or partial file, and must not remove
    // same.asc.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"same.asc"});
}

void TestConvertCommand::keepsWhatACutFileHolds()
{
    // A BLF file whose logger lost power: the frames before the cut are written, exit status 1.
    QTemporaryDir dir;
    const Run first = cli({"convert", fixture("canutils.asc"), dir.filePath("whole.blf")});
    QCOMPARE(first.exitCode, 0);
    QFile whole(dir.filePath("whole.blf"));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(dir.filePath("cut.blf"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // Dropping four bytes leaves the start of the file as it was written, with just its end
    // missing.
    cut.write(bytes.left(bytes.size() - 4));
    cut.close();
    const Run run = cli({"convert", cut.fileName(), dir.filePath("cut.candump")});
    QCOMPARE(run.exitCode, 1);
    // The number of frames is left open, as it depends on how much of the file the cut spoils.
    QVERIFY(run.out.startsWith("Wrote "));
    QVERIFY(run.err.contains("read only in part"));
    QVERIFY(QFile::exists(dir.filePath("cut.candump")));
}

QTEST_GUILESS_MAIN(TestConvertCommand)
#include "tst_convertcommand.moc"
