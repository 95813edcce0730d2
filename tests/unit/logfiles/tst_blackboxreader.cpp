/*
 * Checks the blackbox reader on recordings built in memory. Most are serialized by the protobuf
 * classes of the device schema; encodings those classes would not write are put together byte by
 * byte. A recording then goes through `readBlackbox`, which returns frames, counts and a summary
 * and hands log values to a sink as points. For unusual encodings the expected frames are not
 * spelled out: the schema's own parser reads the same bytes, and both results are turned into text
 * by one function and compared. The remaining tests cover channel labels, damaged or refused input
 * and the frame limit.
 */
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

// Inputs count up from `base` and outputs from `base` + 1000, so a value tells where it came from.
// With one input, two outputs and base 10 the line holds 10, then 1010 and 1011.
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

// Entries are added as raw bytes, not as messages. A test can therefore place an unreadable entry
// in a file whose outer structure is still valid.
QByteArray recording(const QList<QByteArray>& logLines, const QList<QByteArray>& canLines)
{
    device::BlackboxFileL file;
    for (const QByteArray& line : logLines)
        file.add_log_lines(line.toStdString());
    for (const QByteArray& line : canLines)
        file.add_can_lines(line.toStdString());
    return QByteArray::fromStdString(file.SerializeAsString());
}

// A length-delimited field: its tag, its size as a varint, its bytes.
QByteArray lengthDelimited(int field, const QByteArray& bytes)
{
    // The tag is written as one byte, which holds for field numbers 1 to 15; 16 << 3 would already
    // need a second byte. Field 2 gives 0x12.
    QByteArray out(1, char(field << 3 | 2));
    // Seven bits at a time, lowest first, with the high bit set while more follow: 200 becomes c8
    // 01. The test for the end comes after the append, so a size of 0 still writes its one byte.
    for (quint32 size = quint32(bytes.size());; size >>= 7) {
        out += char(size < 0x80 ? size : (size & 0x7f) | 0x80);
        if (size < 0x80)
            break;
    }
    return out + bytes;
}

QString frameText(double timestamp, int bus, int id, bool extended, const QByteArray& payload)
{
    // Seventeen significant digits tell any two different doubles apart, so comparing the texts
    // compares the timestamps exactly.
    return QStringLiteral("%1 %2 %3%4 %5").arg(timestamp, 0, 'g', 17).arg(bus).arg(id, 0, 16)
        .arg(extended ? QStringLiteral(" ext") : QString(), QString::fromLatin1(payload.toHex()));
}

// The frames of a recording as the schema's own parser reads it.
QStringList schemaFrames(const QByteArray& bytes)
{
    // Applies the rules the reader is held to: an entry that does not parse gives no frame, an id
    // above 0x7ff is extended, and a payload is cut to eight bytes.
    device::BlackboxFileL file;
    if (!file.ParseFromArray(bytes.constData(), bytes.size()))
        return {QStringLiteral("not parsed")};
    QStringList frames;
    for (const std::string& entry : file.can_lines()) {
        device::BlackboxCandumpFileLine line;
        if (line.ParseFromString(entry))
            frames << frameText(line.time_ms() / 1000.0, int(line.bus()), int(line.can_id()), line.can_id() > 0x7ff,
                                QByteArray::fromStdString(line.payload()).left(8));
    }
    return frames;
}

BlackboxResult read(const QByteArray& bytes, Points* sink, ReadOptions options = {})
{
    // The data has to be set before the buffer is opened; QBuffer refuses `setData` on an open
    // buffer.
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
    void readsEveryEncodingAsTheSchemaDoes_data();
    void readsEveryEncodingAsTheSchemaDoes();
    void entriesCountAgainstTheFrameLimit_data();
    void entriesCountAgainstTheFrameLimit();
};

// The rows circle the limit of 128 channels, where inputs come first and outputs get what is left.
// With 120 inputs, 8 channels remain, so the last label is Out7 although the line has 20 outputs;
// 130 inputs leave no room for outputs.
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
    // Without labels the index is -1, for which `value()` returns a default string where `at()`
    // would assert.
    QCOMPARE(labels.value(labels.size() - 1), last);
    // The points land on exactly the labelled channels.
    Points sink;
    const BlackboxResult result = read(recording({logLine(0, inputs, outputs)}, {}), &sink);
    QCOMPARE(sink.points.size(), labels.size());
    // The counts are those of the log line, not of the labelled channels: 130 inputs are reported
    // as 130 although only 128 get a label.
    QCOMPARE(result.inputCount, inputs);
    QCOMPARE(result.outputCount, outputs);
}

void TestBlackboxReader::readsFramesAndPoints()
{
    // The lines differ in shape, the first CAN payload is 12 bytes long, and the middle CAN entry
    // is a varint that never ends, so it cannot be parsed.
    const QByteArray bytes = recording({logLine(500, 2, 1), logLine(1500, 1, 2, 10)},
                                       {canLine(12345, 2, 0x7df, QByteArray::fromHex("0102030405060708090a0b0c")),
                                        QByteArray("\xff\xff", 2), canLine(0, 1, 5, QByteArray())});
    Points sink;
    const BlackboxResult result = read(bytes, &sink);
    // The channel counts are those of the first log line. The 3 includes the unreadable entry,
    // which is why it exceeds the two frames checked below.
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
    // The ninth payload byte was 9; a zero here shows that the cut to eight also holds for the
    // data array, not just for `length`.
    QCOMPARE(int(frame.data[8]), 0);
    QCOMPARE(result.report.skippedLines, qint64(1));
}

void TestBlackboxReader::recordingWithoutLogLines()
{
    Points sink;
    const BlackboxResult result = read(recording({}, {canLine(1, 1, 1, "a")}), &sink);
    // `firstTimeMs` is 0 both here and for a log line at time zero; `hasLogLines` is what
    // separates the two.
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
    // The reported position is the start of the broken entry, not the place where the bytes stop.
    // Its nine bytes are three for the payload and two each for time, bus and id.
    QCOMPARE(cut.report.summary, QStringLiteral("Read log file. 1 log points (1 IN/0 OUT), 1 canbus frames, 0 "
                                                "(the recording is damaged after byte %1)").arg(whole.size() - 11)); // the last entry: 2 + 9 bytes

    // The two CAN entries alone take 22 bytes, so the file is over this limit. Unlike the damaged
    // file, which keeps its readable part, it yields no frames and is marked as refused.
    ReadOptions small;
    small.maxWholeFileBytes = 8;
    const BlackboxResult refused = read(whole, nullptr, small);
    QVERIFY(refused.frames.empty());
    QVERIFY(refused.report.error.contains("larger than"));
    QVERIFY(refused.refused);
    QVERIFY(!cut.refused);

    // Handed over directly, because `read()` would open the buffer.
    QBuffer closed;
    const BlackboxResult unopened = readBlackbox(closed, ReadOptions{}, nullptr);
    QCOMPARE(unopened.report.summary,
             QStringLiteral("Read log file. 0 log points (0 IN/0 OUT), 0 canbus frames, 0 (the file could not be opened)"));
}

void TestBlackboxReader::readsEveryEncodingAsTheSchemaDoes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // One frame has a standard id and a full payload, the other an extended id and a single byte.
    // In many rows `last` closes the file, so a reader that loses its place at the odd field
    // before it gives a different list.
    const QByteArray first = canLine(1, 1, 0x100, QByteArray::fromHex("0102030405060708"));
    const QByteArray last = canLine(2, 3, 0x18fef100, QByteArray::fromHex("aa"));
    QTest::newRow("entries of two-byte sizes")
        << recording({logLine(1, 40, 20)}, {first, canLine(3, 2, 0x200, QByteArray(200, 'x')), last});
    // The unknown fields cover four wire types: varint (18), 32-bit (25), length-delimited (field
    // 5) and 64-bit (31). Each is skipped by a different rule. The log line also comes after a CAN
    // entry here.
    QTest::newRow("unknown fields between entries")
        << lengthDelimited(2, first) + QByteArray::fromHex("1805") + QByteArray::fromHex("2501020304")
               + lengthDelimited(5, "ab") + QByteArray::fromHex("310102030405060708") + lengthDelimited(1, logLine(1, 2, 0))
               + lengthDelimited(2, last);
    // 92 00 is the tag 0x12 padded with an empty second byte, which is a valid varint. A reader
    // that compares single tag bytes would miss it.
    QTest::newRow("a tag written in two bytes")
        << QByteArray::fromHex("9200") + QByteArray(1, char(first.size())) + first + lengthDelimited(2, last);
    // The first entry has id 0x111 and time 100 ahead of its payload and no bus, which reads as 0.
    // In the third the bus appears twice, 1 and then 7, and the later value counts.
    QTest::newRow("CAN fields in another order, unknown ones, repeated ones")
        << lengthDelimited(2, QByteArray::fromHex("2091021064") + lengthDelimited(1, "\x01\x02"))
               + lengthDelimited(2, first + QByteArray::fromHex("2801"))
               + lengthDelimited(2, first + QByteArray::fromHex("1807"));
    // 70000 would turn into 4464 if a bus were kept in 16 bits. The largest bus is compared after
    // conversion to int, where it is -1.
    QTest::newRow("buses beyond 16 bits") << recording({}, {canLine(5, 70000, 0x10, "abc"), first,
                                                            canLine(6, 0xffffffffu, 0x11, "d"), last});
    // Only the low 32 bits count: the id's ten bytes give 2^63 + 1, which reads as 1.
    QTest::newRow("times and ids of more than 32 bits")
        << lengthDelimited(2, QByteArray::fromHex("10ffffffffff01") + QByteArray::fromHex("2081808080808080808001")
                                  + lengthDelimited(1, "z"))
               + lengthDelimited(2, last);
    QTest::newRow("a short payload ends the file") << recording({}, {first, canLine(9, 1, 0x7ff, "\x05")});
    // Entries of one-byte sizes that are close to the device's own encoding,
    // each amid runs of ones that are exactly it.
    const QList<QByteArray> nearlyTheDevices = {
        lengthDelimited(1, "123456789") + QByteArray::fromHex("100118012001"), // nine payload bytes
        lengthDelimited(1, "") + QByteArray::fromHex("1001"),                  // an empty payload written out
        QByteArray(),                                                          // every field left out
        QByteArray::fromHex("20051803") + lengthDelimited(1, "ab"),            // another order
        QByteArray::fromHex("100110021803"),                                   // a time given twice
        QByteArray::fromHex("10ffffffff0f1801"),                               // the largest time
        QByteArray::fromHex("10ffffffff7f1801"),                               // five bytes, bits past 32
        QByteArray::fromHex("1080808080021801"),                               // five bytes, 1 << 29
        QByteArray::fromHex("10ffffffff801801"),                               // six bytes, the last a tag
        QByteArray::fromHex("20ffffffff01"),                                   // the largest extended id
        QByteArray::fromHex("1880800420ff0f"),                                 // a bus of 17 bits, id 0x7ff
        QByteArray::fromHex("2080102801"),                                     // id 0x800, an unknown field
        lengthDelimited(1, "abcdefgh").left(6),                                // a payload past the entry
        QByteArray::fromHex("1001188080"),                                     // a bus past the entry
    };
    // The entries that end inside a field yield no frame on either side, while the one with every
    // field left out is a valid frame of zeros. The regular entries that follow each one show
    // whether the reader picked up again at the right byte.
    QList<QByteArray> amidRuns;
    for (int i = 0; i < 20; ++i)
        amidRuns << canLine(quint32(i), 1, 0x100 + i, QByteArray::fromHex("0102030405060708"));
    for (const QByteArray& entry : nearlyTheDevices) {
        amidRuns << entry;
        for (int i = 0; i < 20; ++i)
            amidRuns << canLine(quint32(100000 + i), 2, 0x1abcdef0 + i, QByteArray(i % 9, char(i)));
    }
    QTest::newRow("entries like the device's amid its own") << recording({logLine(1, 2, 1)}, amidRuns);
    // Read a block at a time: fields of every kind cut by a block's end, and
    // fields longer than a block.
    QList<QByteArray> many;
    // Payloads of 0 to 8 bytes give the entries different sizes, so their starts follow no fixed
    // step.
    for (int i = 0; i < 40000; ++i)
        many << canLine(quint32(i), quint32(i % 3), 0x100 + i % 50, QByteArray(i % 9, char(i)));
    QByteArray large = recording({logLine(1, 3, 1)}, many.mid(0, 20000)) + lengthDelimited(7, QByteArray(400000, 'u'))
                       + lengthDelimited(1, logLine(2, 300, 0)) + lengthDelimited(2, first);
    // An unknown varint field goes in front of every entry; `i % 100` stays below 0x80 and so fits
    // one byte. The index wraps because only 20000 entries of `many` are left for 30000 rounds.
    for (int i = 0; i < 30000; ++i)
        large += QByteArray::fromHex("18") + char(i % 100) + lengthDelimited(2, many[20000 + i % 20000]);
    QTest::newRow("larger than a block") << large;
}

void TestBlackboxReader::readsEveryEncodingAsTheSchemaDoes()
{
    QFETCH(QByteArray, bytes);
    const QStringList expected = schemaFrames(bytes);
    // A file the schema cannot parse gives a single text and stops here; the check also keeps a
    // row from passing by comparing two empty lists.
    QVERIFY(expected.size() >= 2);
    const BlackboxResult result = read(bytes, nullptr);
    QVERIFY(result.reachedEnd);
    QVERIFY2(result.report.error.isEmpty(), qPrintable(result.report.error));
    QStringList frames;
    for (const CanFrames& frame : result.frames)
        frames << frameText(frame.timestamp, frame.bus, frame.id, isExtendedFrame(frame),
                            QByteArray(reinterpret_cast<const char*>(frame.data.data()), frame.length));
    QCOMPARE(frames, expected);
}

void TestBlackboxReader::entriesCountAgainstTheFrameLimit_data()
{
    QTest::addColumn<bool>("collectFrames");
    QTest::addColumn<int>("maxFrames");
    QTest::addColumn<bool>("complete");
    // 100 empty CAN entries; each costs its index entry and, when collected, a frame.
    QTest::newRow("room for all") << true << 200 << true;
    QTest::newRow("index and frames beyond the limit") << true << 80 << false;
    // A hundred index entries fit where 80 frames would, so an index entry costs less than a
    // frame.
    QTest::newRow("counted only: the index alone fits") << false << 80 << true;
}

void TestBlackboxReader::entriesCountAgainstTheFrameLimit()
{
    QFETCH(bool, collectFrames);
    QFETCH(int, maxFrames);
    QFETCH(bool, complete);
    // An entry of no bytes is still a valid message, so each of these counts as a frame when
    // frames are collected.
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
        // Reading stops part way and keeps what it has, with exactly one frame for each entry
        // counted.
        QVERIFY(result.canLines > 0 && result.canLines < 100);
        QCOMPARE(qint64(result.frames.size()), result.canLines);
    } else {
        QCOMPARE(result.canLines, qint64(100));
        QCOMPARE(result.frames.size(), std::size_t(collectFrames ? 100 : 0));
    }
}

QTEST_GUILESS_MAIN(TestBlackboxReader)
#include "tst_blackboxreader.moc"
