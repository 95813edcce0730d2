// DBC files of the shapes real tools write, decoded against what an encoder
// put into the frames.

#include "dbcsignals.h"
#include "dbctestfiles.h"
#include "signalvaluetext.h"

#include <QtTest>

#include <charconv>

namespace {

// A raw value placed the way a DBC describes the field: @1 upward from the
// least significant bit; @0 from the most significant bit down through each
// byte, then on at bit 7 of the next.
struct Put
{
    // Bits count as byte * 8 + bit within the byte, bit 0 being the lowest: 15 is the top bit of
    // byte 1. For @1 this is where the lowest raw bit goes, for @0 where the highest goes.
    int startBit;
    int length;
    bool bigEndian;
    quint64 raw;
};

// The id is the bare number without the DBC's bit 31; whether it has 29 bits is told by `extended`
// alone. Puts are written in order, so where two overlap the later one wins.
struct TestFrame
{
    quint32 id;
    bool extended;
    QVector<Put> puts;
    int length = 8;
};

// Clears bits as well as setting them, so the field ends up exact whatever the bytes held before.
// There is no bounds check: the field must lie inside the buffer of the caller.
void encode(std::uint8_t* data, const Put& put)
{
    int bit = put.startBit;
    for (int k = 0; k < put.length; ++k) {
        // The walk begins at the start bit, which for @0 holds the top raw bit. With length 16
        // step 0 therefore takes raw bit 15 for @0 and raw bit 0 for @1.
        const int rawBit = put.bigEndian ? put.length - 1 - k : k;
        const std::uint8_t mask = std::uint8_t(1u << (bit % 8));
        if (put.raw >> rawBit & 1)
            data[bit / 8] |= mask;
        else
            data[bit / 8] &= std::uint8_t(~mask);
        // From bit 0 of a byte, @0 continues at the top of the next byte: bit 0 + 15 = 15, which
        // is bit 7 of byte 1. Elsewhere it steps down by one.
        if (!put.bigEndian)
            ++bit;
        else if (bit % 8 == 0)
            bit += 15;
        else
            --bit;
    }
}

// The noise goes in first and the puts on top of it. In the other order the fill would wipe out
// the signals.
CanFrames frameOf(const TestFrame& wanted)
{
    CanFrames frame;
    frame.id = int(wanted.id);
    frame.extended = wanted.extended;
    frame.length = wanted.length;
    frame.data.fill(0xa5); // bits no signal owns must not leak in
    for (const Put& put : wanted.puts)
        encode(frame.data.data(), put);
    return frame;
}

// to_chars without a precision writes the fewest digits that read back as the same double, so 3 *
// 0.1 becomes 0.30000000000000004. It adds no terminating zero, hence the length taken from the
// returned pointer. 32 characters hold any double in this form.
QString shortest(double value)
{
    char text[32];
    return QString::fromLatin1(text, int(std::to_chars(text, text + sizeof text, value).ptr - text));
}

// Takes a copy, as replace() changes its object in place. The text must have bare LF ends: a CR LF
// already in it would come out as CR CR LF.
QByteArray withLineEnds(QByteArray text, const QByteArray& ends)
{
    return text.replace("\n", ends);
}

// The byte order mark goes first, FF FE for little-endian and FE FF for big-endian, then each
// 16-bit unit in the same order.
QByteArray utf16(const QByteArray& utf8, bool littleEndian)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray bytes = littleEndian ? QByteArray("\xff\xfe") : QByteArray("\xfe\xff");
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xff);
        const char high = char(c.unicode() >> 8);
        bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
    }
    return bytes;
}

// The names under NS_ are keywords that also open statements, and BU_ runs on to a second line;
// neither may be reported as a problem. The header moves the line numbers, so the tests that
// expect a certain line in a message do without it.
const QByteArray kHeader = "VERSION \"\"\n\nNS_ :\n\tCM_\n\tSG_MUL_VAL_\n\nBS_:\n\nBU_: Gateway Engine\n  Brakes Body\n\n";

// S0 selects S1 (written M or with no marker at all) and S3; S1 selects S2.
const QByteArray kExtendedMux = "BO_ 100 Mux: 8 X\n"
                                " SG_ S0 M : 0|4@1+ (1,0) [0|0] \"\" X\n"
                                " SG_ S1 M : 8|8@1+ (2,0) [0|0] \"\" X\n"
                                " SG_ S2 m3 : 16|8@1+ (1,0) [0|0] \"\" X\n"
                                " SG_ S3 : 24|8@1+ (1,1) [0|0] \"\" X\n"
                                "SG_MUL_VAL_ 100 S1 S0 1-1;\n"
                                "SG_MUL_VAL_ 100 S2 S1 3-3;\n"
                                "SG_MUL_VAL_ 100 S3 S0 2-2;\n";

// 2147483939 is 0x80000000 + 291. Bit 31 marks an extended id, so both messages have the number
// 0x123 and differ in the kind of id alone.
const QByteArray kStandardAndExtended = "BO_ 291 Std: 8 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                        "BO_ 2147483939 Ext: 8 X\n SG_ B : 0|8@1+ (1,0) [0|0] \"\" X\n";

// Without bit 31 the ids are 0x0cf004fe and 0x0c000003. The enum counts from 0, so the value 3
// picks "J1939PG" and makes both messages J1939 groups.
const QByteArray kJ1939 = "BO_ 2364540158 EEC1: 8 X\n SG_ Speed : 24|16@1+ (0.125,0) [0|0] \"rpm\" X\n"
                          "BO_ 2348810243 TSC1: 8 X\n SG_ Mode : 0|2@1+ (1,0) [0|0] \"\" X\n"
                          "BA_DEF_ BO_  \"VFrameFormat\" ENUM  \"StandardCAN\",\"ExtendedCAN\",\"reserved\",\"J1939PG\";\n"
                          "BA_ \"VFrameFormat\" BO_ 2364540158 3;\n"
                          "BA_ \"VFrameFormat\" BO_ 2348810243 3;\n";

} // namespace

// Lets QVector<TestFrame> be a test data column. The macro has to stand outside the unnamed
// namespace and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(TestFrame)

class TestDbcShapes : public QObject
{
    Q_OBJECT

private slots:
    void decodesAsTheRulesSay_data();
    void decodesAsTheRulesSay();
    void readsValueTablesCommentsAndLongNames();
    void warnsOfIdsGivenTwice();
    void j1939MatchingCanBeTurnedOff();
};

// Each row names one signal and gives either the texts expected from its frames or a piece of the
// reason why it is skipped. A frame that does not carry the signal adds nothing to `values`, so
// that list can be shorter than `frames`.
void TestDbcShapes::decodesAsTheRulesSay_data()
{
    QTest::addColumn<QByteArray>("dbc");
    QTest::addColumn<QString>("signal");          // Message.Signal
    QTest::addColumn<QVector<TestFrame>>("frames");
    QTest::addColumn<QStringList>("values");      // of the frames used, in order
    QTest::addColumn<QString>("skippedBecause");  // set when the signal is not decoded at all

    using Frames = QVector<TestFrame>;
    // The puts follow the layout of kExtendedMux and fill all four fields, also those the switch
    // does not select. A decoder that ignored the switch would thus return one text too many.
    const auto mux = [](quint64 s0, quint64 s1, quint64 s2, quint64 s3) {
        return TestFrame{100, false, {{0, 4, false, s0}, {8, 8, false, s1}, {16, 8, false, s2}, {24, 8, false, s3}}};
    };
    // S1 counts where S0 is 1, in the first and third frame: 5 * 2 = 10 and 3 * 2 = 6. S3 counts
    // where S0 is 2, in the second: 9 + 1 = 10.
    const Frames muxFrames{mux(1, 5, 0, 0), mux(2, 7, 0, 9), mux(1, 3, 4, 0)};

    QTest::newRow("SG_MUL_VAL_ of a signal marked M")
        << kExtendedMux << "Mux.S1" << muxFrames << QStringList{"10", "6"} << QString();
    QTest::newRow("SG_MUL_VAL_ of a signal without marker")
        << kExtendedMux << "Mux.S3" << muxFrames << QStringList{"10"} << QString();
    // S2 depends on S1, which itself depends on S0. Such a chain yields no row, although the third
    // frame does hold S0 = 1, S1 = 3 and a value for S2.
    QTest::newRow("child of a multiplexed multiplexer")
        << kExtendedMux << "Mux.S2" << muxFrames << QStringList() << "multiplexed itself";
    QTest::newRow("the root multiplexer in every frame")
        << kExtendedMux << "Mux.S0" << muxFrames << QStringList{"1", "2", "1"} << QString();

    const QByteArray lowercase = "BO_ 300 Low: 8 X\n SG_ Sel M : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                 " SG_ S m : 8|8@1+ (1,0) [0|0] \"\" X\n SG_ T m : 16|8@1+ (1,0) [0|0] \"\" X\n"
                                 "SG_MUL_VAL_ 300 S Sel 4-4;\n";
    // S is tied to Sel = 4, so 17 is read and the 18 of the second frame is left out. T has a bare
    // m and no SG_MUL_VAL_, which leaves it without a value to select it.
    const Frames lowFrames{{300, false, {{0, 8, false, 4}, {8, 8, false, 17}}},
                           {300, false, {{0, 8, false, 5}, {8, 8, false, 18}}}};
    QTest::newRow("lowercase m with SG_MUL_VAL_") << lowercase << "Low.S" << lowFrames << QStringList{"17"} << QString();
    QTest::newRow("lowercase m alone") << lowercase << "Low.T" << lowFrames << QStringList()
                                       << "without a multiplexer value";

    const QByteArray past = "BO_ 512 Short: 8 X\n SG_ Late : 55|30@1+ (1,0) [0|0] \"\" X\n"
                            " SG_ LateBig : 62|16@0+ (1,0) [0|0] \"\" X\n SG_ Fits : 48|16@1+ (1,0) [0|0] \"\" X\n";
    // The reasons count bytes from 1. Late ends at bit 55 + 29 = 84, in the eleventh byte. LateBig
    // takes 7 bits of the eighth byte, 8 of the ninth and 1 of the tenth. Fits ends exactly at bit
    // 63, and 0x1234 is 4660.
    const Frames pastFrames{{512, false, {{48, 16, false, 0x1234}}}};
    QTest::newRow("little-endian past the message") << past << "Short.Late" << pastFrames << QStringList()
                                                    << "reaches byte 11 of a message of 8 bytes";
    QTest::newRow("big-endian past the message") << past << "Short.LateBig" << pastFrames << QStringList()
                                                 << "reaches byte 10 of a message of 8 bytes";
    QTest::newRow("last bytes of the message") << past << "Short.Fits" << pastFrames << QStringList{"4660"} << QString();

    // Both frames have the number 0x123, so each signal must pick its frame by the `extended`
    // flag.
    const Frames sameNumber{{0x123, false, {{0, 8, false, 5}}}, {0x123, true, {{0, 8, false, 9}}}};
    QTest::newRow("standard id") << kStandardAndExtended << "Std.A" << sameNumber << QStringList{"5"} << QString();
    QTest::newRow("extended id, same number") << kStandardAndExtended << "Ext.B" << sameNumber << QStringList{"9"}
                                              << QString();

    const QByteArray integers = "BO_ 1 Wide: 8 X\n SG_ U : 0|64@1+ (1,0) [0|0] \"\" X\n"
                                " SG_ I : 0|64@1- (1,0) [0|0] \"\" X\n SG_ F : 0|8@1+ (0.1,0) [0|0] \"\" X\n"
                                " SG_ G : 0|8@1+ (0.39215686275,-40) [0|0] \"\" X\n";
    // The first two values need more than the 53 bits a double holds exactly, so any detour
    // through double would change their digits. The second is 2^63 + 1 unsigned and -(2^63 - 1)
    // signed. F and G read just the low bytes, which are 0x22, 1 and 3.
    const Frames wideFrames{{1, false, {{0, 64, false, 3736672468594640930ull}}},
                            {1, false, {{0, 64, false, 0x8000000000000001ull}}}, {1, false, {{0, 64, false, 3}}}};
    QTest::newRow("64-bit unsigned, every digit") << integers << "Wide.U" << wideFrames
                                                  << QStringList{"3736672468594640930", "9223372036854775809", "3"}
                                                  << QString();
    QTest::newRow("64-bit signed, every digit") << integers << "Wide.I" << wideFrames
                                                << QStringList{"3736672468594640930", "-9223372036854775807", "3"}
                                                << QString();
    QTest::newRow("scaled, shortest exact text")
        << integers << "Wide.F" << wideFrames
        << QStringList{shortest(0x22 * 0.1), shortest(1 * 0.1), shortest(3 * 0.1)} << QString();
    // The expected texts repeat the sum in the order raw * factor + offset. Another order could
    // round differently and change the last digits.
    QTest::newRow("factor of many digits")
        << integers << "Wide.G" << wideFrames
        << QStringList{shortest(0x22 * 0.39215686275 - 40), shortest(0.39215686275 - 40), shortest(3 * 0.39215686275 - 40)}
        << QString();

    // Speed is 8000 * 0.125 = 1000 and 800 * 0.125 = 100. The last id works out as 0x18000ffe; its
    // group byte is 0 instead of 0xf0, so it does not match although the source is the fe of the
    // DBC id.
    const Frames j1939Frames{{0x18f00400, true, {{24, 16, false, 8000}}},  // priority 6, source 0
                             {0x0cf00417, true, {{24, 16, false, 800}}},   // priority 3, source 0x17
                             {0x18f00500, true, {{24, 16, false, 1}}},     // another group
                             {0x18000f00 | 0x4fe, true, {{24, 16, false, 2}}}};
    QTest::newRow("J1939 group from any source") << kJ1939 << "EEC1.Speed" << j1939Frames
                                                 << QStringList{"1000", "100"} << QString();
    // With a group byte below 240 the next byte is the destination and not part of the group.
    // Destinations 0 and 0x17 therefore both match, while 0x0c010003 has the group byte 1 and is
    // left out.
    const Frames tsc1{{0x0c000003, true, {{0, 2, false, 1}}}, {0x18001700, true, {{0, 2, false, 2}}},
                      {0x0c010003, true, {{0, 2, false, 3}}}};
    QTest::newRow("J1939 group to any destination") << kJ1939 << "TSC1.Mode" << tsc1 << QStringList{"1", "2"}
                                                    << QString();
}

// Runs one data row through six byte forms of the same DBC text. A failure message starts with the
// form that broke, since the row name does not tell it.
void TestDbcShapes::decodesAsTheRulesSay()
{
    QFETCH(QByteArray, dbc);
    QFETCH(QString, signal);
    QFETCH(QVector<TestFrame>, frames);
    QFETCH(QStringList, values);
    QFETCH(QString, skippedBecause);

    // Every shape reads alike whatever the line ends and the encoding.
    const QByteArray text = kHeader + dbc;
    const QVector<QPair<const char*, QByteArray>> files{
        {"LF", text}, {"CR LF", withLineEnds(text, "\r\n")}, {"CR", withLineEnds(text, "\r")},
        {"UTF-16LE", utf16(withLineEnds(text, "\r\n"), true)}, {"UTF-16BE", utf16(text, false)},
        {"UTF-8 BOM", "\xef\xbb\xbf" + text}};
    for (const auto& file : files) {
        const QByteArray where = QByteArray(file.first) + ": ";
        const DbcFile read = readDbcBytes(file.second);
        // `error` concerns the reading as a whole, `problems` single statements. Both must be
        // empty also for signals that are skipped later: those are readable, they merely get no
        // row.
        QVERIFY2(read.error.isEmpty(), where + read.error.toUtf8());
        QVERIFY2(read.problems.isEmpty(), where + dbcProblemTexts(read, 3).join(" ").toUtf8());
        const DbcSignalRows rows = dbcSignalRows(read, {signal});
        // A skipped signal has exactly one reason and no row, so there is nothing to decode and
        // the next form follows.
        if (!skippedBecause.isEmpty()) {
            QVERIFY2(rows.rows.isEmpty(), where);
            QCOMPARE(rows.skipped.size(), 1);
            QVERIFY2(rows.skipped[0].contains(skippedBecause), where + rows.skipped[0].toUtf8());
            continue;
        }
        QVERIFY2(rows.rows.size() == 1, where + rows.skipped.join(" ").toUtf8());
        QStringList decoded;
        for (const TestFrame& wanted : frames) {
            // An empty text means that the frame does not carry the signal, because of its id or
            // its switch value. That is no failure here; the comparison below notices a value too
            // many or too few.
            const QString value = signalValueText(rows.rows[0], frameOf(wanted));
            if (!value.isEmpty())
                decoded << value;
        }
        QVERIFY2(decoded == values, where + decoded.join(", ").toUtf8());
    }
}

// The VAL_ of EnvVar has no message id and must pass without a problem. The semicolon and the
// escaped quotes inside the name for -1 must not end the statement or the string.
void TestDbcShapes::readsValueTablesCommentsAndLongNames()
{
    const DbcFile file = readDbcBytes(kHeader +
        "BO_ 256 Gear: 8 X\n SG_ Selected : 0|4@1+ (1,0) [0|0] \"\" X\n SG_ Actual : 4|4@1- (1,0) [0|0] \"\" X\n"
        " SG_ ShortName : 8|8@1+ (1,0) [0|0] \"\" X\n"
        "VAL_TABLE_ Gears 3 \"Drive\" 2 \"Neutral\" 1 \"Reverse\" 0 \"Park\" ;\n"
        "VAL_ 256 Selected Gears;\n"
        "VAL_ 256 Actual -1 \"Fault; see \\\"log\\\"\" 3 \"Drive\" ;\n"
        "VAL_ EnvVar 1 \"On\";\n"
        "CM_ BO_ 256 \"Gear state\";\n"
        "CM_ SG_ 256 Selected \"What the driver\nselected\";\n"
        "BA_DEF_ SG_  \"SystemSignalLongSymbol\" STRING ;\n"
        "BA_ \"SystemSignalLongSymbol\" SG_ 256 ShortName \"ShortNameThatToolsCutToThirtyTwoCharacters\";\n");
    QVERIFY2(file.problems.isEmpty(), qPrintable(dbcProblemTexts(file, 3).join(' ')));
    const DbcMessage& message = file.messages.at(0);
    QCOMPARE(message.comment, QStringLiteral("Gear state"));
    const DbcSignal& selected = message.messageSignals.at(0);
    QCOMPARE(selected.valueNames.size(), 4);
    QCOMPARE(selected.valueNames.value(3), QStringLiteral("Drive"));
    // The line break inside the quoted comment is read as one space.
    QCOMPARE(selected.comment, QStringLiteral("What the driver selected"));
    const DbcSignal& actual = message.messageSignals.at(1);
    QCOMPARE(actual.valueNames.value(-1), QStringLiteral("Fault; see \"log\""));
    QCOMPARE(message.messageSignals.at(2).longName, QStringLiteral("ShortNameThatToolsCutToThirtyTwoCharacters"));

    // The text is returned with the name appended if the number has one, and unchanged otherwise:
    // the table ends at 3, so 7 stays "7".
    QCOMPARE(valueWithName(QStringLiteral("3"), 3, selected.valueNames), QStringLiteral("3 (Drive)"));
    QCOMPARE(valueWithName(QStringLiteral("7"), 7, selected.valueNames), QStringLiteral("7"));

    // A value beyond 64 bits is no value.
    QCOMPARE(dbcProblemTexts(readDbcBytes("BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\nVAL_ 1 S 1e82 \"x\";\n"), 2),
             QStringList{"line 3: unreadable VAL_"});
    // Both the signal and the table are absent here, yet just the signal is reported. The next
    // case declares S, so that the lookup gets as far as the table.
    QCOMPARE(dbcProblemTexts(readDbcBytes("BO_ 1 M: 8 X\nVAL_ 1 S Missing;\n"), 2),
             QStringList{"line 2: no signal S in message M"});
    const DbcFile noTable = readDbcBytes("BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\nVAL_ 1 S Missing;\n");
    QCOMPARE(dbcProblemTexts(noTable, 1), QStringList{"line 3: no value table Missing"});
}

// A repeated id gives a warning that names the message and line that had it first. 291 is 0x123,
// and the extended message between the two does not count as a repeat.
void TestDbcShapes::warnsOfIdsGivenTwice()
{
    const DbcFile file = readDbcBytes(kStandardAndExtended + "BO_ 291 Again: 8 X\n SG_ C : 0|8@1+ (1,0) [0|0] \"\" X\n");
    QCOMPARE(file.warnings.size(), 1);
    QVERIFY2(file.warnings[0].contains("Again has the id 0x123 of Std (line 1)"), qPrintable(file.warnings[0]));
    QVERIFY(readDbcBytes(kStandardAndExtended).warnings.isEmpty()); // a standard and an extended 0x123 differ
}

// With the option off the id must match in full. 0x18f004fe differs from the DBC id in the
// priority bits alone and yields no value; 0x0cf004fe yields 8 * 0.125 = 1.
void TestDbcShapes::j1939MatchingCanBeTurnedOff()
{
    const DbcSignalRows rows = dbcSignalRows(readDbcBytes(kJ1939), {"EEC1.Speed"}, DbcRowOptions{false});
    QCOMPARE(rows.rows.size(), 1);
    QCOMPARE(signalValueText(rows.rows[0], frameOf({0x0cf004fe, true, {{24, 16, false, 8}}})), QStringLiteral("1"));
    QVERIFY(signalValueText(rows.rows[0], frameOf({0x18f004fe, true, {{24, 16, false, 8}}})).isEmpty());
}

// The .moc include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_GUILESS_MAIN(TestDbcShapes)
#include "tst_dbcshapes.moc"
