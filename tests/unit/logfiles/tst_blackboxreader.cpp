#include "blackboxreader.h"

#include "device.pb.h"

#include <QBuffer>
#include <QtTest>

namespace {

struct Points : BlackboxSink
{
    QStringList points;
    void onPoint(double x, int channel, qint32 value) override
    {
        points << QStringLiteral("%1@%2=%3").arg(channel).arg(x).arg(value);
    }
};

QByteArray logLine(int timeMs, int inputs, int outputs, int base = 0)
{
    device::BlackboxFileLine line;
    line.set_time_ms(timeMs);
    for (int k = 0; k < inputs; ++k)
        line.add_in_values(base + k);
    for (int j = 0; j < outputs; ++j)
        line.add_out_values(base + 1000 + j);
    return QByteArray::fromStdString(line.SerializeAsString());
}

QByteArray canLine(quint32 timeMs, quint32 bus, int id, const QByteArray& payload)
{
    device::BlackboxCandumpFileLine line;
    line.set_time_ms(timeMs);
    line.set_bus(bus);
    line.set_can_id(id);
    line.set_payload(payload.toStdString());
    return QByteArray::fromStdString(line.SerializeAsString());
}

QByteArray recording(const QList<QByteArray>& logLines, const QList<QByteArray>& canLines)
{
    device::BlackboxFileL file;
    for (const QByteArray& line : logLines)
        file.add_log_lines(line.toStdString());
    for (const QByteArray& line : canLines)
        file.add_can_lines(line.toStdString());
    return QByteArray::fromStdString(file.SerializeAsString());
}

BlackboxResult read(const QByteArray& bytes, Points* sink, ReadOptions options = {})
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readBlackbox(buffer, options, sink);
}

} // namespace

class TestBlackboxReader : public QObject
{
    Q_OBJECT

private slots:
    void labelsChannels_data();
    void labelsChannels();
    void readsFramesAndPoints();
    void recordingWithoutLogLines();
    void damagedAndOversizedFiles();
    void entriesCountAgainstTheFrameLimit_data();
    void entriesCountAgainstTheFrameLimit();
};

void TestBlackboxReader::labelsChannels_data()
{
    QTest::addColumn<int>("inputs");
    QTest::addColumn<int>("outputs");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("last");
    QTest::newRow("10 in, 6 out") << 10 << 6 << 16 << "Out5";
    QTest::newRow("130 in") << 130 << 4 << 128 << "In127";
    QTest::newRow("120 in, 20 out") << 120 << 20 << 128 << "Out7";
    QTest::newRow("127 in") << 127 << 3 << 128 << "Out0";
    QTest::newRow("none") << 0 << 0 << 0 << "";
}

void TestBlackboxReader::labelsChannels()
{
    QFETCH(int, inputs);
    QFETCH(int, outputs);
    const QStringList labels = blackboxChannelLabels(inputs, outputs);
    QFETCH(int, count);
    QCOMPARE(labels.size(), count);
    QFETCH(QString, last);
    QCOMPARE(labels.value(labels.size() - 1), last);
    // The points land on exactly the labelled channels.
    Points sink;
    const BlackboxResult result = read(recording({logLine(0, inputs, outputs)}, {}), &sink);
    QCOMPARE(sink.points.size(), labels.size());
    QCOMPARE(result.inputCount, inputs);
    QCOMPARE(result.outputCount, outputs);
}

void TestBlackboxReader::readsFramesAndPoints()
{
    const QByteArray bytes = recording({logLine(500, 2, 1), logLine(1500, 1, 2, 10)},
                                       {canLine(12345, 2, 0x7df, QByteArray::fromHex("0102030405060708090a0b0c")),
                                        QByteArray("\xff\xff", 2), canLine(0, 1, 5, QByteArray())});
    Points sink;
    const BlackboxResult result = read(bytes, &sink);
    QCOMPARE(result.report.summary, QStringLiteral("Read log file. 2 log points (2 IN/1 OUT), 3 canbus frames, 1"));
    QCOMPARE(result.firstTimeMs, 500);
    // The second line has one input fewer: its outputs still go to channel nIn + j.
    QCOMPARE(sink.points, (QStringList{"0@0.5=0", "1@0.5=1", "2@0.5=1000", "0@1.5=10", "2@1.5=1010"}));
    QCOMPARE(result.frames.size(), std::size_t(2));
    const CanFrames& frame = result.frames[0];
    QCOMPARE(frame.timestamp, 12.345);
    QCOMPARE(frame.bus, 2);
    QCOMPARE(frame.id, 0x7df);
    QCOMPARE(frame.length, 8);
    QCOMPARE(int(frame.data[7]), 8);
    QCOMPARE(int(frame.data[8]), 0);
    QCOMPARE(result.report.skippedLines, qint64(1));
}

void TestBlackboxReader::recordingWithoutLogLines()
{
    Points sink;
    const BlackboxResult result = read(recording({}, {canLine(1, 1, 1, "a")}), &sink);
    QVERIFY(!result.hasLogLines);
    QCOMPARE(result.firstTimeMs, 0);
    QCOMPARE(result.frames.size(), std::size_t(1));
    QVERIFY(sink.points.isEmpty());
    QCOMPARE(result.report.summary, QStringLiteral("Read log file. 0 log points (0 IN/0 OUT), 1 canbus frames, 1"));
}

void TestBlackboxReader::damagedAndOversizedFiles()
{
    const QByteArray whole = recording({logLine(7, 1, 0)}, {canLine(1, 1, 1, "a"), canLine(2, 1, 2, "b")});
    // Cut inside the last entry: what came before it is kept.
    const BlackboxResult cut = read(whole.left(whole.size() - 2), nullptr);
    QVERIFY(!cut.frames.empty());
    QCOMPARE(cut.frames[0].id, 1);
    QCOMPARE(cut.logLines, qint64(1));
    QVERIFY(!cut.reachedEnd);
    QCOMPARE(cut.report.summary, QStringLiteral("Read log file. 1 log points (1 IN/0 OUT), 1 canbus frames, 0 "
                                                "(the recording is damaged after byte %1)").arg(whole.size() - 11)); // the last entry: 2 + 9 bytes

    ReadOptions small;
    small.maxWholeFileBytes = 8;
    const BlackboxResult refused = read(whole, nullptr, small);
    QVERIFY(refused.frames.empty());
    QVERIFY(refused.report.error.contains("larger than"));
    QVERIFY(refused.refused);
    QVERIFY(!cut.refused);

    QBuffer closed;
    const BlackboxResult unopened = readBlackbox(closed, ReadOptions{}, nullptr);
    QCOMPARE(unopened.report.summary,
             QStringLiteral("Read log file. 0 log points (0 IN/0 OUT), 0 canbus frames, 0 (the file could not be opened)"));
}

void TestBlackboxReader::entriesCountAgainstTheFrameLimit_data()
{
    QTest::addColumn<bool>("collectFrames");
    QTest::addColumn<int>("maxFrames");
    QTest::addColumn<bool>("complete");
    // 100 empty CAN entries; each costs its index entry and, when collected, a frame.
    QTest::newRow("room for all") << true << 200 << true;
    QTest::newRow("index and frames beyond the limit") << true << 80 << false;
    QTest::newRow("counted only: the index alone fits") << false << 80 << true;
}

void TestBlackboxReader::entriesCountAgainstTheFrameLimit()
{
    QFETCH(bool, collectFrames);
    QFETCH(int, maxFrames);
    QFETCH(bool, complete);
    QList<QByteArray> empty;
    for (int i = 0; i < 100; ++i)
        empty << QByteArray();
    ReadOptions options;
    options.collectFrames = collectFrames;
    options.maxFrames = std::size_t(maxFrames);
    const BlackboxResult result = read(recording({logLine(7, 1, 0)}, empty), nullptr, options);
    QCOMPARE(result.reachedEnd, complete);
    QCOMPARE(result.report.error.isEmpty(), complete);
    if (!complete) {
        QVERIFY2(result.report.error.startsWith("not enough memory for more than"), qPrintable(result.report.error));
        QVERIFY(result.canLines > 0 && result.canLines < 100);
        QCOMPARE(qint64(result.frames.size()), result.canLines);
    } else {
        QCOMPARE(result.canLines, qint64(100));
        QCOMPARE(result.frames.size(), std::size_t(collectFrames ? 100 : 0));
    }
}

QTEST_GUILESS_MAIN(TestBlackboxReader)
#include "tst_blackboxreader.moc"
