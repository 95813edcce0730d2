/*
 * Runs the samples command of the command line program on a small log and compares exit code,
 * standard output and error output. QtTest calls initTestCase before the other tests, and they all
 * read the log it writes.
 */
#include "../clirun.h"

#include <QTemporaryDir>
#include <QtTest>

class TestDeriveCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void derivedColumnsFollowTheChannels();
    void refusals_data();
    void refusals();

private:
    QString logPath() const { return dir.filePath(QStringLiteral("run.log")); }
    // Removes the directory and the log in it when the test object goes.
    QTemporaryDir dir;
};

void TestDeriveCli::initTestCase()
{
    QVERIFY(dir.isValid());
    QFile log(logPath());
    QVERIFY(log.open(QIODevice::WriteOnly));
    QByteArray header = "#;timestamp;Engine speed;Turbine speed;";
    // Fills the header up to 128 channels, of which the rows below give at most two.
    for (int k = 2; k < 128; ++k)
        header += "x;";
    // Timestamps are in milliseconds, and the output counts seconds from the first row, so 5250
    // becomes 0.250.
    log.write(header + "\n");
    // A short third line: channel 1 is missing there.
    log.write("1;5000;2000;1900;\n"
              "2;5250;2100;1990;\n"
              "3;5500;2200;\n"
              "$;5500;Hard shift\n"
              "4;6000;2150;2150;\n");
}

// Gives --derive both with a separate argument and with an equals sign. The rate is 100 / 0.25 =
// 400 in the second row. In the third, slip and ratio are empty for want of channel 1, while the
// rate goes on from channel 0. The quotes in the last label are doubled, as CSV requires.
void TestDeriveCli::derivedColumnsFollowTheChannels()
{
    const clirun::Run run = clirun::cli({QStringLiteral("samples"), logPath(), QStringLiteral("--derive"),
                                         QStringLiteral("slip = Engine speed - Turbine speed"),
                                         QStringLiteral("--derive=r=rate(ch0)"), QStringLiteral("--derive"),
                                         QStringLiteral("\"i, ratio\"=ch1/ch0")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.out),
             QStringLiteral("timestamp,Engine speed,Turbine speed,slip,r,\"\"\"i, ratio\"\"\"\n"
                            "0.000,2000,1900,100,,0.95\n"
                            "0.250,2100,1990,110,400,0.9476190476190476\n"
                            "0.500,2200,,,400,\n"
                            "1.000,2150,2150,0,-100,1\n"));
    // Tags go to the error output, on the same clock as the rows.
    QVERIFY(run.err.contains("tag,0.500,Hard shift"));
}

void TestDeriveCli::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Positions count from 1 over the whole definition: "s=" takes two, "Engine speed" twelve and
    // the minus one, so Turbin starts at 16.
    QTest::newRow("unknown label") << QStringList{QStringLiteral("--derive"), QStringLiteral("s=Engine speed-Turbin")}
                                   << 2 << "--derive \"s=Engine speed-Turbin\": at position 16: unknown channel \"Turbin\"";
    QTest::newRow("no signal rows here") << QStringList{QStringLiteral("--derive"), QStringLiteral("s=sig0")} << 2
                                         << "no signal row 0 (there are 0)";
    QTest::newRow("definition missing") << QStringList{QStringLiteral("--derive")} << 2 << "wrong usage";
}

void TestDeriveCli::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const clirun::Run run = clirun::cli(QStringList{QStringLiteral("samples"), logPath()} + arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    // A refused call must not leave part of a table on standard output.
    QVERIFY(run.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestDeriveCli)
#include "tst_derive_cli.moc"
