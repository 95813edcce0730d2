/*
 * Checks the writers of CAN frame logs in three ways: against exact text lines, against what
 * python-can or asc2log reads back, and against the program's own BLF reader. Test frames are
 * built by frame() and go through writeAll() into memory; the peer test also takes them through
 * files in a temporary folder. Frames travel as text with space-separated fields in a fixed order:
 * bus, hex id, extended, FD, BRS, length, data. Both readableBy() and the peer test pick these
 * fields by position, so a change of that order has to reach both.
 */
#include "blftrace.h"
#include "framewriter.h"
#include "pycanpeer.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// The length is taken from the data and checked against nothing, not even the fd flag, so a test
// can ask for a classic frame of 9 bytes. The data must fit the frame's own array, as memcpy
// copies it whole; the longest used here is 64 bytes.
CanFrames frame(double time, int bus, int id, bool extended, bool fd, bool brs, const QByteArray& data)
{
    CanFrames f;
    f.timestamp = time;
    f.bus = bus;
    f.id = id;
    f.extended = extended;
    f.fd = fd;
    f.brs = brs;
    f.length = data.size();
    std::memcpy(f.data.data(), data.constData(), std::size_t(data.size()));
    return f;
}

// The name must be one that frameWriterFormatNamed() knows, as its result is used without a null
// check. The time unit is set before the first write, and finish() comes before the bytes are
// returned, so that whatever a writer still holds back is in them.
QByteArray writeAll(const QString& name, const CanFrameList& frames, double secondsPerUnit = 1)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    const std::unique_ptr<FrameWriter> writer = frameWriterFormatNamed(name)->make(out);
    writer->setSecondsPerUnit(secondsPerUnit);
    for (const CanFrames& f : frames)
        writer->write(f);
    writer->finish();
    return bytes;
}

// The lines a peer reader can give back: python-can's trc reader reads
// classic frames only, its ASC reader takes an empty CAN FD frame for a
// remote request.
pycan::Expected readableBy(const pycan::Expected& all, const QString& reader)
{
    pycan::Expected kept;
    // An empty list never enters the loop, so times[0] is read only when there is a first frame.
    // Times are counted from the first frame of the whole list, even if that one is left out.
    for (int i = 0; i < all.frames.size(); ++i) {
        const QStringList fields = all.frames[i].split(QLatin1Char(' '));
        const bool fd = fields[3] == QLatin1String("1");
        if (reader == QLatin1String("trc") && fd)
            continue;
        if (reader == QLatin1String("asc") && fd && fields[5] == QLatin1String("0"))
            continue;
        kept.frames << all.frames[i];
        kept.times.push_back(all.times[std::size_t(i)] - all.times[0]);
    }
    return kept;
}

} // namespace

class TestFrameWriters : public QObject
{
    Q_OBJECT

private slots:
    void writesLines_data();
    void writesLines();
    void peersReadWhatIsWritten_data();
    void peersReadWhatIsWritten();
    void blfReadsBackFrameForFrame();
    void blfKeepsTimesOutOfOrder();
    void choosesWriterByNameAndEnding();
};

// The rows hold the same four frames in each text format. Candump keeps absolute seconds, while
// asc and trc count from the first frame: 10500 ms becomes 10.500000, 0.500000 and, in trc's
// milliseconds, 500.000. Bus 0 is can0 in candump but channel 1 in the other two. In candump the
// digit after ## is a flag, not data: ##1 with a bit rate switch, ##0 without.
void TestFrameWriters::writesLines_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("candump") << "candump"
                             << QByteArray("(10.000000) can1 123#0102\n"
                                           "(10.500000) can2 12345678##1000102030405060708090a0b\n"
                                           "(11.250000) can0 005#\n"
                                           "(12.000000) can3 7ff##0112233445566778899\n");
    QTest::newRow("asc") << "asc"
                         << QByteArray("   0.000000 1  123             Rx   d 2 01 02\n"
                                       "   0.500000 CANFD   2 Rx   12345678x                                  1 0 9 12 "
                                       "00 01 02 03 04 05 06 07 08 09 0A 0B   130000  130     3000 0 0 0 0 0\n"
                                       "   1.250000 1  5               Rx   d 0\n"
                                       "   2.000000 CANFD   3 Rx         7FF                                  0 0 9  9 "
                                       "11 22 33 44 55 66 77 88 99   130000  130     1000 0 0 0 0 0\n");
    // A trc line has no length but its code: 9 bytes are written as 12.
    QTest::newRow("trc") << "trc"
                         << QByteArray("      1         0.000 DT  1     0123 Rx -  2    01 02\n"
                                       "      2       500.000 FB  2 12345678 Rx -  9    00 01 02 03 04 05 06 07 08 "
                                       "09 0A 0B\n"
                                       "      3      1250.000 DT  1     0005 Rx -  0   \n"
                                       "      4      2000.000 FD  3     07FF Rx -  9    11 22 33 44 55 66 77 88 99 "
                                       "00 00 00\n");
}

void TestFrameWriters::writesLines()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, lines);
    // The fourth frame has more bytes than a classic frame: written as CAN FD.
    const CanFrameList frames = {
        frame(10000, 1, 0x123, false, false, false, QByteArray::fromHex("0102")),
        frame(10500, 2, 0x12345678, true, true, true, QByteArray::fromHex("000102030405060708090a0b")),
        frame(11250, 0, 0x5, false, false, false, QByteArray()),
        frame(12000, 3, 0x7ff, false, false, false, QByteArray::fromHex("112233445566778899")),
    };
    // The frames' times are in milliseconds, so a unit is 0.001 s: 11250 is written as 11.250000
    // in candump.
    const QByteArray bytes = writeAll(format, frames, 0.001);
    // Asc and trc files begin with a header that is not compared. The first 20 characters of the
    // expected lines, which reach from the time into the first frame, find where it ends; if they
    // are missing, indexOf gives -1 and the next check fails. Candump is compared from byte 0, so
    // a header there would fail the test.
    const int headerEnd = format == QLatin1String("candump") ? 0 : bytes.indexOf(lines.left(20));
    QVERIFY(headerEnd >= 0);
    QCOMPARE(bytes.mid(headerEnd), lines);
}

void TestFrameWriters::peersReadWhatIsWritten_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("peer"); // "python-can", or "asc2log" then python-can
    QTest::addColumn<bool>("keepsBus");
    QTest::newRow("candump, python-can") << "candump" << "python-can" << false;
    QTest::newRow("asc, python-can") << "asc" << "python-can" << true;
    QTest::newRow("asc, asc2log") << "asc" << "asc2log" << false;
    QTest::newRow("trc, python-can") << "trc" << "python-can" << true;
    QTest::newRow("blf, python-can") << "blf" << "python-can" << true;
}

// A full trip: python-can writes a BLF file, readBlfTrace() reads it, the writer under test writes
// the frames again, and python-can reads that, for asc2log after a conversion. What python-can
// reported for its own file is the reference, so a fault in the BLF reader shows up here too.
void TestFrameWriters::peersReadWhatIsWritten()
{
    QFETCH(QString, format);
    QFETCH(QString, peer);
    QFETCH(bool, keepsBus);
    if (!pycan::available())
        QSKIP("python3-can is not installed");
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.blf"));
    const pycan::Expected all = pycan::parse(pycan::run({"write", "blf", source, "11", "2000"}));
    QVERIFY(!all.frames.isEmpty());
    QFile in(source);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const ReadResult read = readBlfTrace(in, ReadOptions{});

    const QString written = dir.filePath(QStringLiteral("written.") + format);
    QFile out(written);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(writeAll(format, read.frames));
    // Closed before another process opens the file: bytes still in QFile's buffer would be missing
    // there.
    out.close();

    QString readBack = written;
    QString readBy = format; // what python-can reads in the end
    if (peer == QLatin1String("asc2log")) {
        // can-utils converts to a candump log, python-can reads that.
        const QString tool = QStandardPaths::findExecutable(peer);
        if (tool.isEmpty())
            QSKIP("can-utils is not installed");
        readBack = dir.filePath(QStringLiteral("converted.log"));
        // With no reader named, readableBy() drops nothing. The limits of python-can's ASC reader
        // do not apply, since asc2log reads the ASC file and python-can sees a candump log.
        readBy.clear();
        QProcess process;
        process.start(tool, {QStringLiteral("-I"), written, QStringLiteral("-O"), readBack});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
    }
    const pycan::Expected back = pycan::parse(pycan::run({"read", readBack}));
    const pycan::Expected expected = readableBy(all, readBy);
    // Guards against a pass on next to nothing, should the filter drop most frames.
    QVERIFY(expected.frames.size() > 500);
    QCOMPARE(back.frames.size(), expected.frames.size());
    CanFrameList frames;
    for (int i = 0; i < back.frames.size(); ++i) {
        // Back into frames, so the comparison is the one the readers' tests use.
        const QStringList f = back.frames[i].split(QLatin1Char(' '));
        // An empty frame may have no seventh field; value(6) then gives an empty string where f[6]
        // would be out of range.
        frames.push_back(frame(back.times[std::size_t(i)], f[0].toInt(), f[1].toInt(nullptr, 16), f[2] == "1",
                               f[3] == "1", f[4] == "1", QByteArray::fromHex(f.value(6).toLatin1())));
    }
    // The text formats round times to 1 µs, asc with six decimals of a second and trc with three
    // of a millisecond, so 2 µs are allowed. The bus is compared only where the row says it
    // survives the trip.
    pycan::compare(frames, expected, 2e-6, keepsBus);
}

void TestFrameWriters::blfReadsBackFrameForFrame()
{
    // Many containers, a frame of every kind, times at 1 ns.
    CanFrameList frames;
    // Lengths run through 0 to 64, including ones CAN FD has no code for, and anything above 8
    // bytes is made FD: i = 10 gives 10 bytes in an FD frame although 10 is no multiple of 3. Odd
    // i get extended ids, even i standard ones: i = 1 gives 0x1EEF, i = 2 gives 15838 cut to 11
    // bits, 0x5DE. The product stays below 2^31 up to i = 19999.
    for (int i = 0; i < 20000; ++i) {
        QByteArray data(i % 65, char(i));
        const bool fd = i % 3 == 0 || data.size() > 8;
        if (!fd)
            data.truncate(8);
        frames.push_back(frame(1700000000.25 + i * 0.000123457, 1 + i % 4, (i * 7919) & (i % 2 ? 0x1FFFFFFF : 0x7FF),
                               i % 2, fd, fd && i % 5 == 0, data));
    }
    QBuffer buffer;
    buffer.setData(writeAll(QStringLiteral("blf"), frames));
    buffer.open(QIODevice::ReadOnly);
    const ReadResult back = readBlfTrace(buffer, ReadOptions{});
    QCOMPARE(back.report.error, QString());
    // The loop below indexes both lists with one counter, so equal sizes must be settled first.
    QCOMPARE(back.frames.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        QCOMPARE(pycan::frameText(back.frames[i], back.frames[i].bus), pycan::frameText(frames[i], frames[i].bus));
        // A double near 1.7e9 moves in steps of about 0.24 µs, too coarse for nanoseconds, so the
        // check allows 2 µs. It compares distances from the first frame; a shift common to the
        // whole file would not show.
        QVERIFY(std::fabs((back.frames[i].timestamp - back.frames[0].timestamp) -
                          (frames[i].timestamp - frames[0].timestamp)) < 2e-6);
    }
}

// The second frame lies about 3 s before the first, so neither sorting nor taking the first time
// as the lowest would pass. Absolute times are compared here. QCOMPARE allows doubles to differ by
// about one part in 10^12, so losing the last nanosecond of 2.000000001 would still fail.
void TestFrameWriters::blfKeepsTimesOutOfOrder()
{
    // MDF 4 files give their data groups one after the other: times need not rise.
    const CanFrameList frames = {frame(5.0, 1, 1, false, false, false, "\x01"),
                                           frame(2.000000001, 2, 2, false, false, false, "\x02"),
                                           frame(7.5, 1, 3, false, false, false, "\x03")};
    QBuffer buffer;
    buffer.setData(writeAll(QStringLiteral("blf"), frames));
    buffer.open(QIODevice::ReadOnly);
    const ReadResult back = readBlfTrace(buffer, ReadOptions{});
    QCOMPARE(int(back.frames.size()), 3);
    QCOMPARE(back.frames[0].timestamp, 5.0);
    QCOMPARE(back.frames[1].timestamp, 2.000000001);
    QCOMPARE(back.frames[2].timestamp, 7.5);
}

// Endings are matched with their case, so x.ASC finds no writer, and an unknown ending or name
// gives a null result that callers have to check.
void TestFrameWriters::choosesWriterByNameAndEnding()
{
    QCOMPARE(frameWriterFormatForPath(QStringLiteral("/tmp/x.blf"))->name, QStringLiteral("blf"));
    QCOMPARE(frameWriterFormatForPath(QStringLiteral("x.candump"))->name, QStringLiteral("candump"));
    QCOMPARE(frameWriterFormatForPath(QStringLiteral("x.trc"))->name, QStringLiteral("trc"));
    QCOMPARE(frameWriterFormatForPath(QStringLiteral("x.asc"))->name, QStringLiteral("asc"));
    QVERIFY(!frameWriterFormatForPath(QStringLiteral("x.ASC")));
    QVERIFY(!frameWriterFormatForPath(QStringLiteral("x.csv")));
    QVERIFY(!frameWriterFormatNamed(QStringLiteral("mf4")));
}

QTEST_GUILESS_MAIN(TestFrameWriters)
#include "tst_framewriters.moc"
