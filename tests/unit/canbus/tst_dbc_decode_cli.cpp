/*
 * Runs the command line program's decode command as a user would and checks its exit code, output
 * and error text. initTestCase writes one small candump trace into a temporary directory, and the
 * tests share it. The good rows select signals from transmission.dbc and compare the complete CSV;
 * the bad rows must fail with a message and print nothing to standard output.
 */
#include "../clirun.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using clirun::Run;
using clirun::cli;

const QString kDbc = QStringLiteral(DATALOGGER_TEST_DATA_DIR "/dbc/transmission.dbc");

} // namespace

class TestDbcDecodeCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesDbcSignals_data();
    void decodesDbcSignals();
    void failsOnBadArguments_data();
    void failsOnBadArguments();

private:
    QTemporaryDir dir;
    QString trace;
};

void TestDbcDecodeCli::initTestCase()
{
    trace = dir.filePath(QStringLiteral("t.candump"));
    QFile file(trace);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Ids 100 and 18FF00FE occur twice, so a signal can have several rows or be missing from one
    // frame. The file is closed, and so flushed, when it leaves scope, before the program reads
    // it.
    file.write("(0.000000) can1 7DF#00\n"
               "(0.100000) can1 100#05C8000000000000\n"
               "(0.150000) can1 18FF00FE#0010270000000000\n"
               "(0.200000) can1 200#DB0F4940000080BF\n"
               "(0.250000) can1 18FF00FE#01E803FF9C000000\n"
               "(0.300000) can1 100#0F00000000000000\n");
}

void TestDbcDecodeCli::decodesDbcSignals_data()
{
    QTest::addColumn<QStringList>("selection"); // --signal arguments
    QTest::addColumn<QByteArray>("csv");

    // Output does not follow the order of the selection, and a signal's rows stay together:
    // 0.300000 comes before 0.250000. Oil temperature is the second byte less 40, so C8 (200)
    // gives 160 and 00 gives -40. Line pressure comes from FF 9C, read as -100 and scaled to -10;
    // the frame at 0.15 holds the other page and adds no row.
    QTest::newRow("two signals") << QStringList{"ClutchPressures.LinePressure", "TransmissionStatus.OilTemperature"}
                                 << QByteArray("signal,timestamp,value,value_name\n"
                                               "TransmissionStatus.OilTemperature [\xc2\xb0" "C],0.100000,160,\n"
                                               "TransmissionStatus.OilTemperature [\xc2\xb0" "C],0.300000,-40,\n"
                                               "ClutchPressures.LinePressure [bar],0.250000,-10,\n");
    // A message name alone selects its signals. DB 0F 49 40 is a little-endian 32-bit float, and
    // its value is printed with the digits of a double.
    QTest::newRow("one message of floats") << QStringList{"SolenoidCurrent"}
                                           << QByteArray("signal,timestamp,value,value_name\n"
                                                         "SolenoidCurrent.CurrentA [A],0.200000,3.1415927410125732,\n"
                                                         "SolenoidCurrent.CurrentB [A],0.200000,-1,\n");
    // 0F gives 15, which has a name in the value table; 05 gives 5, which has none, and its last
    // column stays empty.
    QTest::newRow("value names") << QStringList{"TransmissionStatus.GearActual"}
                                 << QByteArray("signal,timestamp,value,value_name\n"
                                               "TransmissionStatus.GearActual,0.100000,5,\n"
                                               "TransmissionStatus.GearActual,0.300000,15,Reverse\n");
    // The first byte picks the page. Page 00 carries 10 27, which is 10000 and reads as 100; page
    // 01 carries E8 03, which is 1000 and reads as 10.
    QTest::newRow("multiplexed pages") << QStringList{"ClutchPressures.ClutchA", "ClutchPressures.ClutchB"}
                                       << QByteArray("signal,timestamp,value,value_name\n"
                                                     "ClutchPressures.ClutchA [bar],0.150000,100,\n"
                                                     "ClutchPressures.ClutchB [bar],0.250000,10,\n");
}

void TestDbcDecodeCli::decodesDbcSignals()
{
    QFETCH(QStringList, selection);
    QStringList arguments{"decode", trace, kDbc};
    // The option is repeated for each name, as it takes one name at a time.
    for (const QString& name : selection)
        arguments << "--signal" << name;
    const Run run = cli(arguments);
    QCOMPARE(run.exitCode, 0);
    QTEST(run.out, "csv");
    QVERIFY(!run.err.contains("skipped"));
}

// Exit code 1 is for files or names that do not fit, 2 for a command line that is wrong in itself.
// TRACE and TRACE.dbc are placeholders that the test replaces with real paths.
void TestDbcDecodeCli::failsOnBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown signal") << QStringList{"decode", "TRACE", kDbc, "--signal", "Status.Nothing"} << 1
                                    << QByteArray("has no message or signal Status.Nothing");
    QTest::newRow("no DBC") << QStringList{"decode", "TRACE", "TRACE.dbc"} << 1 << QByteArray("is not a DBC file");
    QTest::newRow("--signal without a name") << QStringList{"decode", "TRACE", kDbc, "--signal"} << 2
                                             << QByteArray("wrong usage");
    // No s.csv is written by this test; the combination is refused as wrong usage all the same.
    QTest::newRow("--signal with a signal file") << QStringList{"decode", "TRACE", "s.csv", "--signal", "A.B"} << 2
                                                 << QByteArray("wrong usage");
}

void TestDbcDecodeCli::failsOnBadArguments()
{
    QFETCH(QStringList, arguments);
    const QString notDbc = trace + QStringLiteral(".dbc");
    // A trace under a .dbc name, so it has to be refused for its content. QFile::copy does not
    // overwrite, so later rows keep the copy made by the first.
    QFile::copy(trace, notDbc);
    arguments.replaceInStrings(QStringLiteral("TRACE.dbc"), notDbc);
    arguments.replaceInStrings(QStringLiteral("TRACE"), trace);
    const Run run = cli(arguments);
    QTEST(run.exitCode, "exitCode");
    // Not even the CSV header may appear when the command fails.
    QVERIFY(run.out.isEmpty());
    QFETCH(QByteArray, message);
    QVERIFY2(run.err.contains(message), run.err.constData());
}

QTEST_GUILESS_MAIN(TestDbcDecodeCli)
#include "tst_dbc_decode_cli.moc"
