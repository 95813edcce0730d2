/*
 * Checks that a CAN frame's kind (extended id, FD, bit-rate switch) survives reading and
 * converting. Sample texts in each trace format go through readCanTrace(), and kindText() sums up
 * each frame as a short string to compare. The frames are then written with convertedLine() and
 * read back with readCandump(), which must give the same kinds, lengths and data. Blackbox
 * recordings have a test of their own, and where can-utils are installed, log2asc reads the
 * converted lines as an outside judge.
 */
#include "blackboxreader.h"
#include "candumpline.h"
#include "candumptrace.h"
#include "convertedcandump.h"
#include "logformat.h"
#include "device.pb.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// "18fef100 ext fd brs": what a reader made of a frame's id and kind.
QString kindText(const CanFrames& frame)
{
    // The id is printed without leading zeros, so 123 and 00000123 look alike here and only the
    // flag tells them apart.
    QString text = QString::number(uint(frame.id), 16);
    if (frame.extended)
        text += QStringLiteral(" ext");
    if (frame.fd)
        text += QStringLiteral(" fd");
    if (frame.brs)
        text += QStringLiteral(" brs");
    return text;
}

QStringList kindTexts(const CanFrameList& frames)
{
    QStringList texts;
    for (const CanFrames& frame : frames)
        texts << kindText(frame);
    return texts;
}

CanFrameList readFrames(const QString& ending, const QByteArray& text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    // The format is chosen by the file name alone, so a made-up name with the row's ending is
    // enough; no such file is opened.
    return readCanTrace(logFormatForPath(QStringLiteral("trace") + ending), buffer, ReadOptions{}).frames;
}

QByteArray blackboxRecording(const QList<int>& ids)
{
    device::BlackboxFileL recording;
    for (const int id : ids) {
        device::BlackboxCandumpFileLine line;
        line.set_time_ms(10);
        line.set_bus(1);
        line.set_can_id(id);
        // The size is given explicitly, so the payload is one byte whatever its value. No kind is
        // set on the entry: the reader has only the id to judge by.
        line.set_payload("\x01", 1);
        recording.add_can_lines(line.SerializeAsString());
    }
    return QByteArray::fromStdString(recording.SerializeAsString());
}

} // namespace

class TestFrameKinds : public QObject
{
    Q_OBJECT
private slots:
    void readersFillTheKind_data();
    void readersFillTheKind();
    void blackboxIdsBeyondElevenBitsAreExtended();
    void convertedLinesSayTheKind_data();
    void convertedLinesSayTheKind();
    void canUtilsReadTheKindOfConvertedLines();
};

void TestFrameKinds::readersFillTheKind_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("kinds");

    // Eight hex digits mean an extended id, even where the value would fit in eleven bits, as in
    // 00000123. After "##" comes one flags digit whose lowest bit is the bit-rate switch: 1 and 3
    // set it, 0 does not, and a missing digit reads as no switch.
    QTest::newRow("candump")
        << ".candump"
        << QByteArray("(1.000000) can0 123#01\n(1.000000) can0 00000123#01\n(1.000000) can0 18fef100#\n"
                      "(1.000000) can0 123##1aa\n(1.000000) can0 123##0aa\n(1.000000) can0 12345678##3aa\n"
                      "(1.000000) can0 7ff##\n")
        << QStringList{"123", "123 ext", "18fef100 ext", "123 fd brs", "123 fd", "12345678 ext fd brs", "7ff fd"};
    // Not the plain "candump -l" shape: the general path reads these.
    QTest::newRow("candump, general path")
        << ".candump" << QByteArray("(1) can0 00000123#01\n(1) can0  123#01\n(1) can0 00000005##1\n")
        << QStringList{"123 ext", "123", "5 ext fd brs"};
    // An "x" after the id marks it as extended. In CANFD lines the first digit after the id is the
    // bit-rate switch, and an optional name may stand in between, so the reader cannot count on a
    // fixed column for it.
    QTest::newRow("asc")
        << ".asc"
        << QByteArray("   0.1 1  123 Rx d 1 11\n   0.1 1  123x Rx d 1 11\n"
                      "   0.1 CANFD 1 Rx 123 1 0 1 1 11\n   0.1 CANFD 1 Rx 1abx 0 0 1 1 11\n"
                      "   0.1 CANFD 1 Rx 1abx Name 1 0 1 1 11\n")
        << QStringList{"123", "123 ext", "123 fd brs", "1ab ext fd", "1ab ext fd brs"};
    // The width of the id decides here as well: 0100 and 00000100 are the same number but differ
    // in kind.
    QTest::newRow("PCAN-View .trace")
        << ".trace" << QByteArray("1) 100.0 Rx 0100 1 aa\n2) 100.0 Rx 00000100 1 aa\n")
        << QStringList{"100", "100 ext"};
    QTest::newRow("PCAN-View .trc 1.1")
        << ".trc" << QByteArray(";$FILEVERSION=1.1\r\n 1) 1.0 Rx 0100 1 aa\r\n 2) 2.0 Rx 18FEF100 1 aa\r\n")
        << QStringList{"100", "18fef100 ext"};
    // The type column sets the FD flags, and the width of the id sets the extended flag
    // independently: FD and FE give fd, FB and BI give fd with brs, DT gives a classic frame.
    QTest::newRow("PCAN-View .trc 2.0 types")
        << ".trc"
        << QByteArray(";$FILEVERSION=2.0\r\n;$COLUMNS=N,O,T,I,d,L,D\r\n  1  0.000 DT 0001 Rx 1 AB\r\n"
                      "  2  0.000 FD 00000002 Rx 1 AB\r\n  3  0.000 FB 0003 Rx 1 AB\r\n"
                      "  4  0.000 BI 18FEF100 Rx 1 AB\r\n  5  0.000 FE 0005 Rx 1 AB\r\n")
        << QStringList{"1", "2 ext fd", "3 fd brs", "18fef100 ext fd brs", "5 fd"};
    QTest::newRow("tab trace")
        << ".trc" << QByteArray("1\tRx\t1\t123\t1\t01\r\n2\tRx\t1\t18fef100\t1\t01\r\n")
        << QStringList{"123", "18fef100 ext"};
    // Ids are decimal in this format and have no fixed width, so the value decides: 2047 is 7ff,
    // the last that fits in eleven bits, and 2048 is 800, the first extended one.
    QTest::newRow("arrow text")
        << ".txt" << QByteArray("12:00:00.000 -> X:ID=2047:L=1:ff\n12:00:00.001 -> X:ID=2048:L=1:ff\n")
        << QStringList{"7ff", "800 ext"};
    QTest::newRow("comma trace")
        << ".csv"
        << QByteArray("TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD\n"
                      "R,1,7DF,01,,,,,,,,.,1,0\nR,2,18FEF100,01,,,,,,,,.,1,0\n")
        << QStringList{"7df", "18fef100 ext"};
}

void TestFrameKinds::readersFillTheKind()
{
    QFETCH(QString, ending);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, kinds);
    const CanFrameList frames = readFrames(ending, text);
    QCOMPARE(kindTexts(frames), kinds);

    // A converted file read back keeps every frame's kind.
    QByteArray converted;
    for (const CanFrames& frame : frames)
        converted += convertedLine(frame);
    // The buffer works on the byte array itself and does not own it, so converted must be complete
    // by now and outlive the reading.
    QBuffer buffer(&converted);
    buffer.open(QIODevice::ReadOnly);
    const CanFrameList back = readCandump(buffer, ReadOptions{}).frames;
    QCOMPARE(kindTexts(back), kinds);
    // The sizes are compared first, because the loop uses one index for both lists.
    QCOMPARE(int(back.size()), int(frames.size()));
    for (std::size_t i = 0; i < back.size(); ++i) {
        QCOMPARE(back[i].length, frames[i].length);
        QVERIFY(back[i].data == frames[i].data);
    }
}

void TestFrameKinds::blackboxIdsBeyondElevenBitsAreExtended()
{
    // The ids lie on both sides of the limit: 0x7ff is the largest standard id and 0x800 the first
    // that needs more than eleven bits.
    QByteArray file = blackboxRecording({0x7ff, 0x800, 0x18fef100});
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    const BlackboxResult result = readBlackbox(buffer, ReadOptions{}, nullptr);
    QCOMPARE(kindTexts(result.frames), (QStringList{"7ff", "800 ext", "18fef100 ext"}));
}

void TestFrameKinds::convertedLinesSayTheKind_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<bool>("brs");
    QTest::addColumn<QByteArray>("line");
    // Standard classic frames keep the converted shape byte for byte.
    QTest::newRow("standard") << 5 << false << false << false << QByteArray("(1.500000) can2   5#0102\n");
    // The same id 5 is padded with spaces to three places when standard and with zeros to eight
    // when extended. That width is what lets a reader recover the kind.
    QTest::newRow("extended") << 5 << true << false << false << QByteArray("(1.500000) can2 00000005#0102\n");
    QTest::newRow("FD") << 0x123 << false << true << false << QByteArray("(1.500000) can2 123##00102\n");
    // After "##" the first digit is the flags, 1 for the bit-rate switch and 0 without it, and the
    // payload 0102 follows with nothing in between. "##10102" is thus flags 1 and data 01 02.
    QTest::newRow("FD with bit-rate switch, extended")
        << 0x18fef100 << true << true << true << QByteArray("(1.500000) can2 18fef100##10102\n");
}

void TestFrameKinds::convertedLinesSayTheKind()
{
    QFETCH(int, id);
    QFETCH(bool, extended);
    QFETCH(bool, fd);
    QFETCH(bool, brs);
    QFETCH(QByteArray, line);
    CanFrames frame;
    frame.timestamp = 1.5;
    frame.bus = 2;
    frame.id = id;
    frame.extended = extended;
    frame.fd = fd;
    frame.brs = brs;
    frame.length = 2;
    frame.data[0] = 1;
    frame.data[1] = 2;
    QCOMPARE(convertedLine(frame), line);
    // One function takes a frame, the other the loose values. Both must give the same bytes, so
    // that converted files do not depend on which one wrote them.
    QCOMPARE(convertedCandumpLine(1.5, 2, id, frame.data.data(), 2, extended, fd, brs), line);
}

void TestFrameKinds::canUtilsReadTheKindOfConvertedLines()
{
    const QString log2asc = QStandardPaths::findExecutable(QStringLiteral("log2asc"));
    if (log2asc.isEmpty())
        QSKIP("can-utils are not installed");
    CanFrames extended;
    extended.timestamp = 1.0;
    extended.bus = 1;
    // The id 5 would fit a standard frame, so log2asc can print "5x" only if the line itself says
    // extended.
    extended.id = 5;
    extended.extended = true;
    extended.length = 2;
    extended.data[0] = 1;
    extended.data[1] = 2;
    // The copy keeps the bus and the first two data bytes. Only the fields that differ are set
    // below.
    CanFrames fd = extended;
    fd.timestamp = 1.1;
    fd.id = 0x123;
    fd.extended = false;
    fd.fd = true;
    fd.brs = true;
    // Twelve bytes is a length that only FD frames have, and its length code is 9, which is why "9
    // 12" is expected below. The bytes after the first two are left as they are and must print as
    // 00.
    fd.length = 12;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("converted.candump")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(convertedLine(extended) + convertedLine(fd));
    file.close();
    QProcess tool;
    // The interface name has to match the bus in the lines: bus 1 is written as can1.
    tool.start(log2asc, {QStringLiteral("-I"), file.fileName(), QStringLiteral("can1")});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    // Without trimmed() the final line break would leave an empty last element, and the checks
    // counted from the end would look at the wrong lines.
    const QList<QByteArray> lines = tool.readAllStandardOutput().trimmed().split('\n');
    // The frames are taken from the end because the tool may print header lines first; this check
    // keeps size() - 2 from going below zero. simplified() folds the column padding, and the times
    // start at the first frame, so 1.1 becomes 0.100000.
    QVERIFY(lines.size() >= 2);
    // "5x": the extended id; "CANFD ... 1 0 9 12": bit-rate switch on, 12 bytes.
    QVERIFY2(lines[lines.size() - 2].simplified().startsWith("0.000000 1 5x Rx d 2 01 02"),
             lines[lines.size() - 2].constData());
    QVERIFY2(lines.last().simplified().startsWith("0.100000 CANFD 1 Rx 123 1 0 9 12 01 02 00"),
             lines.last().constData());
}

// The test needs no window system, so it runs on a plain QCoreApplication. The .moc file is
// included after it because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestFrameKinds)
#include "tst_framekinds.moc"
