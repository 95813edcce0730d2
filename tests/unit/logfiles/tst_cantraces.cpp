/*
 * Checks the readers for several CAN trace text formats, and the writer of converted candump
 * lines, on short in-memory texts and on sample files. Table-driven tests come in pairs: Qt Test
 * calls the function ending in _data first, then runs its partner once per row. A row's text
 * usually goes through readText, where the file ending picks the reader, and the frames come back
 * as strings that are compared with the expected ones, along with what the report says about
 * skipped lines. The other tests set reader options directly, or compare number conversion and
 * line formatting with a second implementation. The test class has no data members, so the tests
 * can run singly or in any order.
 */
#include "asctrace.h"
#include "candumpline.h"
#include "candumptrace.h"
#include "convertedcandump.h"
#include "logformat.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QFile>
#include <QtTest>

namespace {

// Gives time, bus, hex id, length and payload, for example "0.005000 0 18fef100 2 ff00". An empty
// payload leaves a blank at the end, so expected strings for length 0 must end in a space. The
// length is clamped at 0 because QByteArray takes a negative size as "measure up to the
// terminating zero", which would run through binary data.
QString frameText(const CanFrames& frame)
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(frame.timestamp, 0, 'f', 6)
        .arg(frame.bus)
        .arg(frame.id, 0, 16)
        .arg(frame.length)
        .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(frame.data.data()),
                                            std::max(0, frame.length)).toHex()));
}

// One string per frame lets QCOMPARE name the index and the text of the first frame that differs.
QStringList framesText(const CanFrameList& frames)
{
    QStringList lines;
    for (const CanFrames& frame : frames)
        lines << frameText(frame);
    return lines;
}

// The path "trace" plus the ending is never opened; it serves to choose the format, while the
// bytes come from the buffer. An empty ending would select the data log format. The callback
// writes into the caller's list during the read, so several calls can collect into the same list.
ReadResult readText(const QString& ending, const QByteArray& text, QList<QByteArray>* trace = nullptr)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    ReadOptions options;
    // Without a list the trace callback stays unset, which is how most callers here run the
    // readers.
    if (trace)
        options.trace = [trace](const QByteArray& line) { trace->append(line); };
    return readCanTrace(logFormatForPath(QStringLiteral("trace") + ending), buffer, options);
}

} // namespace

// Qt Test finds tests through the meta-object, so a new test must be declared under private slots,
// and a table function must carry its test's name plus _data. Tests run in the order declared
// here.
class TestCanTraces : public QObject
{
    Q_OBJECT

private slots:
    void readsLines_data();
    void candumpBusFromInterfaceWhenAsked_data();
    void candumpBusFromInterfaceWhenAsked();
    void readsLines();
    void readsFilesOfOtherTools_data();
    void readsFilesOfOtherTools();
    void cutLastLineIsNeverAShiftedFrame_data();
    void cutLastLineIsNeverAShiftedFrame();
    void choosesReaderByEnding_data();
    void choosesReaderByEnding();
    void printsTraceWords();
    void cancelKeepsWhatWasRead();
    void frameLimitKeepsWhatWasRead();
    void appendsToCallersList();
    void writesConvertedLines();
    void convertedLineMatchesCandumpFormatter_data();
    void convertedLineMatchesCandumpFormatter();
    void decimalsConvertLikeFullConversion();
    void timesReadExactly();
};

// The bus is the number at the end of the interface name, so can2 gives 2. This needs the option
// busFromInterface; the candump rows of readsLines leave it off and get bus 0 for can1 and can2
// alike.
void TestCanTraces::candumpBusFromInterfaceWhenAsked_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("buses");
    QTest::newRow("capture lines") << QByteArray("(1.000000) can1 100#01\n(1.001000) can2 18ff5027##1aa\n")
                                   << QList<int>{1, 2};
    QTest::newRow("loose spacing") << QByteArray("(1.0)  vcan10  100#01\n") << QList<int>{10};
    // Neighbouring names are chosen to be easily confused: can12 begins with can1, and vcan1 ends
    // with it. A bus number carried over from the line before after comparing just a part of the
    // name would show up as a wrong entry. The last line has the same name as an earlier one but
    // wider spacing.
    QTest::newRow("names that repeat, grow and shrink")
        << QByteArray("(1.000000) can1 100#01\n(1.000001) can1 100#01\n(1.000002) can12 100#01\n"
                      "(1.000003) can1 100#01\n(1.000004) vcan1 100#01\n(1.000005) can1  100#01\n")
        << QList<int>{1, 1, 12, 1, 1, 1};
    // A name without digits gives bus 0, and so does can99999: a number that long is not taken as
    // a bus. Both lines still give frames.
    QTest::newRow("no number") << QByteArray("(1.000000) any 100#01\n(1.1) can99999 1#\n") << QList<int>{0, 0};
}

// Calls the candump reader directly, since readText has no way to pass this option. Only the bus
// of each frame is compared.
void TestCanTraces::candumpBusFromInterfaceWhenAsked()
{
    QFETCH(QByteArray, text);
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    ReadOptions options;
    options.busFromInterface = true;
    const ReadResult result = readCandump(buffer, options);
    QList<int> read;
    for (const CanFrames& frame : result.frames)
        read << frame.bus;
    QFETCH(QList<int>, buses);
    QCOMPARE(read, buses);
}

// Times in the expected frames are relative to a reference that depends on the format, and their
// unit does too: the arrow and comma traces keep milliseconds or the file's own unit, while the
// PCAN-View and space traces are turned from milliseconds into seconds. Line numbers in the skip
// text count from 1 and include headers, comments and blank lines.
void TestCanTraces::readsLines_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QString>("skipped");
    QTest::addColumn<QString>("summary");

    // Ids are decimal in this format, so 17 reads as hex 11 and 256 as 100. Half a second after
    // the first line gives 500, and a clock time one second before it gives -1000, so times may
    // run backwards. A line without an arrow and one without a readable clock time are counted as
    // unreadable, and reading goes on after them.
    QTest::newRow("arrow")
        << ".txt" << QByteArray("12:00:00.000 -> X:ID=17:L=1:ff\n12:00:00.500 -> X:ID=256:L=2:0a:0b\n"
                                 "11:59:59.000 -> X:ID=1:L=0\n12:00:01.000\nnoon -> X:ID=1:L=0\n")
        << QStringList{"0.000000 0 11 1 ff", "500.000000 0 100 2 0a0b", "-1000.000000 0 1 0 "}
        << "2 unreadable lines skipped (first: line 4)" << "Read txt file. 3 canbus frames";
    // A line holding just blanks counts as empty and ends the read, so the valid third line gives
    // no frame. The tab trace behaves differently and continues past blank lines.
    QTest::newRow("arrow ends at empty line")
        << ".txt" << QByteArray("12:00:00.000 -> X:ID=17:L=1:ff\n  \n12:00:00.500 -> X:ID=256:L=2:0a:0b\n")
        << QStringList{"0.000000 0 11 1 ff"} << "reading ended at the empty line 2"
        << "Read txt file. 1 canbus frames";
    // The digit after ## is the FD flags, not payload, so the third line has 12 bytes. An id with
    // bit 0x20000000 marks an error frame, and #R a remote frame; both are counted apart from
    // unreadable lines. Unreadable are the line without # and the one with an odd number of hex
    // digits.
    QTest::newRow("candump")
        << ".candump"
        << QByteArray("(12.345000) can1 7df#0a1b2c3d\n(12.350000) can2 18fef100#ff00\n"
                      "(12.351000) can1 123##1112233445566778899aabbcc\n(12.352000) can1 07f#\n"
                      "(12.353000) can0 123#R\n(12.354000) can0 20000004#0004000000000000\n"
                      "(12.355000) can0 123\n(12.356000) can0 1#abc\r\n")
        << QStringList{"0.000000 0 7df 4 0a1b2c3d", "0.005000 0 18fef100 2 ff00",
                       "0.006000 0 123 12 112233445566778899aabbcc", "0.007000 0 7f 0 "}
        << "2 unreadable lines skipped (first: line 7); 1 remote frames skipped; 1 error frames skipped"
        << "Read candump file. 4 canbus frames";
    // The capture's gap markers: the first one gives no reference time.
    QTest::newRow("candump gap marker first")
        << ".candump"
        << QByteArray("# gap: 3 frames not written over 20 ms\n(5.000000) can0 1#01\n(5.250000) can1 2#02\n")
        << QStringList{"0.000000 0 1 1 01", "0.250000 0 2 1 02"} << "" << "Read candump file. 2 canbus frames";
    // Lines starting with # are passed over without being counted, even a bare # and a last line
    // with no line break. The time 5.5 has a single decimal and must read as half a second, not as
    // 5 microseconds.
    QTest::newRow("candump gap markers between and last")
        << ".candump"
        << QByteArray("(5.000000) can0 1#01\n# gap: 3 frames not written over 20 ms\n(5.5) can0 2#02\n"
                      "#\n# gap: 1 frames not written over 0 ms")
        << QStringList{"0.000000 0 1 1 01", "0.500000 0 2 1 02"} << "" << "Read candump file. 2 canbus frames";
    // The difference is 1.000001 s. At this size a double resolves about 0.24 microseconds, so the
    // last printed digit has little room for further rounding.
    QTest::newRow("candump keeps microseconds of epoch times")
        << ".candump" << QByteArray("(1700000000.123456) can0 1#01\n(1700000001.123457) can0 1#02\n")
        << QStringList{"0.000000 0 1 1 01", "1.000001 0 1 1 02"} << "" << "Read candump file. 2 canbus frames";
    // Whole seconds that repeat the line before's, then change: a changed or
    // malformed time between must not leave the earlier seconds in use.
    QTest::newRow("candump seconds repeat and change")
        << ".candump"
        << QByteArray("(1700000000.000000) can0 1#01\n(1700000000.500000) can0 1#02\n"
                      "(1700000001.250000) can0 1#03\n(1700000099x750000) can0 1#04\n"
                      "(1700000000.750000) can0 1#05\n(-2.500000) can0 1#06\n(-2.250000) can0 1#07\n"
                      "(2.250000) can0 1#08\n")
        << QStringList{"0.000000 0 1 1 01", "0.500000 0 1 1 02", "1.250000 0 1 1 03", "-1700000000.000000 0 1 1 04",
                       "0.750000 0 1 1 05", "-1700000002.500000 0 1 1 06", "-1700000002.250000 0 1 1 07",
                       "-1699999997.750000 0 1 1 08"}
        << "" << "Read candump file. 8 canbus frames";
    // Each number of seconds fits a signed 64-bit integer, but their difference, 10^19, does not,
    // as the limit is about 9.22 * 10^18. Subtracting them as integers would overflow. The true
    // difference is exactly 10^19, because both fractions lie half a second away from the whole
    // number in opposite directions and a double could not show the extra second anyway.
    QTest::newRow("candump seconds too far apart for one integer")
        << ".candump" << QByteArray("(-1000000000000000000.5) can0 1#01\n(9000000000000000000.5) can0 1#02\n")
        << QStringList{"0.000000 0 1 1 01", "10000000000000000000.000000 0 1 1 02"} << ""
        << "Read candump file. 2 canbus frames";
    // 130 hex digits make 65 bytes, one more than a CAN FD frame can hold. The line is rejected
    // whole instead of being cut to 64 bytes.
    QTest::newRow("candump payload over 64 bytes")
        << ".candump" << QByteArray("(1.0) can0 1##0" + QByteArray(130, 'a') + "\n")
        << QStringList{} << "1 unreadable lines skipped (first: line 1)" << "Read candump file. 0 canbus frames";
    // The decimal sign here is a comma. The malformed 199x000 reads as time 0 and its frame is
    // kept, which gives 0 - 100 = -100. The negative times follow the same way: -2,5 gives -102.5,
    // so the sign must also apply to the fraction.
    QTest::newRow("tab trace seconds repeat and change")
        << ".trc"
        << QByteArray("100,000\tRx\t1\t1\t1\t01\r\n100,500\tRx\t1\t1\t1\t02\r\n101,250\tRx\t1\t1\t1\t03\r\n"
                      "199x000\tRx\t1\t1\t1\t04\r\n100,750\tRx\t1\t1\t1\t05\r\n-2,5\tRx\t1\t1\t1\t06\r\n"
                      "-2,25\tRx\t1\t1\t1\t07\r\n")
        << QStringList{"0.000000 0 1 1 01", "0.500000 0 1 1 02", "1.250000 0 1 1 03", "-100.000000 0 1 1 04",
                       "0.750000 0 1 1 05", "-102.500000 0 1 1 06", "-102.250000 0 1 1 07"}
        << "" << "Read trc file. 7 canbus frames";
    // A payload shorter than the stated length is filled with zeros: length 8 with the single byte
    // 01 gives 01 and seven zero bytes. The blank line is not counted as unreadable, but it does
    // count in line numbers, which puts the short line at 4.
    QTest::newRow("tab trace, CR LF, blank lines go on")
        << ".trc" << QByteArray("1,5\tRx\t1\t123\t2\t0102\r\n\r\n2,0\tRx\t1\t7df\t8\t01\r\nshort\tline\r\n")
        << QStringList{"0.000000 0 123 2 0102", "0.500000 0 7df 8 0100000000000000"}
        << "1 unreadable lines skipped (first: line 4)" << "Read trc file. 2 canbus frames";
    QTest::newRow("tab trace with LF only")
        << ".trc" << QByteArray("10\tRx\t1\t1\t1\t01\n11\tRx\t1\t2\t1\t02\n")
        << QStringList{"0.000000 0 1 1 01", "1.000000 0 2 1 02"} << "" << "Read trc file. 2 canbus frames";
    // The length x makes the first line unreadable, and its time 5 is not used as the reference.
    // The second line is therefore at 0 and not at 2.
    QTest::newRow("tab trace takes its reference from the first frame line")
        << ".trc" << QByteArray("5\tRx\t1\t123\tx\t01\r\n7\tRx\t1\t1\t1\t02\r\n")
        << QStringList{"0.000000 0 1 1 02"} << "1 unreadable lines skipped (first: line 1)"
        << "Read trc file. 1 canbus frames";
    // Comment lines start with a semicolon. They are not counted as unreadable, and the bare one
    // must not be taken for a frame line either.
    QTest::newRow("tab trace after comment lines")
        << ".trc" << QByteArray("; written by a bench tool\r\n;\r\n1,5\tRx\t1\t123\t2\t0102\r\n")
        << QStringList{"0.000000 0 123 2 0102"} << "" << "Read trc file. 1 canbus frames";
    // With an unknown version the frame line is counted as unreadable; no other layout is tried on
    // it, though it resembles the known ones.
    QTest::newRow("PCAN-View trace of a version not known")
        << ".trc" << QByteArray(";$FILEVERSION=3.0\r\n      1      1059.900 DT     0300 Rx 1  00\r\n")
        << QStringList{} << "1 unreadable lines skipped (first: line 2)" << "Read trc file. 0 canbus frames";
    // The version in the header fixes the layout for the whole file. This row and the next swap
    // the line styles of 1.1 and 2.1, and neither may be accepted under the other's header, since
    // the columns would be read with the wrong meaning.
    QTest::newRow("PCAN-View 1.1 line in a 2.1 trace")
        << ".trc" << QByteArray(";$FILEVERSION=2.1\r\n     1)      1059.9  Rx         0300  1  00\r\n")
        << QStringList{} << "1 unreadable lines skipped (first: line 2)" << "Read trc file. 0 canbus frames";
    QTest::newRow("PCAN-View 2.1 line in a 1.1 trace")
        << ".trc" << QByteArray(";$FILEVERSION=1.1\r\n      1      1059.900 DT 1 0300 Rx -  1  00\r\n")
        << QStringList{} << "1 unreadable lines skipped (first: line 2)" << "Read trc file. 0 canbus frames";
    // In this column set the length is a data length code. Code 9 on an FD line means 12 bytes,
    // while code 15 on a classic DT line still means 8, the most a classic frame holds. Times are
    // milliseconds, so 1.000 becomes 0.001.
    QTest::newRow("PCAN-View 2.0 FD lengths by code")
        << ".trc" << QByteArray(";$FILEVERSION=2.0\r\n;$COLUMNS=N,O,T,I,d,L,D\r\n"
                                "  1  0.000 FD 0001 Rx 9 " + QByteArray("AB ").repeated(12) + "\r\n"
                                "  2  1.000 DT 0002 Rx 15 " + QByteArray("CD ").repeated(8) + "\r\n")
        << QStringList{"0.000000 0 1 12 " + QString("ab").repeated(12), "0.001000 0 2 8 " + QString("cd").repeated(8)}
        << "" << "Read trc file. 2 canbus frames";
    // Lines before the header are passed over uncounted, including the blank one, but after the
    // header a blank line ends the read. An exclamation mark in a time stands for the digit 0, so
    // 1!! is 100 and the line at 150 comes out at 50. Empty data cells are left out: with D1 empty
    // and D2 ff, the payload is the single byte ff.
    QTest::newRow("comma trace")
        << ".csv"
        << QByteArray("junk\n\nTYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD\n"
                      "R,1!!,7DF,01,02,03,,,,,,...,1,0\nbad,line\nR,150,100,,ff,,,,,,,.,1,0\n\nR,200,1,,,,,,,,,,1,0\n")
        << QStringList{"0.000000 0 7df 3 010203", "50.000000 0 100 1 ff"}
        << "1 unreadable lines skipped (first: line 5); reading ended at the empty line 7"
        << "Read csv file. 2 canbus frames";
    // Without the header no line is tried as a frame. The skip text and the summary both carry the
    // reason.
    QTest::newRow("comma trace without header")
        << ".csv" << QByteArray("R,1,7DF,01,02,03,,,,,,...,1,0\n") << QStringList{}
        << "no line \"TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD\" found"
        << "Read csv file. 0 canbus frames (stopped: no line \"TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,"
           "ASCII,COUNT,PERIOD\" found)";
    QTest::newRow("asc")
        << ".asc"
        << QByteArray("date Wed Mar 13 10:22:48 2024\nbase hex  timestamps absolute\n"
                      "   0.5 2  5 Rx d 1 11\n   0.6 1  7DF Rx d 2 01 02\n"
                      "   0.7 CANFD 2 Rx 123 1 0 9 12 11 22 33 44 55 66 77 88 99 AA BB CC 130000 130 3000 0 0\n"
                      "   0.8 1  18FEF100x Rx d 1 FF\n   0.9 1  123 Rx r 4\n   1.0 1  ErrorFrame\n"
                      "   1.1 1  123 Rx d 8 01 02\n")
        << QStringList{"0.500000 2 5 1 11", "0.600000 1 7df 2 0102", "0.700000 2 123 12 112233445566778899aabbcc",
                       "0.800000 1 18fef100 1 ff"}
        << "1 unreadable lines skipped (first: line 9); 1 remote frames skipped; 1 error frames skipped"
        << "Read candump file. 4 canbus frames";
    // The unreadable first line still sets the reference time here: 0.6 - 0.5 = 0.1. The tab trace
    // does the opposite and takes its reference from the first line that gives a frame.
    QTest::newRow("asc id that is not hex")
        << ".asc" << QByteArray("   0.5 2  XYZ Rx d 1 11\n   0.6 2  5 Rx d 1 11\n")
        << QStringList{"0.100000 2 5 1 11"} << "1 unreadable lines skipped (first: line 1)"
        << "Read candump file. 1 canbus frames";
    // With no header lines the first frame becomes time 0, so 3.0 turns into 0.5.
    QTest::newRow("asc first frame line is the reference")
        << ".asc" << QByteArray("   2.5 1  1 Rx d 0\n   3.0 1  2 Rx d 0\n")
        << QStringList{"0.000000 1 1 0 ", "0.500000 1 2 0 "} << "" << "Read candump file. 2 canbus frames";
    // Under "base dec" both ids and data bytes are decimal: 100 is hex 64, 255 is ff, 16 is 10.
    // Relative times are distances from the frame before and have to be added up, so 0.5 and then
    // 0.25 give 0.75.
    QTest::newRow("asc relative times, decimal base")
        << ".asc" << QByteArray("date x\nbase dec  timestamps relative\n   0.5 1  100 Rx d 1 255\n   0.25 1  100 Rx d 1 16\n")
        << QStringList{"0.500000 1 64 1 ff", "0.750000 1 64 1 10"} << "" << "Read candump file. 2 canbus frames";
    // Lines near the shape the readers take straight read as every other line does.
    QTest::newRow("arrow lines near the plain shape")
        << ".txt"
        << QByteArray("12:00:00.000 -> X:ID=17:L=2:0a:0b\n12:00:00.100 -> X:ID=18:L=1:0a::0b\n"
                      "12:00:00.200 -> X:ID=19:L=3:0a:0b0c\n12:00:00.300 -> X:ID=20:L=1:0\n12:00:00.400 -> X:ID=21:L=0\n"
                      "12:00:00.500 -> X:ID=22:L=1:0g\n12:00:00.600 -> X:ID=23=9:L=1:01\n12:00:00.700 -> X:ID=24:L=1:01:\n")
        << QStringList{"0.000000 0 11 2 0a0b", "100.000000 0 12 2 0a0b", "200.000000 0 13 3 0a0b0c",
                       "400.000000 0 15 0 ", "600.000000 0 17 1 01", "700.000000 0 18 1 01"}
        << "2 unreadable lines skipped (first: line 4)" << "Read txt file. 6 canbus frames";
    // Length wins over the digits present: extra bytes are dropped and missing ones become zero.
    // Two tabs in a row count as one separator, a blank after the time is harmless, and a field
    // after the payload is ignored. A digit that is not hex still makes the line unreadable.
    QTest::newRow("tab trace lines near the plain shape")
        << ".trc"
        << QByteArray("1,5\tRx\t1\t123\t2\t0102\r\n2\tRx\t1\t124\t1\t0102\r\n3\tRx\t1\t125\t2\t01\r\n"
                      "4\tRx\t\t1\t126\t1\t01\r\n4,5 \tRx\t1\t127\t1\t01\r\n5\tRx\t1\t128\t1\t0g\r\n"
                      "6\tRx\t1\t129\t1\t01\textra\r\n")
        << QStringList{"0.000000 0 123 2 0102", "0.500000 0 124 1 01", "1.500000 0 125 2 0100",
                       "2.500000 0 126 1 01", "3.000000 0 127 1 01", "4.500000 0 129 1 01"}
        << "1 unreadable lines skipped (first: line 6)" << "Read trc file. 6 canbus frames";
    // The time 1!0 reads as 100, equal to the line before, hence 0. A data cell needs two digits,
    // so the lone 1 is rejected, though a blank before 01 is accepted. A line may lack its last
    // cell, PERIOD, but not COUNT as well: 13 cells are enough and 12 are not.
    QTest::newRow("comma trace lines near the plain shape")
        << ".csv"
        << QByteArray("TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD\nR,100,7DF,01,02,03,,,,,,...,1,0\n"
                      "R,1!0,100,01,,,,,,,,.,1,0\nR,200,101,,ff,,,,,,,.,1,0\nR,300,102,1,,,,,,,,.,1,0\n"
                      "R,400,103,01,02,03,04,05,06,07,08,........,1\nR,500,104,01,,,,,,,,.\nR,600,105, 01,,,,,,,,.,1,0\n")
        << QStringList{"0.000000 0 7df 3 010203", "0.000000 0 100 1 01", "100.000000 0 101 1 ff",
                       "300.000000 0 103 8 0102030405060708", "500.000000 0 105 1 01"}
        << "2 unreadable lines skipped (first: line 5)" << "Read csv file. 5 canbus frames";
    QTest::newRow("asc lines near the plain shape")
        << ".asc"
        << QByteArray("   1e0 1  1 Rx d 1 01\n   1.5\t2\t123x\tTx\td\t2\t0A\tff\n   2.0 1  2 Rx d 2 01 02  Length = 1 BitCount = 2\n"
                      "   2.5 1  3 Rx d -1\n   3.0 1  4 Rx d 2 01 0203\n   3.5 1  5 Rx d 2 01\n   4.0 0  6 Rx d 1 01\n"
                      "   4.5 1  7 Rx e 1 01\n   5.0 1  8 Rx d 0\n")
        << QStringList{"0.000000 1 1 1 01", "0.500000 2 123 2 0aff", "1.000000 1 2 2 0102", "4.000000 1 8 0 "}
        << "3 unreadable lines skipped (first: line 4)" << "Read candump file. 4 canbus frames";
    // Times are milliseconds and may have an exponent: 1.5e2 is 150 and becomes the reference, so
    // 200.0 gives 0.050. The bus is 1 for each frame, as the lines have no bus column. Words after
    // the stated number of bytes are ignored, but a single digit where a byte is due makes the
    // line unreadable.
    QTest::newRow("space trace lines near the plain shape")
        << ".trace"
        << QByteArray("1) 1.5e2 Rx 0100 1 aa\n2) 200.0 Rx 0100 0\n3) 300.0 Tx 18FEF100 2 01 02 trailing words\n"
                      "4) 400.0 Error 0100 1 aa\n5) 500.0 Rx 0100 2 01 2\n6) 600.0 Rx 0100 -1\n7) 700.0 Rx 0100 2 g0 01\n")
        << QStringList{"0.000000 1 100 1 aa", "0.050000 1 100 0 ", "0.150000 1 18fef100 2 0102"}
        << "3 unreadable lines skipped (first: line 5); 1 error frames skipped" << "Read candump file. 3 canbus frames";
    // Length code 9 on a DT line gives 8 bytes, as in version 2.0. A direction that is neither Rx
    // nor Tx, a bus that is not a number and a byte of three digits are each unreadable. The time
    // with an exponent, 1.004e3, is still read and lands 4 ms after the first.
    QTest::newRow("PCAN-View 2.1 lines near the plain shape")
        << ".trc"
        << QByteArray(";$FILEVERSION=2.1\r\n      1      1000.000 DT 1      0300 Rx -  2    01 02\r\n"
                      "      2      1001.000 DT 2  18FEF100 Tx -  9    01 02 03 04 05 06 07 08\r\n"
                      "      3      1002.000 DT 1      0300 Xx -  1    01\r\n"
                      "      4      1003.000 DT b      0300 Rx -  1    01\r\n"
                      "      5      1.004e3 DT 1      0300 Rx -  0\r\n"
                      "      6      1005.000 DT 1      0300 Rx -  2    01 023\r\n")
        << QStringList{"0.000000 1 300 2 0102", "0.001000 2 18fef100 8 0102030405060708", "0.004000 1 300 0 "}
        << "3 unreadable lines skipped (first: line 4)" << "Read trc file. 3 canbus frames";
    // Each line repeats the one before's words around the id but for one
    // change: a longer padding, a longer code, a different bus or direction.
    QTest::newRow("PCAN-View 2.1 words that repeat, then change")
        << ".trc"
        << QByteArray(";$FILEVERSION=2.1\r\n      1      1000.000 DT 1      0300 Rx -  2    01 02\r\n"
                      "      2      1001.000 DT 1      0301 Rx -  2    03 04\r\n"
                      "      3      1002.000 DT 1       0302 Rx -  2    05 06\r\n"
                      "      4      1003.000 DT 2      0303 Rx -  2    07 08\r\n"
                      "      5      1004.000 DT 2      0304 Tx -  1    09\r\n"
                      "      6      1005.000 DT 2      0305 Tx -  10   01 02 03 04 05 06 07 08\r\n"
                      "      7      1006.000 DT 2      0306 Tx -  1    0a\r\n")
        << QStringList{"0.000000 1 300 2 0102", "0.001000 1 301 2 0304", "0.002000 1 302 2 0506",
                       "0.003000 2 303 2 0708", "0.004000 2 304 1 09", "0.005000 2 305 8 0102030405060708",
                       "0.006000 2 306 1 0a"}
        << "" << "Read trc file. 7 canbus frames";
    // The changes come one or two at a time: wider padding before the id, another direction,
    // another length, then a length of two digits. This format accepts 10 bytes, where a DT line
    // of PCAN-View 2.1 stops at 8.
    QTest::newRow("space trace words that repeat, then change")
        << ".trace"
        << QByteArray("1)  100.0  Rx   0100  2  01 02\n2)  200.0  Rx   0101  2  03 04\n3)  300.0  Rx    0102  2  05 06\n"
                      "4)  400.0  Tx   0103  2  07 08\n5)  500.0  Tx   0104  1  09\n"
                      "6)  600.0  Tx   0105  10  01 02 03 04 05 06 07 08 09 0a\n7)  700.0  Tx   0106  1  0b\n")
        << QStringList{"0.000000 1 100 2 0102", "0.100000 1 101 2 0304", "0.200000 1 102 2 0506",
                       "0.300000 1 103 2 0708", "0.400000 1 104 1 09", "0.500000 1 105 10 0102030405060708090a",
                       "0.600000 1 106 1 0b"}
        << "" << "Read candump file. 7 canbus frames";
    // Starts with a comment line and mixes tabs with blanks. The line that promises 8 bytes but
    // has 2 is unreadable, the one with RTR in place of data counts as remote, and the empty line
    // ends the read before the last line is seen.
    QTest::newRow("space trace")
        << ".trace"
        << QByteArray(";comment 1.0\n1)\t  100.0 \tRx         0100\t1 aa\n2) 500.0 Rx 0300 8 01 02 03 04 05 06 07 08\n"
                      "3) 600.0 Rx 0300 8 01 02\n4) 700.0 Rx 0100 4 RTR\n\n5) 800.0 Rx 1 0\n")
        << QStringList{"0.000000 1 100 1 aa", "0.400000 1 300 8 0102030405060708"}
        << "1 unreadable lines skipped (first: line 4); 1 remote frames skipped; reading ended at the empty line 6"
        << "Read candump file. 2 canbus frames";
}

// QCOMPARE leaves the function on a mismatch, so the frames are checked first: a wrong frame
// explains a wrong report better than the other way round.
void TestCanTraces::readsLines()
{
    QFETCH(QString, ending);
    QFETCH(QByteArray, text);
    const ReadResult result = readText(ending, text);
    QFETCH(QStringList, frames);
    QCOMPARE(framesText(result.frames), frames);
    QFETCH(QString, skipped);
    QCOMPARE(result.report.skippedText(), skipped);
    QFETCH(QString, summary);
    QCOMPARE(result.report.summary, summary);
}

// A row's last text has no line break. The rows differ in what follows the payload: nothing in
// most, but further cells in the comma trace and timing numbers in the FD line of the asc format,
// so some cuts there fall after the last data byte.
void TestCanTraces::cutLastLineIsNeverAShiftedFrame_data()
{
    // A file still being written ends inside a line. Cut at every offset, the
    // last line gives either no frame (and the report says it was cut) or a
    // frame whose bytes are the leading bytes of the whole line's.
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QByteArray>("head"); // header and one whole frame line
    QTest::addColumn<QByteArray>("last");
    QTest::newRow("arrow") << ".txt" << QByteArray("12:00:00.000 -> X:ID=17:L=1:ff\n")
                           << QByteArray("12:00:00.500 -> X:ID=256:L=3:0a:0b:0c");
    QTest::newRow("candump") << ".candump" << QByteArray("(1.000000) can0 7df#01\n")
                             << QByteArray("(1.500000) can0 123#112233");
    QTest::newRow("candump FD") << ".candump" << QByteArray("(1.000000) can0 7df#01\n")
                                << QByteArray("(1.500000) can0 123##1112233445566778899aabbcc");
    QTest::newRow("tab trace") << ".trc" << QByteArray("1,5\tRx\t1\t123\t2\t0102\r\n")
                               << QByteArray("2,0\tRx\t1\t7df\t3\t0a0b0c");
    QTest::newRow("PCAN-View 2.0") << ".trc"
                                   << QByteArray(";$FILEVERSION=2.0\r\n;$COLUMNS=N,O,T,I,d,L,D\r\n"
                                                 "  1  0.000 DT 0001 Rx 1 AB\r\n")
                                   << QByteArray("  2  1.000 DT 0002 Rx 3 AB CD EF");
    QTest::newRow("comma trace") << ".csv"
                                 << QByteArray("TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD\n"
                                               "R,100,7DF,01,,,,,,,,.,1,0\n")
                                 << QByteArray("R,150,100,0a,0b,0c,,,,,,...,1,0");
    QTest::newRow("asc") << ".asc" << QByteArray("   0.5 1  7DF Rx d 1 01\n")
                         << QByteArray("   0.6 1  123 Rx d 3 0A 0B 0C");
    QTest::newRow("asc FD") << ".asc" << QByteArray("   0.5 1  7DF Rx d 1 01\n")
                            << QByteArray("   0.7 CANFD 1 Rx 123 1 0 3 3 0A 0B 0C 130000 130 3000 0 0");
    QTest::newRow("space trace") << ".trace" << QByteArray("1) 100.0 Rx 0100 1 aa\n")
                                 << QByteArray("2) 500.0 Rx 0300 3 0a 0b 0c");
}

// Reads the uncut text once as the yardstick, then once for each shorter prefix of the last line.
void TestCanTraces::cutLastLineIsNeverAShiftedFrame()
{
    QFETCH(QString, ending);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, last);
    // The complete line must read as a frame even without a line break, and must not be reported
    // as cut. Otherwise the comparisons below would have nothing valid to compare with.
    const ReadResult whole = readText(ending, head + last);
    QCOMPARE(whole.frames.size(), std::size_t(2));
    QVERIFY(!whole.report.lastLineCut);
    const CanFrames& full = whole.frames[1];
    const QByteArray fullBytes(reinterpret_cast<const char*>(full.data.data()), full.length);
    // Starts at 1, since a cut at 0 is simply a file that ends after its first frame. The full
    // length was checked above.
    for (int cut = 1; cut < last.size(); ++cut) {
        const QByteArray prefix = last.left(cut);
        const ReadResult result = readText(ending, head + prefix);
        const QByteArray context = ending.toUtf8() + " cut to \"" + prefix + "\"";
        // A cut line has its own flag in the report and must not be counted among the unreadable
        // ones too.
        QVERIFY2(result.report.skippedLines == 0, context);
        // Only the frame from the head was read, so the report must say that the last line was
        // cut. The exception is a prefix of blanks alone, which occurs in rows whose last line is
        // indented.
        if (result.frames.size() == 1) {
            QVERIFY2(result.report.lastLineCut || prefix.trimmed().isEmpty(), context);
            continue;
        }
        QVERIFY2(result.frames.size() == 2 && !result.report.lastLineCut, context);
        const CanFrames& read = result.frames[1];
        // A cut inside the id must not give a frame: the leading 12 of id 123 is itself a valid
        // id.
        QVERIFY2(read.id == full.id, context);
        const QByteArray bytes(reinterpret_cast<const char*>(read.data.data()), read.length);
        // For the payload 112233, reading 11 or 1122 is fine, but bytes paired from the wrong
        // digit, such as 01 12, are not. An empty payload passes as well.
        QVERIFY2(fullBytes.startsWith(bytes), context + " gave " + bytes.toHex());
    }
}

// The expected skip texts name line numbers in the sample files, so adding or removing a line
// there, even a comment, can change them.
void TestCanTraces::readsFilesOfOtherTools_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QString>("skipped");

    // canutils.candump as "candump -l" writes it; the .asc files are log2asc's
    // output for it (with and without -f), asc2log.candump asc2log's for canutils.asc.
    const QStringList candump{"0.000000 0 123 4 deadbeef", "0.100000 0 12345678 2 0102", "0.300000 0 7df 0 ",
                              "0.400000 0 123 12 112233445566778899aabbcc", "0.600000 0 12345678 2 aabb",
                              "0.700000 0 5 1 11"};
    QTest::newRow("candump -l") << "canutils.candump" << candump << "2 remote frames skipped; 1 error frames skipped";
    QTest::newRow("asc2log") << "asc2log.candump" << candump << "2 remote frames skipped; 1 error frames skipped";
    // The same traffic as in the candump list, but the asc format states the bus on the line, so
    // buses 1 and 2 appear where candump reads 0.
    const QStringList asc{"0.000000 1 123 4 deadbeef", "0.100000 2 12345678 2 0102", "0.300000 1 7df 0 ",
                          "0.400000 1 123 12 112233445566778899aabbcc", "0.600000 2 12345678 2 aabb",
                          "0.700000 2 5 1 11"};
    QTest::newRow("log2asc") << "canutils.asc" << asc << "2 remote frames skipped; 1 error frames skipped";
    // In the CANFD layout log2asc writes the error frame as a plain frame of id 4.
    QStringList fd = asc;
    // Index 4 puts the frame in its place by time, between 0.4 and 0.6. Because it is now read as
    // a frame, the error frame disappears from the skip text of this row.
    fd.insert(4, "0.500000 1 4 8 0004000000000000");
    QTest::newRow("log2asc -f") << "canutils-fd.asc" << fd << "2 remote frames skipped";
    QTest::newRow("Vector")
        << "vector.asc"
        << QStringList{"1.001000 1 123 8 0102030405060708", "1.002000 2 1abcdef 3 aabbcc",
                       "1.004000 3 1a0 16 000102030405060708090a0b0c0d0e0f"}
        << "1 remote frames skipped; 1 error frames skipped";
    const QStringList pcan{"0.000000 1 300 8 0001020304050607", "0.100500 1 18ff1234 2 aabb"};
    QTest::newRow("PCAN-View .trace") << "pcan-v11.trace" << pcan << "1 remote frames skipped";
    QStringList pcanTrc = pcan;
    // Sets the bus to 0 for the version without a bus column. The pattern works because " 1 "
    // occurs just once in each of these strings, as the bus; a frame of length 1 added to the list
    // would have its length changed too.
    pcanTrc.replaceInStrings(" 1 ", " 0 ");
    // PCAN-View writes ".trc" in six versions; the bus comes from the line where it has one.
    QTest::newRow("PCAN-View .trc 1.1") << "pcan-v11.trc" << pcanTrc
                                        << "1 remote frames skipped; 1 error frames skipped; 1 status lines skipped";
    QTest::newRow("PCAN-View .trc 1.0")
        << "pcan-v10.trc"
        << QStringList{"0.000000 0 54f 3 0173fc", "0.100000 0 18ff1234 2 aabb", "0.250000 0 7df 8 0011223344556677"}
        << "1 unreadable lines skipped (first: line 18); 1 remote frames skipped";
    const QStringList twoBuses{"0.000000 1 300 8 0001020304050607", "0.100500 2 18ff1234 2 aabb"};
    QTest::newRow("PCAN-View .trc 1.2") << "pcan-v12.trc" << twoBuses
                                        << "1 unreadable lines skipped (first: line 16); 1 remote frames skipped; "
                                           "1 status lines skipped";
    QTest::newRow("PCAN-View .trc 1.3") << "pcan-v13.trc" << twoBuses
                                        << "1 unreadable lines skipped (first: line 17); 1 remote frames skipped; "
                                           "1 error frames skipped";
    // Under the default columns no bus is read, so it stays 0. The 2.1 row below has nearly the
    // same frames, but with buses 1 and 2.
    QTest::newRow("PCAN-View .trc 2.0, default columns")
        << "pcan-v20.trc"
        << QStringList{"0.000000 0 300 8 0001020304050607", "0.100500 0 18ff1234 12 0102030405060708090a0b0c"}
        << "1 unreadable lines skipped (first: line 13); 1 remote frames skipped; 1 error frames skipped; "
           "1 status lines skipped";
    QTest::newRow("PCAN-View .trc 2.1")
        << "pcan-v21.trc"
        << QStringList{"0.000000 1 300 8 0001020304050607", "0.100500 2 18ff1234 12 0102030405060708090a0b0c"}
        << "2 unreadable lines skipped (first: line 17); 1 remote frames skipped; 1 error frames skipped; "
           "2 status lines skipped";
}

// The data directory is a macro holding a string literal, joined to the folder name at compile
// time, so the build has to define it. A sample that cannot be opened fails its row before
// anything is read.
void TestCanTraces::readsFilesOfOtherTools()
{
    QFETCH(QString, file);
    QFile in(QStringLiteral(DATALOGGER_TEST_DATA_DIR "/logfiles/") + file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const ReadResult result = readCanTrace(logFormatForPath(file), in, ReadOptions{});
    QFETCH(QStringList, frames);
    QCOMPARE(framesText(result.frames), frames);
    QFETCH(QString, skipped);
    QCOMPARE(result.report.skippedText(), skipped);
}

// The enum values travel through the table as int and are cast back to int for the comparison.
void TestCanTraces::choosesReaderByEnding_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");
    QTest::newRow("txt") << "/a/b.txt" << int(LogFormat::ArrowTrace);
    // Endings are matched with their case, so TXT is not taken for the arrow trace. An ending that
    // is not known, and a name with none, fall back to the data log format.
    QTest::newRow("TXT is a data log") << "b.TXT" << int(LogFormat::DataLog);
    QTest::newRow("candump") << "can-1.candump" << int(LogFormat::Candump);
    QTest::newRow("trc") << "x.trc" << int(LogFormat::TabTrace);
    QTest::newRow("csv") << "x.csv" << int(LogFormat::CommaTrace);
    QTest::newRow("asc") << "x.asc" << int(LogFormat::AscTrace);
    QTest::newRow("trace") << "x.trace" << int(LogFormat::SpaceTrace);
    QTest::newRow("qbb") << "x.qbb" << int(LogFormat::Blackbox);
    // The name holds several dots; what follows the last one decides.
    QTest::newRow("log") << "2024.01.01-120000.log" << int(LogFormat::DataLog);
    QTest::newRow("no ending") << "trace" << int(LogFormat::DataLog);
}

void TestCanTraces::choosesReaderByEnding()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    QCOMPARE(int(logFormatForPath(path)), format);
}

// The three reads add to one list, so the expected list also fixes their order. The comma trace
// announces itself, then the header, then the line it rejects; the candump read adds nothing.
void TestCanTraces::printsTraceWords()
{
    QList<QByteArray> trace;
    readText(".trc", "1\tRx\t1\t1\t0\n", &trace);
    readText(".csv", "TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD\nR,1,2\n", &trace);
    readText(".candump", "(1.0) can0 1#01\n", &trace);
    QCOMPARE(trace, (QList<QByteArray>{"trc file!", "csv file!", "Found start marker", "Invalid line >R,1,2<"}));
}

// The text must be large enough for at least three progress calls, or the read would finish
// without being cancelled.
void TestCanTraces::cancelKeepsWhatWasRead()
{
    QByteArray text;
    for (int i = 0; i < 200000; ++i)
        text += "(1.000000) can0 123#0102030405060708\n"; // about 7 MiB: several read blocks
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    ReadOptions options;
    int calls = 0;
    options.progress = [&calls](qint64 done, qint64 total) {
        Q_ASSERT(done <= total);
        // The first two calls return true to continue and the third returns false, which cancels
        // the read.
        return ++calls < 3;
    };
    const ReadResult result = readCanTrace(LogFormat::Candump, buffer, options);
    QVERIFY(result.report.cancelled);
    // The bounds are wide on purpose: how many frames are read before the third call depends on
    // the reader's block size. They show that some frames were kept and that the read did not
    // reach the end.
    QVERIFY(result.frames.size() > 1000);
    QVERIFY(result.frames.size() < 200000);
    QCOMPARE(qint64(result.frames.size()), result.report.frames);
    QCOMPARE(result.report.summary, QStringLiteral("Read candump file. %1 canbus frames (import cancelled, "
                                                   "the frames read so far were kept)").arg(result.frames.size()));
}

// The third line would exceed the limit, so two frames stay and the summary gives the reason for
// stopping. Only its beginning is compared, leaving the rest of the wording free.
void TestCanTraces::frameLimitKeepsWhatWasRead()
{
    QByteArray text("(1.0) can0 1#01\n(2.0) can0 2#02\n(3.0) can0 3#03\n");
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    ReadOptions options;
    options.maxFrames = 2;
    const ReadResult result = readCanTrace(LogFormat::Candump, buffer, options);
    QCOMPARE(result.frames.size(), std::size_t(2));
    QVERIFY(result.report.summary.startsWith("Read candump file. 2 canbus frames (stopped: not enough memory"));
}

// With appendTo set, frames go to the caller's list, which must stay alive during the read, and
// the result's own list stays empty. The report counts the 2 new frames, not the 5 now in the
// list.
void TestCanTraces::appendsToCallersList()
{
    CanFrameList frames{CanFrames(), CanFrames(), CanFrames()};
    QByteArray text("(1.0) can0 1#01\n(2.0) can0 2#02\n");
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    ReadOptions options;
    options.appendTo = &frames;
    const ReadResult result = readCanTrace(LogFormat::Candump, buffer, options);
    QVERIFY(result.frames.empty());
    QCOMPARE(result.report.frames, qint64(2));
    QCOMPARE(frames.size(), std::size_t(5));
    // The time is relative to the first frame of this read, 2.0 - 1.0 = 1, whatever the list held
    // before.
    QCOMPARE(frameText(frames[4]), QStringLiteral("1.000000 0 2 1 02"));
}

// Takes frames from the asc reader to the candump writer. The date line keeps times as written, so
// 0.001 appears unchanged in the output.
void TestCanTraces::writesConvertedLines()
{
    QByteArray text("date Wed\n   0.001 2  5 Rx d 1 11\n   0.002 CANFD 1 Rx 12345678x 1 0 2 2 AA BB 0 0 3000\n");
    QBuffer in(&text);
    in.open(QIODevice::ReadOnly);
    const ReadResult result = readAscTrace(in, ReadOptions{});
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(writeConvertedCandump(out, result.frames, 0, result.frames.size()));
    // A short id is padded with blanks to three places, which gives three blanks between can2 and
    // 5. The eight-digit id is written in full, and its ## is followed by the flags digit 1.
    QCOMPARE(out.data(), QByteArray("(0.001000) can2   5#11\n(0.002000) can1 12345678##1aabb\n"));
    QCOMPARE(convertedCandumpName("asc", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
             QStringLiteral("asc-2026.01.02-030405.candump"));
}

// The timestamps aim at the sixth decimal, where rounding happens, and at the ends of the range
// where a shortcut through integers would break.
void TestCanTraces::convertedLineMatchesCandumpFormatter_data()
{
    QTest::addColumn<double>("timestamp");
    QTest::addColumn<int>("bus");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("length");
    QTest::newRow("zero") << 0.0 << 0 << 0 << 0;
    QTest::newRow("negative") << -12.3456785 << 1 << 0x7f << 8;
    // 5e-7 is half of the last printed digit. Neither it nor 0.5000005 has an exact binary form,
    // so the stored value lies slightly to one side and rounding has to follow that value, not the
    // decimal one.
    QTest::newRow("halfway cases") << 0.0000005 << 2 << 5 << 1;
    QTest::newRow("just below") << 2.4999995e-6 << 3 << 0x1234 << 64;
    QTest::newRow("epoch seconds") << 1700000000.123456 << 12 << 0x1fffffff << 12;
    // Far beyond what a 64-bit count of microseconds can hold.
    QTest::newRow("huge") << 1e300 << 0 << 1 << 2;
    // Rounds to zero from below, so here and in the next row the two functions must agree on the
    // sign of a zero.
    QTest::newRow("tiny negative") << -1e-9 << 0 << 1 << 0;
    QTest::newRow("negative zero") << -0.0 << 0 << 1 << 0;
    QTest::newRow("tie below 10^6") << 999999.0000005 << 0 << 1 << 0;
    QTest::newRow("exact tie") << 0.5000005 << 0 << 1 << 0;
    QTest::newRow("large") << 123456.654321 << 0 << 1 << 0;
    // One byte more than a frame can hold; the line must equal the one formatted with 64 bytes.
    QTest::newRow("length above 64") << 1.0 << 0 << 1 << 65;
}

// The formatter is the reference for convertedLine. It is given the time, bus, id and payload with
// the length capped at 64, so a line has to follow from these values alone.
void TestCanTraces::convertedLineMatchesCandumpFormatter()
{
    CanFrames frame;
    QFETCH(double, timestamp);
    QFETCH(int, bus);
    QFETCH(int, id);
    QFETCH(int, length);
    frame.timestamp = timestamp;
    frame.bus = bus;
    frame.id = id;
    frame.length = length;
    // 37 is odd, so the values modulo 256 repeat only after 256 steps, and a swapped or shifted
    // byte changes the line. For example, i = 7 gives 260, stored as 4.
    for (std::size_t i = 0; i < frame.data.size(); ++i)
        frame.data[i] = std::uint8_t(i * 37 + 1);
    QCOMPARE(convertedLine(frame),
             convertedCandumpLine(timestamp, bus, id, frame.data.data(), std::min(length, 64)));

    // Times of every magnitude, and ones next to rounding ties.
    QRandomGenerator random(length + 7);
    // The seed depends on the length alone, so a failing row fails the same way on each run.
    for (int i = 0; i < 4000; ++i) {
        // The factor runs from -0.3 to just below 0.7, so about three in ten times are negative.
        // The exponent runs from -8 to 11, as the upper bound is excluded.
        frame.timestamp = (random.generateDouble() - 0.3) * std::pow(10.0, random.bounded(-8, 12));
        // Odd rounds move the time next to a tie: 1.2345678 is rounded to 1.234568, and half a
        // microsecond more makes it 1.2345685.
        if (i % 2)
            frame.timestamp = std::round(frame.timestamp * 1e6) / 1e6 + 5e-7;
        QCOMPARE(convertedLine(frame),
                 convertedCandumpLine(frame.timestamp, bus, id, frame.data.data(), std::min(length, 64)));
    }
}

void TestCanTraces::decimalsConvertLikeFullConversion()
{
    // The readers' fast path for plain decimals must round as strtod does.
    QRandomGenerator random(3);
    for (int i = 0; i < 5000; ++i) {
        // Yields 1 to 999999999999999, at most 15 digits. That is below 2^53, so the digits
        // without the point fit a double exactly.
        QByteArray text = QByteArray::number(random.generate64() % 999999999999999ull + 1);
        // Keeps a random number of leading digits, at least one, so that short numbers occur too.
        text = text.left(random.bounded(1, text.size() + 1));
        // The point may land before the first digit or after the last, which gives forms such as
        // .5 and 5. as well.
        text.insert(random.bounded(text.size() + 1), '.');
        if (i % 3 == 0)
            text.prepend('-');
        // The date line keeps the time as written. Without it this only frame would be its own
        // reference and read as 0 whatever the number was.
        const ReadResult result = readText(".asc", "date x\n   " + text + " 1  1 Rx d 0\n");
        QCOMPARE(result.frames.size(), std::size_t(1));
        QCOMPARE(result.frames[0].timestamp, std::strtod(text.constData(), nullptr));
    }
}

void TestCanTraces::timesReadExactly()
{
    // Decimals a hand-written conversion gets wrong when it rounds twice or
    // runs out of digits; exponents and long digit runs take the full one.
    const QByteArray decimals[] = {"0.1", "0.3", "2.675", "1e3", "1.5E-3", "0.000000000000001", ".5", "5.",
                                   "-0.0", "123456789012345", "1234567890.12345", "9007199254740993",
                                   "1700000000.1234567", "00000000000000000001.5", "4.35", "1059.9"};
    // Runs each decimal through three readers, since each has its own line layout. The list
    // includes 2^53 + 1, which no double can hold, and a number with twenty digits before the
    // point of which nineteen are leading zeros.
    for (const QByteArray& text : decimals) {
        const double expected = std::strtod(text.constData(), nullptr);
        const ReadResult asc = readText(".asc", "date x\n   " + text + " 1  1 Rx d 1 01\n");
        // The first line at time 0 is the reference, so the second frame's time is the decimal
        // itself. This reader and the PCAN-View one turn milliseconds into seconds, hence the
        // division by 1000 below; the asc time is in seconds already.
        const ReadResult space = readText(".trace", "1) 0 Rx 1 1 01\n2) " + text + " Rx 1 1 01\n");
        const ReadResult pcan = readText(".trc", ";$FILEVERSION=2.1\r\n 1 0 DT 1 0001 Rx - 1 01\r\n"
                                                 " 2 " + text + " DT 1 0001 Rx - 1 01\r\n");
        // The sizes are checked before indexing, because a rejected line would leave the lists too
        // short.
        QCOMPARE(asc.frames.size(), std::size_t(1));
        QCOMPARE(space.frames.size(), std::size_t(2));
        QCOMPARE(pcan.frames.size(), std::size_t(2));
        QCOMPARE(asc.frames[0].timestamp, expected);
        QCOMPARE(space.frames[1].timestamp, expected / 1000);
        QCOMPARE(pcan.frames[1].timestamp, expected / 1000);
    }
}

// Runs with a core application only, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCanTraces)
#include "tst_cantraces.moc"
