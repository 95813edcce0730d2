/*
 * Checks that signals described in DBC text become table rows that decode frames to the right
 * physical values. The path is the same in most tests: the text is parsed, a signal is turned into
 * a CanSignalData row, a bit-by-bit encoder writes a raw value into a frame, and the row decodes
 * it again. The result is compared with a value computed straight from the DBC signal, so encoder
 * and expectation do not depend on the row's own layout. Other tests pin down the row fields, the
 * reasons for skipping a signal and the selection by name.
 */
#include "dbcsignals.h"
#include "dbctestfiles.h"
#include "signaldecoder.h"

#include <QtTest>

#include <cstring>
#include <random>

namespace {

// Puts `raw` into `data` the way a DBC describes the signal, walking the
// bits from the start bit: @1 upward from the least significant bit; @0 from
// the most significant bit down through each byte, then on at bit 7 of the
// next byte.
void encode(std::uint8_t* data, int startBit, int length, bool bigEndian, std::uint64_t raw)
{
    int bit = startBit;
    for (int k = 0; k < length; ++k) {
        // Step 0 stands on the start bit, which takes the highest raw bit for @0 and the lowest
        // for @1.
        const int rawBit = bigEndian ? length - 1 - k : k;
        const std::uint8_t mask = std::uint8_t(1u << (bit % 8));
        if (raw >> rawBit & 1)
            data[bit / 8] |= mask;
        else
            data[bit / 8] &= std::uint8_t(~mask);
        // For @0 the step from bit 0 of a byte goes up by 15: from bit 8, the lowest of byte 1, to
        // bit 23, the highest of byte 2.
        if (!bigEndian)
            ++bit;
        else if (bit % 8 == 0)
            bit += 15;
        else
            --bit;
    }
}

// The mask of the lowest `length` bits: 12 gives 0xfff. 64 needs its own branch, as shifting a
// 64-bit number by 64 is undefined in C++.
std::uint64_t lowBits(int length)
{
    return length >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << length) - 1;
}

// The physical value a DBC signal of `raw` stands for.
double physical(const DbcSignal& signal, std::uint64_t raw)
{
    double value = 0;
    // Floats come first because the DBC lines in these tests declare them signed as well (@1-);
    // taken as integers their bit pattern would be sign-extended.
    if (signal.valueType == DbcValueType::Float32) {
        const std::uint32_t bits = std::uint32_t(raw);
        float single;
        // memcpy takes over the bit pattern as it is. A cast would convert the number instead:
        // 0x40490fdb has to become pi, not 1078530011.
        std::memcpy(&single, &bits, sizeof single);
        value = single;
    } else if (signal.isSigned && signal.length < 64 && (raw >> (signal.length - 1) & 1)) {
        // The top bit of the field is set, so the bits above it are filled with ones: 13 bits of
        // 0x1ffe become -2.
        value = double(std::int64_t(raw | ~lowBits(signal.length)));
    } else if (signal.isSigned) {
        // Reached by non-negative values and by 64-bit fields, which have no bits left to fill;
        // there the cast alone gives the sign.
        value = double(std::int64_t(raw));
    } else {
        value = double(raw);
    }
    return value * signal.factor + signal.offset;
}

// Leaves the bytes and the `extended` flag as CanFrames sets them up; the callers fill in the data
// themselves.
CanFrames frameOf(int id, int length)
{
    CanFrames frame;
    frame.id = id;
    frame.length = length;
    return frame;
}

// 64 bytes leave room for each field the sweep tries: the furthest little-endian one starts at bit
// 63, has 64 bits and ends at bit 126.
DbcMessage messageWith(const DbcSignal& signal, std::uint32_t id = 0x123, bool extended = false)
{
    DbcMessage message;
    message.id = id;
    message.extended = extended;
    message.name = QStringLiteral("Msg");
    message.size = 64;
    message.messageSignals.append(signal);
    return message;
}

// Decodes `frame` with the table row, as the trace does.
bool decodeRow(const CanSignalData& row, const CanFrames& frame, double& value)
{
    // decodeSignal delivers the number before scaling, with sign or float format already applied.
    // When it returns false `value` keeps its old content, so callers must look at the result
    // first.
    double raw = 0;
    if (!decodeSignal(row, frame, raw))
        return false;
    value = raw * row.multiplier + row.add;
    return true;
}

} // namespace

class TestDbcSignals : public QObject
{
    Q_OBJECT

private slots:
    void convertsFixtureToRows();
    void decodesWhatTheEncoderPut_data();
    void decodesWhatTheEncoderPut();
    void decodesEveryStartBitAndLength();
    void decodesMultiplexedSignals();
    void skipsWhatTheTableCannotExpress_data();
    void skipsWhatTheTableCannotExpress();
    void selectsMessagesAndSignals();
};

// Pins down each field of the rows made from the shared fixture, in the order of the file. A
// change to the fixture or to the order of the rows has to be followed in the table below.
void TestDbcSignals::convertsFixtureToRows()
{
    const DbcSignalRows rows = dbcSignalRows(readDbcBytes(transmissionDbcBytes()));
    struct Expected
    {
        int frameId, offset, length;
        double multiplier, add;
        int show, muxOffset, muxLength;
        qint64 muxValue;
        const char* name;
    };
    // A muxLength of 0 marks a row without a switch. The switch value cannot tell this: ClutchA is
    // selected by 0, the same muxValue that the plain rows have.
    const Expected expected[] = {
        {0x100, 0, 4, 1, 0, 1, 0, 0, 0, "TransmissionStatus.GearActual"},
        {0x100, 8, 8, 1, -40, 1, 0, 0, 0, "TransmissionStatus.OilTemperature [\u00b0C]"},
        {0x100, 16, 16, 0.25, 0, 2, 0, 0, 0, "TransmissionStatus.TurbineSpeed [rpm]"},
        {0x100, 32, 12, 0.5, 0, 4, 0, 0, 0, "TransmissionStatus.ShaftTorque [Nm]"},
        {0x100, 63, 1, 1, 0, 1, 0, 0, 0, "TransmissionStatus.LimpHome"},
        {0x18ff00fe, 0, 8, 1, 0, 1, 0, 0, 0, "ClutchPressures.PressureSelect"},
        {0x18ff00fe, 8, 16, 0.01, 0, 1, 0, 8, 0, "ClutchPressures.ClutchA [bar]"},
        {0x18ff00fe, 8, 16, 0.01, 0, 1, 0, 8, 1, "ClutchPressures.ClutchB [bar]"},
        {0x18ff00fe, 24, 16, 0.1, 0, 4, 0, 8, 1, "ClutchPressures.LinePressure [bar]"},
        {0x200, 0, 32, 1, 0, 5, 0, 0, 0, "SolenoidCurrent.CurrentA [A]"},
        {0x200, 32, 32, 1, 0, 5, 0, 0, 0, "SolenoidCurrent.CurrentB [A]"},
    };
    // The counts are compared first, which keeps expected[i] below inside the array.
    QCOMPARE(rows.rows.size(), int(sizeof expected / sizeof expected[0]));
    for (int i = 0; i < rows.rows.size(); ++i) {
        const CanSignalData& row = rows.rows[i];
        const Expected& e = expected[i];
        const QByteArray where = QByteArray::number(i) + " " + e.name;
        QVERIFY2(row.frameId == e.frameId && row.offset == e.offset && row.length == e.length, where);
        QVERIFY2(row.multiplier == e.multiplier && row.add == e.add && row.show == e.show, where);
        QVERIFY2(row.muxOffset == e.muxOffset && row.muxLength == e.muxLength && row.muxValue == e.muxValue, where);
        QCOMPARE(row.name, QString::fromUtf8(e.name));
        // A new row is not tied to a frame length and starts out hidden.
        QCOMPARE(row.frameLength, -1);
        QVERIFY(!row.visible);
    }
    // The free signal gets no row but is reported by name with a reason. `unmatched` stays empty
    // since no selection was passed.
    QCOMPARE(rows.skipped.size(), 1);
    QVERIFY(rows.skipped[0].startsWith(QStringLiteral("VECTOR__INDEPENDENT_SIG_MSG.Spare: ")));
    QVERIFY(rows.unmatched.isEmpty());

    // A 29-bit id written without the extended flag is still the frames' id.
    const DbcSignalRows unflagged = dbcSignalRows(readDbcBytes("BO_ 419430400 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n"));
    QCOMPARE(unflagged.rows.size(), 1);
    // 419430400 is 0x19000000. Bit 31 is clear, but the number is far too large for an 11-bit id.
    QCOMPARE(unflagged.rows[0].frameId, 0x19000000);
}

// Each line is a single SG_ entry that the test wraps in a message. The names say which edge the
// position hits: within a byte, across bytes, a sign bit, or the last bits of a 64-byte frame.
void TestDbcSignals::decodesWhatTheEncoderPut_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<int>("frameLength");
    QTest::addColumn<quint64>("decodedRaw"); // what the frame's valid bytes hold of it

    // For these rows the frame is long enough to hold the whole field, so what is decoded equals
    // what was put in.
    const auto row = [](const char* name, const QByteArray& line, quint64 raw, int frameLength = 8) {
        QTest::newRow(name) << QByteArray(line) << raw << frameLength << raw;
    };
    row("intel byte", "SG_ S : 0|8@1+ (1,0) [0|0] \"\" X", 0xa5);
    row("intel inside a byte", "SG_ S : 3|4@1+ (1,0) [0|0] \"\" X", 0xb);
    row("intel across bytes", "SG_ S : 4|16@1+ (0.125,-3) [0|0] \"\" X", 0xbeef);
    row("intel across three bytes", "SG_ S : 7|17@1+ (1,0) [0|0] \"\" X", 0x1a5a5);
    row("intel last bit", "SG_ S : 63|1@1+ (1,0) [0|0] \"\" X", 1);
    row("intel 64 bits", "SG_ S : 0|64@1+ (1,0) [0|0] \"\" X", 0xfedcba9876543210ull);
    // 0x1ffe in 13 bits is -2 and with the factor 0.5 gives -1. The next row clears the top bit,
    // so 0x0ffe stays positive: 4094 * 0.5 = 2047.
    row("intel signed negative", "SG_ S : 10|13@1- (0.5,0) [0|0] \"\" X", 0x1ffe);
    row("intel signed positive", "SG_ S : 10|13@1- (0.5,0) [0|0] \"\" X", 0x0ffe);
    row("intel signed 64 bits", "SG_ S : 0|64@1- (1,0) [0|0] \"\" X", 0xfffffffffffffff0ull);
    row("intel at the end of FD", "SG_ S : 500|12@1+ (1,0) [0|0] \"\" X", 0xabc, 64);
    row("motorola byte", "SG_ S : 7|8@0+ (1,0) [0|0] \"\" X", 0xa5);
    row("motorola inside a byte", "SG_ S : 5|3@0+ (1,0) [0|0] \"\" X", 0x5);
    row("motorola two bytes", "SG_ S : 7|16@0+ (1,0) [0|0] \"\" X", 0x1234);
    row("motorola across bytes mid-byte", "SG_ S : 3|12@0+ (1,0) [0|0] \"\" X", 0xabc);
    // Bit 8 is the lowest of byte 1, so one bit lies there, eight fill byte 2 and the last is bit
    // 31 at the top of byte 3.
    row("motorola start low in a byte", "SG_ S : 8|10@0+ (1,0) [0|0] \"\" X", 0x2a5);
    row("motorola single low bit", "SG_ S : 0|1@0+ (1,0) [0|0] \"\" X", 1);
    row("motorola single high bit", "SG_ S : 15|1@0+ (1,0) [0|0] \"\" X", 1);
    row("motorola 64 bits", "SG_ S : 7|64@0+ (1,0) [0|0] \"\" X", 0x0123456789abcdefull);
    // 0x3f0 in 10 bits is 1008 - 1024 = -16, which scales to -16 * 0.1 + 5 = 3.4.
    row("motorola signed negative", "SG_ S : 13|10@0- (0.1,5) [0|0] \"\" X", 0x3f0);
    row("motorola signed positive", "SG_ S : 13|10@0- (0.1,5) [0|0] \"\" X", 0x1f0);
    // Four bits lie in byte 62, from bit 3 down, and eight fill byte 63, so the field ends with
    // the last bit of the frame.
    row("motorola at the end of FD", "SG_ S : 499|12@0+ (1,0) [0|0] \"\" X", 0xabc, 64);
    // Follows the SG_ line as a statement of its own and makes S a 32-bit float. The id has to be
    // that of the BO_ line the test writes: 2566848766 is 0x18ff00fe with bit 31 set.
    const char* const float32 = "\r\nSIG_VALTYPE_ 2566848766 S : 1;";
    row("float32", QByteArray("SG_ S : 0|32@1- (1,0) [0|0] \"\" X").append(float32), 0x40490fdb); // pi
    row("float32 high", QByteArray("SG_ S : 32|32@1- (2,1) [0|0] \"\" X").append(float32), 0xc2f6e979);
    // The field covers bytes 2 and 3 but the frame has 3 bytes, so the high byte 0xcd is not valid
    // and counts as zero. 0xab remains.
    QTest::newRow("bits past a short frame") << QByteArray("SG_ S : 16|16@1+ (1,0) [0|0] \"\" X") << quint64(0xcdab)
                                             << 3 << quint64(0xab);
}

// Converts the one signal with dbcSignalRow directly, so a refusal fails with its reason instead
// of leaving an empty list.
void TestDbcSignals::decodesWhatTheEncoderPut()
{
    QFETCH(QByteArray, line);
    QFETCH(quint64, raw);
    QFETCH(int, frameLength);
    QFETCH(quint64, decodedRaw);
    const QByteArray text = "BO_ 2566848766 Ext: 64 X\r\n " + line + "\r\n";
    const DbcFile file = readDbcBytes(text);
    QVERIFY(file.problems.isEmpty());
    const DbcMessage& message = file.messages.at(0);
    const DbcSignal& signal = message.messageSignals.at(0);
    CanSignalData row;
    QString why;
    QVERIFY2(dbcSignalRow(message, signal, row, why), qPrintable(why));
    // The row holds the bare 29-bit id; the flag in bit 31 of the DBC number is gone.
    QCOMPARE(row.frameId, 0x18ff00fe);

    // Bytes around the signal hold noise that must not leak in.
    CanFrames frame = frameOf(0x18ff00fe, 64);
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (std::uint8_t& byte : frame.data)
        byte = std::uint8_t(random());
    encode(frame.data.data(), signal.startBit, signal.length, signal.bigEndian, raw);
    // The length is cut but the bytes past it stay in the buffer. A decoder that ignored the
    // length would read 0xcdab in the short frame row, not 0xab.
    frame.length = frameLength;
    double value = 0;
    QVERIFY(decodeRow(row, frame, value));
    // QCOMPARE allows doubles a small relative difference, which would hide an error in the last
    // digits of a 64-bit value. The sweep below compares exactly.
    QCOMPARE(value, physical(signal, decodedRaw));
}

// Goes through each pair of start bit 0 to 63 and length 1 to 64, in both byte orders, signed and
// unsigned. The signals are built directly, without DBC text, so a failure here points to the
// conversion or the decoding and not to the parser.
void TestDbcSignals::decodesEveryStartBitAndLength()
{
    std::mt19937_64 random(11);
    int checked = 0;
    for (const bool bigEndian : {false, true}) {
        for (const bool isSigned : {false, true}) {
            for (int startBit = 0; startBit < 64; ++startBit) {
                for (int length = 1; length <= 64; ++length) {
                    DbcSignal signal;
                    signal.name = QStringLiteral("S");
                    signal.startBit = startBit;
                    signal.length = length;
                    signal.bigEndian = bigEndian;
                    signal.isSigned = isSigned;
                    signal.factor = 1;
                    CanSignalData row;
                    QString why;
                    if (!dbcSignalRow(messageWith(signal), signal, row, why))
                        QFAIL(qPrintable(QStringLiteral("%1|%2@%3: %4").arg(startBit).arg(length).arg(!bigEndian).arg(why)));
                    // Each sample draws fresh noise and a fresh raw value, so a stray neighbouring
                    // bit is unlikely to go unnoticed in all three.
                    for (int sample = 0; sample < 3; ++sample) {
                        CanFrames frame = frameOf(0x123, 64);
                        for (std::uint8_t& byte : frame.data)
                            byte = std::uint8_t(random());
                        // Cut to the field's width because physical() takes the number as a whole;
                        // higher bits would count in the expectation though encode() never writes
                        // them.
                        const std::uint64_t raw = random() & lowBits(length);
                        encode(frame.data.data(), startBit, length, bigEndian, raw);
                        double value = 0;
                        // Exact comparison works as the factor is 1 and both sides turn the same
                        // integer into a double. decodeRow stands first since `value` means
                        // nothing after a false.
                        if (!decodeRow(row, frame, value) || value != physical(signal, raw))
                            QFAIL(qPrintable(QStringLiteral("%1|%2@%3%4 raw %5 gave %6")
                                                 .arg(startBit).arg(length).arg(!bigEndian)
                                                 .arg(isSigned ? '-' : '+').arg(raw, 0, 16).arg(value)));
                        ++checked;
                    }
                }
            }
        }
    }
    // 49152 samples, which proves that no loop ended early or was skipped.
    QCOMPARE(checked, 2 * 2 * 64 * 64 * 3);
}

// A multiplexed row decodes when the switch in the frame holds its value and reports no value
// otherwise. Low and High share byte 2, so the switch alone decides which of them is meant.
void TestDbcSignals::decodesMultiplexedSignals()
{
    // Little-endian switch in byte 1, a big-endian and a little-endian signal
    // under it, and a big-endian switch across bytes with a big-endian signal.
    const DbcFile file = readDbcBytes("BO_ 1280 Mux: 8 X\n"
                                   " SG_ Select M : 8|8@1+ (1,0) [0|0] \"\" X\n"
                                   " SG_ Low m2 : 16|12@1+ (1,0) [0|0] \"\" X\n"
                                   " SG_ High m3 : 23|12@0- (1,0) [0|0] \"\" X\n"
                                   "BO_ 1281 MuxBig: 8 X\n"
                                   " SG_ Select M : 3|12@0+ (1,0) [0|0] \"\" X\n"
                                   " SG_ Value m2748 : 39|16@0+ (1,0) [0|0] \"\" X\n");
    const DbcSignalRows rows = dbcSignalRows(file);
    QCOMPARE(rows.skipped, QStringList());
    // Rows follow the file: 0 to 2 are Select, Low and High, 3 and 4 are Select and Value of the
    // second message. The cases below refer to them by these numbers.
    QCOMPARE(rows.rows.size(), 5);

    struct Case
    {
        int message;
        int signal;
        int row;
        std::uint64_t switchValue;
        bool used;
    };
    // Each signal is tried with its own switch value and with a neighbouring one. 2748 is 0xabc,
    // which puts 0xa into the low half of byte 0 and 0xbc into byte 1; 2749 differs in the last
    // bit alone, so both bytes of the switch must be read.
    const Case cases[] = {
        {0, 1, 1, 2, true}, {0, 1, 1, 3, false}, {0, 2, 2, 3, true}, {0, 2, 2, 2, false},
        {1, 1, 4, 2748, true}, {1, 1, 4, 2749, false},
    };
    for (const Case& c : cases) {
        const DbcMessage& message = file.messages[c.message];
        const DbcSignal& selector = message.messageSignals[0];
        const DbcSignal& signal = message.messageSignals[c.signal];
        CanFrames frame = frameOf(int(message.id), 8);
        std::memset(frame.data.data(), 0x5a, 8);
        encode(frame.data.data(), selector.startBit, selector.length, selector.bigEndian, c.switchValue);
        // Top bit set for the 12-bit fields: the signed High is 0xa53 - 0x1000 = -1453, while Low
        // reads 2643. In the 16 bits of Value it is 2643 too.
        const std::uint64_t raw = 0xa53 & lowBits(signal.length);
        encode(frame.data.data(), signal.startBit, signal.length, signal.bigEndian, raw);
        double value = 0;
        const bool used = decodeRow(rows.rows[c.row], frame, value);
        QCOMPARE(used, c.used);
        // When the switch excludes the signal, `value` was not written and there is nothing to
        // compare.
        if (used)
            QCOMPARE(value, physical(signal, raw));
    }
}

// In each case the signal to be refused is called S; the test finds it by that name. The second
// column is a part of the reason and has to tell the cases apart.
void TestDbcSignals::skipsWhatTheTableCannotExpress_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("why");

    const QByteArray message = "BO_ 100 M: 8 X\n";
    const QByteArray selector = " SG_ Sel M : 0|8@1+ (1,0) [0|0] \"\" X\n";
    QTest::newRow("65 bits") << message + " SG_ S : 0|65@1+ (1,0) [0|0] \"\" X\n" << "65 bits long";
    QTest::newRow("zero bits") << message + " SG_ S : 0|0@1+ (1,0) [0|0] \"\" X\n" << "0 bits long";
    // Bits 510 to 517 pass 511, the last bit of a 64-byte frame.
    QTest::newRow("beyond 64 bytes") << message + " SG_ S : 510|8@1+ (1,0) [0|0] \"\" X\n" << "outside";
    QTest::newRow("motorola beyond 64 bytes") << message + " SG_ S : 512|8@0+ (1,0) [0|0] \"\" X\n" << "outside";
    // The start bit is inside, in byte 63, but four bits later the field would need a byte 64.
    // Checking the start alone would miss this.
    QTest::newRow("motorola running off the end") << message + " SG_ S : 507|16@0+ (1,0) [0|0] \"\" X\n" << "outside";
    QTest::newRow("64-bit float") << message + " SG_ S : 0|64@1- (1,0) [0|0] \"\" X\nSIG_VALTYPE_ 100 S : 2;\n"
                                  << "64-bit float";
    QTest::newRow("big-endian float") << message + " SG_ S : 7|32@0- (1,0) [0|0] \"\" X\nSIG_VALTYPE_ 100 S : 1;\n"
                                      << "little-endian";
    QTest::newRow("float of 16 bits") << message + " SG_ S : 0|16@1- (1,0) [0|0] \"\" X\nSIG_VALTYPE_ 100 S : 1;\n"
                                      << "little-endian";
    QTest::newRow("multiplexed float")
        << message + selector + " SG_ S m1 : 8|32@1- (1,0) [0|0] \"\" X\nSIG_VALTYPE_ 100 S : 1;\n" << "floats";
    // 2147483648 is 2^31, one more than a signed 32-bit number can hold. The switch is 40 bits
    // wide so that the value fits it and its width cannot be the reason.
    QTest::newRow("mux value too large")
        << message + " SG_ Sel M : 0|40@1+ (1,0) [0|0] \"\" X\n SG_ S m2147483648 : 40|8@1+ (1,0) [0|0] \"\" X\n"
        << "beyond the table";
    QTest::newRow("no multiplexer") << message + " SG_ S m1 : 8|8@1+ (1,0) [0|0] \"\" X\n" << "no multiplexer";
    QTest::newRow("two multiplexers") << message + selector + " SG_ Sel2 M : 16|8@1+ (1,0) [0|0] \"\" X\n"
                                         " SG_ S m1 : 8|8@1+ (1,0) [0|0] \"\" X\n" << "several multiplexers";
    // Sel runs over bytes 0 and 1 in little-endian order while S is big-endian. A switch that
    // stays within one byte may be mixed with either order, as the multiplexing test above shows.
    QTest::newRow("switch across bytes in the other order")
        << message + " SG_ Sel M : 4|8@1+ (1,0) [0|0] \"\" X\n SG_ S m1 : 23|8@0+ (1,0) [0|0] \"\" X\n"
        << "other byte order";
    // A range from 1 to 3 would need three switch values, and a row has a single one.
    QTest::newRow("several values") << message + selector + " SG_ S m1 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                                       "SG_MUL_VAL_ 100 S Sel 1-3;\n" << "several multiplexer values";
    // Page is both selected by Sel and a switch itself, so S would depend on two switches at once.
    QTest::newRow("nested multiplexing")
        << message + selector + " SG_ Page m1M : 8|8@1+ (1,0) [0|0] \"\" X\n SG_ S m4 : 16|8@1+ (1,0) [0|0] \"\" X\n"
           "SG_MUL_VAL_ 100 Page Sel 1-1;\nSG_MUL_VAL_ 100 S Page 4-4;\n" << "multiplexed itself";
    QTest::newRow("pseudo message of free signals")
        << QByteArray("BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
                      " SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n") << "no CAN id";
}

void TestDbcSignals::skipsWhatTheTableCannotExpress()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, why);
    const DbcFile file = readDbcBytes(text);
    // The text has to be read without a complaint, so that the refusal comes from the conversion
    // and not from the parser.
    QVERIFY2(file.problems.isEmpty(), qPrintable(dbcProblemTexts(file, 3).join(QLatin1Char(' '))));
    const DbcSignalRows rows = dbcSignalRows(file);
    QStringList skippedS;
    // Picks out the reasons for S; the colon after the name keeps Sel and Sel2 from matching.
    for (const QString& skipped : rows.skipped)
        if (skipped.startsWith(file.messages[0].name + QStringLiteral(".S: ")))
            skippedS << skipped;
    QCOMPARE(skippedS.size(), 1);
    QVERIFY2(skippedS[0].contains(why), qPrintable(skippedS[0]));
    // S must not have a row besides its reason. The prefix has no end mark here and fits the
    // selectors as well, hence the exception for names with "Sel".
    for (const CanSignalData& row : rows.rows)
        QVERIFY(!row.name.startsWith(file.messages[0].name + QStringLiteral(".S")) || row.name.contains("Sel"));
}

// A message name alone selects its signals, "Message.Signal" a single one, written without the
// unit that the row name carries.
void TestDbcSignals::selectsMessagesAndSignals()
{
    const DbcFile file = readDbcBytes(transmissionDbcBytes());
    const DbcSignalRows rows =
        dbcSignalRows(file, {"SolenoidCurrent", "TransmissionStatus.TurbineSpeed", "Nothing.Here", "Nowhere"});
    QStringList names;
    for (const CanSignalData& row : rows.rows)
        names << row.name;
    // The rows keep the order of the file: TurbineSpeed comes first although the selection names
    // SolenoidCurrent before it.
    QCOMPARE(names, (QStringList{"TransmissionStatus.TurbineSpeed [rpm]", "SolenoidCurrent.CurrentA [A]",
                                 "SolenoidCurrent.CurrentB [A]"}));
    // Names that fit nothing come back in the order given, so a caller can report them.
    QCOMPARE(rows.unmatched, (QStringList{"Nothing.Here", "Nowhere"}));
    // The free signal of the fixture was not selected and is therefore not reported as skipped
    // either.
    QVERIFY(rows.skipped.isEmpty());
}

QTEST_GUILESS_MAIN(TestDbcSignals)
#include "tst_dbcsignals.moc"
