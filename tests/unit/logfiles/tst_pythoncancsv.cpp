/*
 * Checks the reading of csv logs as python-can writes them, once with a real file and once with
 * short texts. The real file is written through pycan, whose parsed output says what the reader
 * must find in it. The short texts come from a table and are compared as one line of text per
 * frame, together with the number of lines passed over. Both ways pick the format by a .csv path
 * and then call readCanTrace.
 */
#include "logformat.h"
#include "pycanpeer.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

ReadResult readCsv(const QByteArray& text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return readCanTrace(logFormatForPath(QStringLiteral("x.csv")), buffer, ReadOptions{});
}

const QByteArray kHeader = "timestamp,arbitration_id,extended,remote,error,dlc,data\n";

} // namespace

class TestPythonCanCsv : public QObject
{
    Q_OBJECT

private slots:
    void readsPythonCanFiles();
    void readsLines_data();
    void readsLines();
};

void TestPythonCanCsv::readsPythonCanFiles()
{
    if (!pycan::available())
        QSKIP("python3-can is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.csv"));
    const pycan::Expected expected = pycan::parse(pycan::run({"write", "csv", path, "21", "3000"}));
    // Guards against an empty or tiny file, with which the comparisons below would pass without
    // showing much.
    QVERIFY(expected.frames.size() > 1000);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ReadResult result = readCanTrace(logFormatForPath(path), file, ReadOptions{});
    QCOMPARE(result.report.skippedText(), QStringLiteral("%1 remote frames skipped; %2 error frames skipped")
                                              .arg(expected.remote).arg(expected.errors));
    pycan::compare(result.frames, expected, 1e-6);
    QCOMPARE(result.report.summary, QStringLiteral("Read csv file. %1 canbus frames").arg(expected.frames.size()));
}

void TestPythonCanCsv::readsLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("frames"); // "time id extended length hex"
    QTest::addColumn<qint64>("skipped");
    // Times count from the first frame: 1.5 and 2.25 become 0.000 and 0.750. AQI= is base64 for
    // the bytes 01 02. The second frame has no data, so its expected text ends in a space.
    QTest::newRow("frames") << kHeader + "1.5,0x7df,0,0,0,2,AQI=\n2.25,0x18ff1234,1,0,0,0,\n"
                            << QStringList{"0.000 7df 0 2 0102", "0.750 18ff1234 1 0 "} << qint64(0);
    // The three skipped lines have an id that is no hex number, data that is not base64, and too
    // few fields. The frames around them survive, and 4 - 1 gives 3.000.
    QTest::newRow("broken lines skipped")
        << kHeader + "1,0x1,0,0,0,1,AQ==\n1,zz,0,0,0,1,AQ==\n2,0x2,0,0,0,1,A*==\n3,0x3,0,0\n4,0x4,0,0,0,1,Ag==\n"
        << QStringList{"0.000 1 0 1 01", "3.000 4 0 1 02"} << qint64(3);
    // A comma trace whose preamble begins with python-can's header is still a comma trace.
    QTest::newRow("comma trace with that first line")
        << kHeader + "TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD\nR,10,7DF,01,02,,,,,,,x,1,0\n"
        << QStringList{"0.000 7df 0 2 0102"} << qint64(0);
}

void TestPythonCanCsv::readsLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, frames);
    QFETCH(qint64, skipped);
    const ReadResult result = readCsv(text);
    QStringList got;
    for (const CanFrames& frame : result.frames)
        got << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(frame.timestamp, 0, 'f', 3)
                   .arg(frame.id, 0, 16)
                   .arg(int(frame.extended))
                   .arg(frame.length)
                   .arg(QString::fromLatin1(
                       QByteArray(reinterpret_cast<const char*>(frame.data.data()), frame.length).toHex()));
    QCOMPARE(got, frames);
    QCOMPARE(result.report.skippedLines, skipped);
}

QTEST_GUILESS_MAIN(TestPythonCanCsv)
#include "tst_pythoncancsv.moc"
