/*
 * Builds MDF 4 files in memory, block by block, and checks what the mf4 reader makes of them.
 * Frames from randomFrames() are packed into records, the records into data blocks, and readMdf()
 * passes the bytes to the reader as if they came from a file. Expected and read frames are then
 * compared as lists of text lines. Blocks refer to each other by file position, so the tests add a
 * block before the one that links to it, except where a position is worked out ahead.
 */
#include "logformat.h"
#include "mdf4builder.h"
#include "pycanpeer.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

using namespace mdf4builder;

// Nine decimals show the time to the nanosecond, and the bus is part of the text. Comparing two
// such lists thus checks order, number, time and content at once, and a failure shows the line
// that differs.
QStringList texts(const CanFrameList& frames)
{
    QStringList lines;
    for (const CanFrames& f : frames)
        lines << QStringLiteral("%1 ").arg(f.timestamp, 0, 'f', 9) + pycan::frameText(f, f.bus);
    return lines;
}

// Takes the first count frames, for files whose end is cut off; count must not exceed the list's
// size.
QStringList texts(const std::vector<TestFrame>& frames, std::size_t count)
{
    CanFrameList plain;
    for (std::size_t i = 0; i < count; ++i)
        plain.push_back(frames[i].frame);
    return texts(plain);
}

// The reader is chosen by the name's ending, as for a real file. No file x.mf4 is opened; the
// bytes come from the buffer.
ReadResult readMdf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readCanTrace(logFormatForPath(QStringLiteral("x.mf4")), buffer, ReadOptions{});
}

} // namespace

class TestMdf4Trace : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryStorageShape_data();
    void readsEveryStorageShape();
    void readsUnsortedGroups();
    void readsDataBytesFromAVariableLengthGroup();
    void readsUnfinalisedFile();
    void refusesWhatItCannotRead_data();
    void refusesWhatItCannotRead();
};

void TestMdf4Trace::readsEveryStorageShape_data()
{
    QTest::addColumn<QString>("shape");
    for (const char* shape : {"DT", "DZ", "DZ transposed", "DL", "HL", "SD"})
        QTest::newRow(shape) << shape;
}

// The same frames must come back whichever way their records are stored: in one block, compressed,
// or spread over a list. The summary is compared word for word, so a change of its wording fails
// here.
void TestMdf4Trace::readsEveryStorageShape()
{
    QFETCH(QString, shape);
    const std::vector<TestFrame> frames = randomFrames(3000, 7);
    const ReadResult result = readMdf(sortedFile(frames, shape));
    QCOMPARE(result.report.error, QString());
    QCOMPARE(texts(result.frames), texts(frames, frames.size()));
    QCOMPARE(result.report.summary, QStringLiteral("Read mf4 file. 3000 canbus frames"));
}

void TestMdf4Trace::readsUnsortedGroups()
{
    // Data, remote and error frames interleaved in one block, told apart by record ids.
    MdfFile mdf;
    const std::vector<TestFrame> frames = randomFrames(500, 8);
    const std::vector<Channel> remote = {{"t", 2, 0, 0, 0, 64, 1e-9},
                                         {"CAN_RemoteFrame", 0, 10, 8, 0, 40, 0, true},
                                         {"CAN_RemoteFrame.ID", 0, 0, 8, 0, 29}};
    const std::vector<Channel> error = {{"t", 2, 0, 0, 0, 64, 1e-9},
                                        {"CAN_ErrorFrame", 0, 10, 8, 0, 8, 0, true},
                                        {"CAN_ErrorFrame.BusChannel", 0, 0, 8, 0, 8}};
    // Groups are made last to first, because each takes the position of the next one: data links
    // to remote, remote to error.
    const quint64 si = source(mdf, 2);
    const quint64 errorGroup = channelGroup(mdf, 3, channels(mdf, error, 0), 9, si);
    const quint64 remoteGroup = channelGroup(mdf, 2, channels(mdf, remote, 0), 12, si, errorGroup);
    const quint64 dataGroupBlock = channelGroup(mdf, 1, channels(mdf, dataFrameChannels(false), 0), kFixedRecord, si,
                                                remoteGroup);
    QByteArray records;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The leading byte is the record id and must match the number given to channelGroup(). The
        // reader needs it to know how many bytes follow, such as 9 for an error record: 8 of time
        // and 1 of bus. A wrong length would put it out of step for the rest of the block.
        records += char(1) + record(frames[i]);
        if (i % 5 == 0)
            records += char(2) + QByteArray(12, '\x11');
        if (i % 7 == 0)
            records += char(3) + QByteArray(9, '\x22');
    }
    dataGroup(mdf, 1, dataGroupBlock, mdf.add("DT", {}, records));
    const ReadResult result = readMdf(mdf.bytes);
    QCOMPARE(result.report.error, QString());
    QCOMPARE(texts(result.frames), texts(frames, frames.size()));
    // Counting i = 0, multiples of 5 below 500 give 100 remote frames and multiples of 7 give 72
    // error frames, the last at 497. They are counted in the report but must not appear among the
    // frames.
    QCOMPARE(result.report.remoteFrames, qint64(100));
    QCOMPARE(result.report.errorFrames, qint64(72));
}

void TestMdf4Trace::readsDataBytesFromAVariableLengthGroup()
{
    // Each frame's bytes in a record of their own just before it, as loggers write unsorted files.
    MdfFile mdf;
    const std::vector<TestFrame> frames = randomFrames(400, 11);
    const quint64 si = source(mdf, 2);
    // This group has no channels and no record size of its own; the last argument marks its
    // records as variable in length. It comes first because both the data channel and the frame
    // group refer to its position.
    const quint64 bytesGroup = channelGroup(mdf, 2, 0, 0, 0, 0, 1);
    const quint64 cn = channels(mdf, dataFrameChannels(true), 0, bytesGroup);
    const quint64 frameGroup = channelGroup(mdf, 1, cn, kVariableRecord, si, bytesGroup);
    QByteArray stream;
    QByteArray records;
    for (const TestFrame& t : frames) {
        const int before = stream.size();
        // Has to be a statement of its own before the next line: record() appends the frame's
        // bytes to stream, and mid(before) then picks out just what this call added.
        const QByteArray frameRecord = record(t, &stream);
        records += char(2) + stream.mid(before) + char(1) + frameRecord;
    }
    dataGroup(mdf, 1, frameGroup, mdf.add("DT", {}, records));
    const ReadResult result = readMdf(mdf.bytes);
    QCOMPARE(result.report.error, QString());
    QCOMPARE(texts(result.frames), texts(frames, frames.size()));
}

void TestMdf4Trace::readsUnfinalisedFile()
{
    // The logger lost power: the last DT block's length was never written, the last record is cut.
    const std::vector<TestFrame> frames = randomFrames(200, 9);
    MdfFile mdf(false, 4);
    const quint64 cn = channels(mdf, dataFrameChannels(false), 0);
    const quint64 cg = channelGroup(mdf, 0, cn, kFixedRecord, source(mdf, 2));
    // The data group must name a DT block that does not exist yet, so its position is worked out:
    // the group's block takes a header of 24 bytes, 4 links of 8 and 8 bytes of data, 64 in all.
    // The comparison after dataGroup() catches a change in that layout.
    const quint64 dt = quint64(mdf.bytes.size()) + 8 * 4 + 24 + 8; // after the DG block below
    dataGroup(mdf, 0, cg, dt);
    QCOMPARE(quint64(mdf.bytes.size()), dt);
    // A block header written by hand: 4 bytes of id, 4 reserved, the length and the link count, 8
    // bytes each. A length of 24 covers just this header, so taken at its word the block is empty
    // and the reader has to go on to the file's end.
    mdf.bytes += "##DT";
    put<quint32>(mdf.bytes, 0);
    put<quint64>(mdf.bytes, 24);
    put<quint64>(mdf.bytes, 0);
    for (const TestFrame& t : frames)
        mdf.bytes += record(t);
    // Must stay below the size of one record, or more than the last frame would be lost. The test
    // wants both the complete frames and an error that tells of the cut.
    mdf.bytes.chop(30);
    const ReadResult result = readMdf(mdf.bytes);
    QCOMPARE(texts(result.frames), texts(frames, frames.size() - 1));
    QVERIFY(result.report.error.contains(QLatin1String("cut short")));
}

void TestMdf4Trace::refusesWhatItCannotRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const std::vector<TestFrame> frames = randomFrames(10, 10);
    MdfFile lin;
    const quint64 cn = channels(lin, {{"t", 2, 0, 0, 0, 64, 1e-9}, {"LIN_Frame", 0, 10, 8, 0, 64}}, 0);
    // Two records of 16 bytes, 8 of time and 8 of frame. Source type 3 is LIN where the CAN tests
    // pass 2.
    dataGroup(lin, 0, channelGroup(lin, 0, cn, 16, source(lin, 3)), lin.add("DT", {}, QByteArray(32, '\0')));
    QTest::newRow("LIN bus logging") << lin.bytes << "only CAN bus logging is read; this file logs LIN";
    QTest::newRow("MDF 3") << sortedFile(frames, "DT", MdfFile(true, 0, 330)) << "MDF version 330 is not read: only MDF 4 is";
    QByteArray encrypted = sortedFile(frames, "DZ");
    const int dz = encrypted.indexOf("##DZ");
    // Skips the 24-byte block header and the 2 bytes naming the original block type, to reach the
    // byte that gives the compression.
    encrypted[dz + 24 + 2] = char(5);
    QTest::newRow("unknown compression") << encrypted << "a ##DZ block uses the unknown compression 5 (encrypted?)";
    QByteArray boasting = sortedFile(frames, "DZ");
    const int boastingDz = boasting.indexOf("##DZ");
    const quint64 huge = 400ull << 20;
    // The copy is in the host's byte order, and MDF stores numbers little-endian, so this relies
    // on a little-endian host. The reader has to refuse the claimed 419430400 bytes instead of
    // making room for them.
    std::memcpy(boasting.data() + boastingDz + 24 + 8, &huge, 8); // dz_org_data_length
    QTest::newRow("DZ claiming 400 MiB") << boasting
                                         << QStringLiteral("a ##DZ block at byte %1 claims more data than it can hold")
                                                .arg(boastingDz);
    QTest::newRow("not MDF") << QByteArray("LOGG").leftJustified(200, '\0') << "not an MDF file (no \"MDF\" identification)";
    QByteArray loop = sortedFile(frames, "DT");
    const int dg = loop.lastIndexOf("##DG");
    // Writes the low 4 bytes of an 8-byte link, so the high 4 must already be zero for the group
    // to point at itself.
    std::memcpy(loop.data() + dg + 24, &dg, 4); // dg_dg_next points at itself
    QTest::newRow("data groups in a loop") << loop << "the data groups form a loop";
    QByteArray unknownId = sortedFile(frames, "DT");
    // Skips the header and 4 links. With an id size of 1, the first byte of each record is taken
    // for an id, so the message depends on the data; the empty text accepts any error.
    unknownId[unknownId.lastIndexOf("##DG") + 24 + 32] = char(1); // record ids the records do not have
    QTest::newRow("records without ids") << unknownId << "";
}

void TestMdf4Trace::refusesWhatItCannotRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const ReadResult result = readMdf(bytes);
    if (error.isEmpty())
        QVERIFY(!result.report.error.isEmpty());
    else
        QCOMPARE(result.report.error, error);
    // No input is built from more than 10 frames, so a higher number would mean frames made out of
    // damaged data.
    QVERIFY(result.frames.size() <= 10);
}

QTEST_GUILESS_MAIN(TestMdf4Trace)
#include "tst_mdf4trace.moc"
