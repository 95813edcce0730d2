/*
 * Checks readDbc on a complete DBC file and on short texts built here, all read from memory
 * through readDbcBytes. The reader has two ways to complain: problems lists single bad lines while
 * reading goes on, and error rejects the whole input and leaves messages and problems empty. The
 * tests cover the fields of a signal, multiplexing, recovery after bad lines, the limit at which
 * the reader gives up, and a large file.
 */
#include "dbcfile.h"
#include "dbctestfiles.h"

#include <QtTest>

namespace {

// Keeps the order and any repeats of the problems, so comparing lists also shows a line reported
// twice or out of turn.
QList<int> problemLines(const DbcFile& file)
{
    QList<int> lines;
    for (const DbcProblem& problem : file.problems)
        lines << problem.line;
    return lines;
}

const DbcMessage* messageNamed(const DbcFile& file, const QString& name)
{
    for (const DbcMessage& message : file.messages)
        if (message.name == name)
            return &message;
    return nullptr;
}

} // namespace

class TestDbcFile : public QObject
{
    Q_OBJECT

private slots:
    void readsToolWrittenFile();
    void readsSignalFields_data();
    void readsSignalFields();
    void readsMultiplexing();
    void reportsBadLinesAndReadsOn_data();
    void reportsBadLinesAndReadsOn();
    void rejectsFilesThatAreNoDbc_data();
    void rejectsFilesThatAreNoDbc();
    void readsLargeFiles();
};

void TestDbcFile::readsToolWrittenFile()
{
    const QByteArray bytes = transmissionDbcBytes();
    // Also fails when the data file could not be opened, because the helper then returns no bytes.
    QVERIFY(bytes.contains("\r\n"));
    const DbcFile file = readDbcBytes(bytes);
    QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
    QVERIFY2(file.problems.isEmpty(), qPrintable(dbcProblemTexts(file, 5).join(QLatin1Char('\n'))));

    // The BO_ and SG_ lines inside the multi-line comment are comment text.
    QStringList names;
    for (const DbcMessage& message : file.messages)
        names << message.name;
    QCOMPARE(names, (QStringList{"TransmissionStatus", "ClutchPressures", "SolenoidCurrent",
                                 "VECTOR__INDEPENDENT_SIG_MSG"}));

    const DbcMessage& status = file.messages[0];
    QCOMPARE(status.id, 256u);
    QVERIFY(!status.extended);
    QCOMPARE(status.size, 8);
    QCOMPARE(status.transmitter, QStringLiteral("TCU"));
    QCOMPARE(status.messageSignals.size(), 5);
    // Counted from 1 in the data file, comment lines included, so lines added above this message
    // there change the number.
    QCOMPARE(status.line, 41);

    const DbcMessage& clutch = file.messages[1];
    // The DBC format marks an extended id with bit 31 of the number. Here the mark is in extended,
    // and id holds the bare 29 bits.
    QCOMPARE(clutch.id, 0x18ff00feu);
    QVERIFY(clutch.extended);
    QCOMPARE(clutch.messageSignals.size(), 4);

    // Larger than 0x1fffffff, the largest 29-bit id, yet it is kept and not reported as a problem.
    QCOMPARE(file.messages[3].id, 0x40000000u);

    // SIG_VALTYPE_ after the messages reaches back to their signals.
    const DbcMessage& current = file.messages[2];
    QCOMPARE(current.messageSignals[0].valueType, DbcValueType::Float32);
    QCOMPARE(current.messageSignals[1].valueType, DbcValueType::Float32);
    // Integer is what a signal keeps when no value type is set for it.
    QCOMPARE(status.messageSignals[0].valueType, DbcValueType::Integer);

    // Latin-1 and UTF-8 spellings of the unit read alike.
    QCOMPARE(status.messageSignals[1].unit, QStringLiteral("\u00b0C"));
    QByteArray utf8 = bytes;
    // Turns the one-byte degree sign into its two-byte UTF-8 form. The literals are split because
    // C is a hex digit and would join the escape before it.
    utf8.replace("\"\xb0" "C\"", "\"\xc2\xb0" "C\"");
    // replace does nothing when the pattern is missing, and the comparison below would then pass
    // on unchanged bytes.
    QVERIFY(utf8 != bytes);
    QCOMPARE(readDbcBytes(utf8).messages[0].messageSignals[1].unit, QStringLiteral("\u00b0C"));

    // Line ends and indentation do not matter.
    QByteArray plain = bytes;
    plain.replace("\r\n", "\n");
    // Two tabs in place of the single space before each signal line.
    plain.replace("\n SG_", "\n\t\tSG_");
    const DbcFile same = readDbcBytes(plain);
    QVERIFY(same.problems.isEmpty());
    QCOMPARE(same.messages.size(), 4);
    QCOMPARE(same.messages[1].messageSignals[3].name, QStringLiteral("LinePressure"));
}

void TestDbcFile::readsSignalFields_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("startBit");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QStringList>("receivers");

    // 8|16@1+ reads as start bit 8, length 16, little-endian and unsigned. (0.125,0) is factor and
    // offset, [0|8031.875] the range.
    QTest::newRow("intel unsigned") << QByteArray(" SG_ Speed : 8|16@1+ (0.125,0) [0|8031.875] \"rpm\" ECM,TCU")
                                    << "Speed" << 8 << 16 << false << false << 0.125 << 0.0 << 0.0 << 8031.875
                                    << "rpm" << QStringList{"ECM", "TCU"};
    // @0 is big-endian and the minus sign means signed.
    QTest::newRow("motorola signed") << QByteArray(" SG_ Torque : 39|12@0- (0.5,-10) [-1024|1023.5] \"Nm\" ECM")
                                     << "Torque" << 39 << 12 << true << true << 0.5 << -10.0 << -1024.0 << 1023.5
                                     << "Nm" << QStringList{"ECM"};
    // Tabs work as separators, and the spaces around the commas do not become part of the receiver
    // names.
    QTest::newRow("exponents, tabs, spaced receivers")
        << QByteArray("\tSG_ Tiny :\t0|8@1+\t(1E-005,-2.5e+02)\t[-1.5E+003|+3]\t\"\"\tA, B ,C")
        << "Tiny" << 0 << 8 << false << false << 1e-5 << -250.0 << -1500.0 << 3.0 << "" << QStringList{"A", "B", "C"};
    // The line ends after the unit; that gives an empty receiver list and no problem.
    QTest::newRow("name against the colon, no receivers")
        << QByteArray(" SG_ Flag: 63|1@1+ (1,0) [0|1] \"\"") << "Flag" << 63 << 1 << false << false << 1.0 << 0.0
        << 0.0 << 1.0 << "" << QStringList();
    // A backslash before a quote keeps the unit open, so the text is in" and the receiver after it
    // is still found. Vector__XXX is kept like any other name.
    QTest::newRow("quote in the unit") << QByteArray(" SG_ Q : 0|8@1+ (1,0) [0|1] \"in\\\"\" Vector__XXX") << "Q" << 0
                                       << 8 << false << false << 1.0 << 0.0 << 0.0 << 1.0 << "in\""
                                       << QStringList{"Vector__XXX"};
}

void TestDbcFile::readsSignalFields()
{
    QFETCH(QByteArray, line);
    const DbcFile file = readDbcBytes("BO_ 100 M: 8 ECM\r\n" + line + "\r\n");
    QVERIFY2(file.problems.isEmpty(), qPrintable(dbcProblemTexts(file, 1).join(QString())));
    // Both sizes are compared before indexing; a failed comparison returns and avoids reading past
    // the end.
    QCOMPARE(file.messages.size(), 1);
    QCOMPARE(file.messages[0].messageSignals.size(), 1);
    const DbcSignal& signal = file.messages[0].messageSignals[0];
    QTEST(signal.name, "name");
    QTEST(signal.startBit, "startBit");
    QTEST(signal.length, "length");
    QTEST(signal.bigEndian, "bigEndian");
    QTEST(signal.isSigned, "isSigned");
    QTEST(signal.factor, "factor");
    QTEST(signal.offset, "offset");
    QTEST(signal.minimum, "minimum");
    QTEST(signal.maximum, "maximum");
    QTEST(signal.unit, "unit");
    QTEST(signal.receivers, "receivers");
    QCOMPARE(signal.line, 2);
    // A line without a multiplexer indicator must leave both flags off.
    QVERIFY(!signal.multiplexer);
    QVERIFY(!signal.multiplexed);
}

void TestDbcFile::readsMultiplexing()
{
    // M marks a switch, and m with a number marks a signal present at that switch value. Page is
    // both with m1M: it is present when Service is 1 and selects further signals itself.
    const DbcFile file = readDbcBytes("BO_ 2024 Diag: 8 ECM\n"
                                   " SG_ Service M : 0|8@1+ (1,0) [0|255] \"\" Tester\n"
                                   " SG_ Page m1M : 8|8@1+ (1,0) [0|255] \"\" Tester\n"
                                   " SG_ Counter m0 : 16|8@1+ (1,0) [0|255] \"\" Tester\n"
                                   " SG_ Value m12 : 16|16@1+ (1,0) [0|65535] \"\" Tester\n"
                                   "\n"
                                   "SG_MUL_VAL_ 2024 Page Service 1-1;\n"
                                   "SG_MUL_VAL_ 2024 Value Page 5-5, 7-9;\n");
    QVERIFY(file.problems.isEmpty());
    const QVector<DbcSignal>& signalList = file.messages.at(0).messageSignals;
    QVERIFY(signalList[0].multiplexer && !signalList[0].multiplexed);
    QVERIFY(signalList[1].multiplexer && signalList[1].multiplexed);
    QCOMPARE(signalList[1].multiplexValue, 1u);
    QVERIFY(!signalList[2].multiplexer && signalList[2].multiplexed);
    QCOMPARE(signalList[2].multiplexValue, 0u);
    // The number from the signal line stays 12 although the extended entry gives Value the ranges
    // 5-5 and 7-9; the two are stored side by side.
    QCOMPARE(signalList[3].multiplexValue, 12u);

    const QVector<DbcExtendedMultiplexing>& extended = file.messages.at(0).extendedMultiplexing;
    QCOMPARE(extended.size(), 2);
    QCOMPARE(extended[1].signal, QStringLiteral("Value"));
    QCOMPARE(extended[1].switchName, QStringLiteral("Page"));
    QCOMPARE(extended[1].ranges.size(), 2);
    // Both ends belong to a range, so 7-9 covers 7, 8 and 9, and a single value is written as 5-5.
    QCOMPARE(extended[1].ranges[1].low, 7u);
    QCOMPARE(extended[1].ranges[1].high, 9u);
}

// badLines holds the expected line numbers, counted from 1. signalCount shows that the good lines
// around the bad one were still read.
void TestDbcFile::reportsBadLinesAndReadsOn_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("badLines");
    QTest::addColumn<int>("signalCount"); // over all messages

    // Added after most of the bad lines; it is only counted if the reader has recovered by then.
    const QByteArray good = " SG_ Good : 0|8@1+ (1,0) [0|255] \"\" ECM\n";
    QTest::newRow("unknown byte order") << "BO_ 1 A: 8 ECM\n SG_ Bad : 0|8@2+ (1,0) [0|255] \"\" ECM\n" + good
                                        << QList<int>{2} << 1;
    QTest::newRow("no factor") << "BO_ 1 A: 8 ECM\n" + good + " SG_ Bad : 0|8@1+ [0|255] \"\" ECM\n"
                               << QList<int>{3} << 1;
    // The open quote costs its own line only; the next signal is read as usual.
    QTest::newRow("unclosed unit") << "BO_ 1 A: 8 ECM\n SG_ Bad : 0|8@1+ (1,0) [0|1] \"deg ECM\n" + good
                                   << QList<int>{2} << 1;
    QTest::newRow("bad multiplexer indicator")
        << "BO_ 1 A: 8 ECM\n SG_ Bad mX : 0|8@1+ (1,0) [0|1] \"\" ECM\n" + good << QList<int>{2} << 1;
    QTest::newRow("signal before any message") << "VERSION \"\"\n" + good + "BO_ 1 A: 8 ECM\n" + good
                                               << QList<int>{2} << 1;
    // A comment statement ends the message above it, so a signal line after it has no owner and is
    // reported.
    QTest::newRow("signal after a comment") << "BO_ 1 A: 8 ECM\nCM_ BO_ 1 \"x\";\n" + good << QList<int>{3} << 0;
    // The signal under the broken message is reported too, since no message was opened for it; the
    // next BO_ line starts afresh.
    QTest::newRow("message without an id") << "BO_ x A: 8 ECM\n" + good + "BO_ 2 B: 8 ECM\n" + good
                                           << QList<int>{1, 2} << 1;
    // Unlike a comment, unknown text does not end the message: the signal after it still belongs
    // to A, which makes two.
    QTest::newRow("text that is no statement") << "BO_ 1 A: 8 ECM\n" + good + "hello world\n" + good
                                               << QList<int>{3} << 2;
    // The missing semicolon is reported where the comment stands, and the message on the next line
    // is not swallowed.
    QTest::newRow("comment without its semicolon")
        << "CM_ BO_ 1 \"open\"\nBO_ 1 A: 8 ECM\n" + good << QList<int>{1} << 1;
    // An unclosed comment is reported at the line where it begins, not at the end of the file.
    QTest::newRow("comment open at the end") << "BO_ 1 A: 8 ECM\n" + good + "CM_ SG_ 1 Good \"never closed\n"
                                             << QList<int>{3} << 1;
    QTest::newRow("value type for no signal")
        << "BO_ 1 A: 8 ECM\n" + good + "SIG_VALTYPE_ 1 Missing : 1;\nSIG_VALTYPE_ 7 Good : 1;\n"
        << QList<int>{3, 4} << 1;
    // Ten bytes over the limit. The line counts as one problem, and reading resumes at the next
    // line, still within message A.
    QTest::newRow("overlong line") << "BO_ 1 A: 8 ECM\n" + QByteArray(kMaxDbcLineBytes + 10, 'x') + "\n" + good
                                   << QList<int>{2} << 1;
}

void TestDbcFile::reportsBadLinesAndReadsOn()
{
    QFETCH(QByteArray, text);
    const DbcFile file = readDbcBytes(text);
    QVERIFY(file.error.isEmpty());
    QTEST(problemLines(file), "badLines");
    int signalCount = 0;
    for (const DbcMessage& message : file.messages)
        signalCount += message.messageSignals.size();
    QTEST(signalCount, "signalCount");
    for (const QString& problem : dbcProblemTexts(file, 10))
        QVERIFY(problem.startsWith(QStringLiteral("line ")));
}

void TestDbcFile::rejectsFilesThatAreNoDbc_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("signal definitions") << QByteArray("0x1a3;8;16;0.1;-40;1;0;0;0x0;-1;Engine speed\r\n");
    QTest::newRow("candump") << QByteArray("(1700000000.123456) can0 123#DEADBEEF\n");
    // The length is given because the text contains zero bytes and would otherwise end before its
    // first character.
    QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe BO_\x00 12", 12);
    QByteArray junkFirst;
    // Enough bad lines to reach the limit before any DBC statement, so the valid message after
    // them does not save the file.
    for (int i = 0; i < kMaxDbcProblems; ++i)
        junkFirst += "(1700000000.123456) can0 123#DEADBEEF\n";
    QTest::newRow("a DBC statement only after a long trace") << junkFirst + "BO_ 1 A: 8 ECM\n";
    // Keywords are case-sensitive: the same text in upper case would be a valid message with one
    // signal.
    QTest::newRow("lower-case keywords") << QByteArray("bo_ 1 A: 8 ECM\n sg_ S : 0|8@1+ (1,0) [0|1] \"\" ECM\n");
}

void TestDbcFile::rejectsFilesThatAreNoDbc()
{
    QFETCH(QByteArray, text);
    const DbcFile file = readDbcBytes(text);
    QVERIFY(file.error.contains(QStringLiteral("not a DBC file")));
    QVERIFY(file.messages.isEmpty());
    QVERIFY(file.problems.isEmpty());
}

void TestDbcFile::readsLargeFiles()
{
    // 2,000 messages of 10 signals each, with a comment after each message.
    QByteArray text = "VERSION \"\"\r\n\r\nNS_ :\r\n\tCM_\r\n\tBA_\r\n\r\nBS_:\r\n\r\nBU_: ECM\r\n\r\n";
    // Signals are 6 bits wide and start at multiples of 6, so the last one takes bits 54 to 59 and
    // fits the 8 bytes.
    for (int m = 0; m < 2000; ++m) {
        text += "BO_ " + QByteArray::number(m) + " Message" + QByteArray::number(m) + ": 8 ECM\r\n";
        for (int s = 0; s < 10; ++s)
            text += " SG_ Signal" + QByteArray::number(s) + " : " + QByteArray::number(s * 6) +
                    "|6@1+ (0.5,1) [0|32] \"V\" ECM\r\n";
        text += "\r\n";
    }
    // Each comment runs over a line end, so the reader has to carry an open quote from one line to
    // the next 2,000 times.
    for (int m = 0; m < 2000; ++m)
        text += "CM_ BO_ " + QByteArray::number(m) + " \"Message\r\nnumber " + QByteArray::number(m) + "\";\r\n";
    // One line fewer than in the rejected trace above; together the two tests fix the exact limit.
    text.prepend(QByteArray("junk\r\n").repeated(kMaxDbcProblems - 1)); // reported, but not enough to give up
    const DbcFile file = readDbcBytes(text);
    // The junk lines account for all the problems, so none came from the messages or comments.
    QCOMPARE(file.problems.size(), kMaxDbcProblems - 1);
    QCOMPARE(file.messages.size(), 2000);
    QCOMPARE(file.messages.last().id, 1999u);
    QCOMPARE(file.messages.last().messageSignals.size(), 10);
    QCOMPARE(file.messages.last().messageSignals.last().startBit, 54);
}

QTEST_GUILESS_MAIN(TestDbcFile)
#include "tst_dbcfile.moc"
