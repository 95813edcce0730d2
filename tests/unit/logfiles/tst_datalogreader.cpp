/*
 * Feeds log text from memory to readDataLog() and compares the calls it makes on its sink, in
 * order, with the expected ones. RecordingSink turns each call into a short string, so that a
 * whole file's result is one QStringList, while the returned report is checked for counts and
 * flags. Other tests build the text with dataLogHeader(), dataLogLine() and dataLogTagLine(), to
 * show that writer and reader agree on labels, stamps and extreme values. sampleX(), which turns
 * stamps into seconds, is tested by itself.
 */
#include "datalogreader.h"
#include "sampletime.h"
#include "datalogwriter.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Records what the reader hands over, as text, in file order.
class RecordingSink : public DataLogSink
{
public:
    QStringList events;
    void onHeader(const QStringList& labels) override
    {
        // Only the count and the first three labels are kept, so the expected text for a header of
        // 128 labels stays short.
        events << QStringLiteral("header %1 %2").arg(labels.size()).arg(labels.mid(0, 3).join(','));
    }
    void onTag(quint32 stamp, const QString& text) override { events << QStringLiteral("tag %1 %2").arg(stamp).arg(text); }
    void onSample(quint32 stamp, const qint32* values, int count) override
    {
        // The values are turned into text within the call, so the sink does not depend on how long
        // the pointer stays valid. With count 0 the event ends in a space, as in "sample 99 ".
        QStringList numbers;
        for (int k = 0; k < count; ++k)
            numbers << QString::number(values[k]);
        events << QStringLiteral("sample %1 %2").arg(stamp).arg(numbers.join(','));
    }
};

DataLogReport readText(const QByteArray& text, RecordingSink& sink)
{
    QBuffer buffer;
    // QBuffer takes setData() only while it is closed, so this has to come before open().
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return readDataLog(buffer, sink, ReadOptions{});
}

} // namespace

class TestDataLogReader : public QObject
{
    Q_OBJECT

private slots:
    void readsLines_data();
    void readsLines();
    void writtenFileReadsBack();
    void labelsCannotBreakTheFile_data();
    void labelsCannotBreakTheFile();
    void cutLastLineIsNotASample_data();
    void cutLastLineIsNotASample();
    void timeBaseMatchesLivePlot_data();
    void timeBaseMatchesLivePlot();
    void cancelKeepsWhatWasRead();
};

void TestDataLogReader::readsLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<qint64>("skipped");

    QTest::newRow("header, sample, tag")
        << QByteArray("#;timestamp;rpm;x;gear;\n17;250;512;-3;\n$;250;Hard shift\n")
        << QStringList{"header 3 rpm,x,gear", "sample 250 512,-3", "tag 250 Hard shift"} << qint64(0);
    // Of 130 labels the first 128 are kept, and the line is not counted as skipped.
    QTest::newRow("at most 128 labels")
        << "#;timestamp;" + QByteArray("a;").repeated(130) + "\n" << QStringList{"header 128 a,a,a"} << qint64(0);
    // The size 21 is given because the text holds a zero byte, at which the constructor would
    // otherwise stop. What follows that byte in the line is dropped: the sample has the one value
    // 7, with no further 0 for the junk.
    QTest::newRow("no values, CR LF, zero byte")
        << QByteArray("1;99;\r\n2;100;7;\0junk\n", 21) << QStringList{"sample 99 ", "sample 100 7"} << qint64(0);
    // A bad field still takes its place, so later values do not move to another channel: " 5 ",
    // "x" and the empty field give 5,0,0. The second stamp is out of range and reads as 0 too.
    QTest::newRow("fields that do not convert read as 0")
        << QByteArray("1;abc; 5 ;x;;\n1;-99999999999;1;\n") << QStringList{"sample 0 5,0,0", "sample 0 1"} << qint64(0);
    // Values up to eight digits convert at once; longer ones, signs and
    // spaces, and the line's last bytes take the general conversion.
    QTest::newRow("values at the edges of the fast conversion")
        << QByteArray("1;7;12345678;-12345678;99999999;123456789;2147483647;2147483648;-2147483648;+7; 8;9 ;-;0a;-0;"
                      "00000001;1;22;\n")
        << QStringList{"sample 7 12345678,-12345678,99999999,123456789,2147483647,0,-2147483648,7,8,9,0,0,0,1,1,22"}
        << qint64(0);
    // Tag stamps are written as signed numbers but name the same 32 bits as sample stamps: -1 is
    // 4294967295, and -2147483648 is 2147483648.
    QTest::newRow("stamps above 2^31 and signed tag stamps")
        << QByteArray("1;4294967295;1;\n$;-1;restart\n$;-2147483648;low\n")
        << QStringList{"sample 4294967295 1", "tag 4294967295 restart", "tag 2147483648 low"} << qint64(0);
    // The text is trimmed at both ends only: the outer spaces go, while the inner and the last ";"
    // stay.
    QTest::newRow("tag text keeps its separators")
        << QByteArray("$;5; a;b; \n") << QStringList{"tag 5 a;b;"} << qint64(0);
    // "17" and "$;250" are the two skipped lines. The empty line between them and the good tag is
    // not counted.
    QTest::newRow("lines cut short are skipped")
        << QByteArray("17\n$;250\n\n$;1;ok\n") << QStringList{"tag 1 ok"} << qint64(2);
}

void TestDataLogReader::readsLines()
{
    QFETCH(QByteArray, text);
    RecordingSink sink;
    const DataLogReport report = readText(text, sink);
    QFETCH(QStringList, events);
    QCOMPARE(sink.events, events);
    QFETCH(qint64, skipped);
    QCOMPARE(report.skippedLines, skipped);
}

void TestDataLogReader::writtenFileReadsBack()
{
    QStringList labels;
    for (int k = 0; k < 128; ++k)
        labels << QStringLiteral("x");
    labels[0] = QStringLiteral("Öl;temp");
    QByteArray file = dataLogHeader(labels);
    // The stamps lie on both sides of 2^31 and at the wrap to 0. Each must come back unsigned and
    // in file order, although the last is smaller than those before it.
    const quint32 stamps[] = {2147483647u, 2147483648u, 4294967295u, 0u};
    for (quint32 stamp : stamps)
        file += dataLogLine(7, stamp, {-5, 2147483647, -2147483647 - 1});
    // As qint32 this stamp is -1, and the reader must turn it back into 4294967295. The tag does
    // not add to report.samples, which stays at 4.
    file += dataLogTagLine(qint32(stamps[2]), QStringLiteral("late"));
    RecordingSink sink;
    const DataLogReport report = readText(file, sink);
    QCOMPARE(report.samples, qint64(4));
    QCOMPARE(sink.events,
             (QStringList{"header 128 Öl_temp,x,x", "sample 2147483647 -5,2147483647,-2147483648",
                          "sample 2147483648 -5,2147483647,-2147483648", "sample 4294967295 -5,2147483647,-2147483648",
                          "sample 0 -5,2147483647,-2147483648", "tag 4294967295 late"}));
}

void TestDataLogReader::labelsCannotBreakTheFile_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QString>("tagReadBack"); // a tag's ";" stays: its text is the rest of the line
    QTest::newRow("semicolon") << "oil;temp" << "oil_temp" << "oil;temp";
    QTest::newRow("LF") << "oil\ntemp" << "oil_temp" << "oil_temp";
    // Each character is replaced by itself, so CR LF becomes two underscores.
    QTest::newRow("CR LF") << "oil\r\ntemp" << "oil__temp" << "oil__temp";
    QTest::newRow("ESC and 0x01") << QString("a\x1b" "[1mb\x01") << "a_[1mb_" << "a_[1mb_";
    QTest::newRow("DEL, NEL, line separator") << QString("a\x7f b") + QChar(0x85) + "c" + QChar(0x2028) << "a_ b_c_"
                                              << "a_ b_c_";
    QTest::newRow("other characters stay") << QString::fromUtf8("Öl, \"°C\" #$") << QString::fromUtf8("Öl, \"°C\" #$")
                                           << QString::fromUtf8("Öl, \"°C\" #$");
}

void TestDataLogReader::labelsCannotBreakTheFile()
{
    // Labels come from the device: whatever they hold, every later label
    // stays in its channel and the samples keep their stamps.
    QFETCH(QString, label);
    QStringList labels;
    for (int k = 0; k < 128; ++k)
        labels << QStringLiteral("x");
    // The label under test comes first, with "rpm" right behind it. If a ";" got through,
    // "oil;temp" would make two labels and push rpm to the third place, which the header event
    // would show.
    labels[0] = label;
    labels[1] = QStringLiteral("rpm");
    QByteArray file = dataLogHeader(labels);
    file += dataLogLine(1, 5000, {7, 8});
    file += dataLogTagLine(5100, label);
    RecordingSink sink;
    const DataLogReport report = readText(file, sink);
    QFETCH(QString, readBack);
    QFETCH(QString, tagReadBack);
    QCOMPARE(sink.events, (QStringList{QStringLiteral("header 128 %1,rpm,x").arg(readBack), "sample 5000 7,8",
                                       QStringLiteral("tag 5100 %1").arg(tagReadBack)}));
    QCOMPARE(report.skippedLines, qint64(0));
}

void TestDataLogReader::cutLastLineIsNotASample_data()
{
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("cut");
    const QString first = QStringLiteral("sample 250 512,-3");
    // A sample line is whole only with its closing ";". Without it the last number may lack
    // digits: 51 here could be the start of 512, so the line is dropped and not passed on with a
    // wrong value.
    QTest::newRow("cut in a value") << QByteArray("18;260;51") << QStringList{first} << true;
    QTest::newRow("cut in the stamp") << QByteArray("18;2") << QStringList{first} << true;
    QTest::newRow("cut header") << QByteArray("#;timestamp;rp") << QStringList{first} << true;
    QTest::newRow("whole line without LF") << QByteArray("18;260;51;-4;")
                                           << QStringList{first, "sample 260 51,-4"} << false;
    // A tag has no closing separator, so a cut in its text cannot be told from its end. It is
    // passed on and not reported as cut.
    QTest::newRow("tag without LF") << QByteArray("$;270;Hard") << QStringList{first, "tag 270 Hard"} << false;
}

void TestDataLogReader::cutLastLineIsNotASample()
{
    QFETCH(QByteArray, last);
    RecordingSink sink;
    const DataLogReport report = readText("17;250;512;-3;\n" + last, sink);
    QFETCH(QStringList, events);
    QCOMPARE(sink.events, events);
    QFETCH(bool, cut);
    QCOMPARE(report.lastLineCut, cut);
    // The cut line has its own flag and must not be counted among the skipped lines as well.
    QCOMPARE(report.skippedLines, qint64(0));
}

void TestDataLogReader::timeBaseMatchesLivePlot_data()
{
    QTest::addColumn<quint32>("origin");
    QTest::addColumn<quint32>("stamp");
    QTest::addColumn<double>("x");
    QTest::newRow("same") << 5u << 5u << 0.0;
    QTest::newRow("across 2^31") << 2147483000u << 2147484000u << 1.0;
    // The difference is taken modulo 2^32 and read as signed: 704 - 4294967000 is 1000 ms, so x is
    // 1.0. In the next row 0 - 1000 stays -1000 and gives -1.0.
    QTest::newRow("across 2^32") << 4294967000u << 704u << 1.0;
    QTest::newRow("device restarted") << 1000u << 0u << -1.0;
    QTest::newRow("restarted before the origin") << 1000000u << 500u << -999.5;
    // Near 86400 a float moves in steps of 1/128 s and would lose the last millisecond, so x has
    // to be a double.
    QTest::newRow("millisecond kept a day in") << 0u << 86400001u << 86400.001;
    // This is the largest step forward that a signed 32-bit difference can hold; one millisecond
    // more would come out negative.
    QTest::newRow("24 days on") << 0u << 2147483647u << 2147483.647;
}

void TestDataLogReader::timeBaseMatchesLivePlot()
{
    QFETCH(quint32, origin);
    QFETCH(quint32, stamp);
    QFETCH(double, x);
    QCOMPARE(sampleX(stamp, origin), x);
}

void TestDataLogReader::cancelKeepsWhatWasRead()
{
    QByteArray text;
    // The text is several times longer than the 1 MiB at which the callback below gives up, so the
    // reader cannot finish before it is told to stop.
    for (int i = 0; i < 300000; ++i)
        text += dataLogLine(quint32(i), quint32(i), {1, 2});
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    ReadOptions options;
    // Returning false cancels the read. The first 1 MiB is let through, so that there are samples
    // to keep.
    options.progress = [](qint64 done, qint64) { return done <= (qint64(1) << 20); };
    RecordingSink sink;
    const DataLogReport report = readDataLog(buffer, sink, options);
    QVERIFY(report.cancelled);
    QVERIFY(report.samples > 1000 && report.samples < 300000);
    // The text has neither header nor tags, so each event is a sample. Equal numbers show that the
    // report counts just what reached the sink, also after a cancel.
    QCOMPARE(qint64(sink.events.size()), report.samples);
    QVERIFY(report.skippedText().contains("import cancelled"));
}

QTEST_GUILESS_MAIN(TestDataLogReader)
#include "tst_datalogreader.moc"
