#include "signaldecoder.h"

#include <QtTest>

#include <random>

// Lets QVariant hold a BitOrder, as the "order" column of extractBits_data() needs.
Q_DECLARE_METATYPE(BitOrder)

namespace {

// Bytes not given in hex stay zero. The hex may not hold more bytes than the buffer, since the
// copy has no bound of its own.
PayloadBuffer bufferFromHex(const char* hex)
{
    PayloadBuffer buffer{};
    const QByteArray bytes = QByteArray::fromHex(hex);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return buffer;
}

// The frame's length is the number of bytes in hex, so a short string makes a short frame whose
// later bytes lie outside the payload.
CanFrames frame(int id, const char* hex, double timestamp = 0)
{
    CanFrames f;
    f.id = id;
    f.timestamp = timestamp;
    const QByteArray bytes = QByteArray::fromHex(hex);
    f.length = bytes.size();
    std::copy(bytes.begin(), bytes.end(), f.data.begin());
    return f;
}

// With multiplier 1 the decoded value equals the raw one as long as add is left alone. Frame id
// 0x100 matches the frames most tests build, and visible follows the show code, so code 0 gives a
// hidden signal.
CanSignalData definition(int show, int offset, int length)
{
    CanSignalData s;
    s.frameId = 0x100;
    s.show = show;
    s.offset = offset;
    s.length = length;
    s.multiplier = 1;
    s.visible = show != 0;
    return s;
}

// The bit-by-bit reading, one payload bit per raw bit.
std::uint64_t referenceBits(const PayloadBuffer& buffer, int offset, int length, BitOrder order)
{
    // Bit i of the result has weight 2^i. Little-endian fields start with the lowest bit, so i
    // counts up from offset; big-endian fields start with the highest, so i counts back from the
    // end. Positions within a byte run from the low bit in the first case and from the high bit in
    // the second. Big-endian offset 4, length 12 begins at position 15, which is bit 0 of byte 1.
    std::uint64_t raw = 0;
    for (int i = 0; i < length; ++i) {
        const int p = order == BitOrder::LittleEndian ? offset + i : offset + length - 1 - i;
        const int bit = order == BitOrder::LittleEndian ? p % 8 : 7 - p % 8;
        if (buffer[std::size_t(p / 8)] >> bit & 1)
            raw |= std::uint64_t(1) << i;
    }
    return raw;
}

using Point = std::pair<double, double>;

std::vector<Point> steps(const CanFrameList& frames, const CanSignalData& signal,
                         SignalStepsStatus* status = nullptr, std::size_t maximumPoints = 1000)
{
    std::vector<Point> points;
    const SignalStepsStatus result = signalSteps(frames, signal, maximumPoints,
                                                 [&](double x, double y) { points.emplace_back(x, y); });
    if (status)
        *status = result;
    return points;
}

// The staircase frame by frame through decodeSignal(), from the frames as
// they were before a list held them (bytes past the length included).
std::vector<Point> stepsOneByOne(const std::vector<CanFrames>& frames, const CanSignalData& signal,
                                 SignalStepsStatus& status, std::size_t maximumPoints)
{
    std::vector<Point> points;
    status = signalIsComputable(signal) ? SignalStepsStatus::Computed : SignalStepsStatus::NotComputed;
    if (status == SignalStepsStatus::NotComputed || !signal.visible)
        return points;
    for (const CanFrames& f : frames) {
        double value = 0;
        if (!decodeSignal(signal, f, value))
            continue;
        const double y = value * signal.multiplier + signal.add;
        if (maximumPoints - points.size() < (points.empty() ? 1u : 2u)) {
            status = SignalStepsStatus::Truncated;
            return points;
        }
        if (!points.empty())
            points.emplace_back(f.timestamp, points.back().second);
        points.emplace_back(f.timestamp, y);
    }
    return points;
}

} // namespace

class SignalDecoderTest : public QObject
{
    Q_OBJECT

private slots:
    void extractBits_data();
    void extractBits();
    void extractBitsMatchesBitByBitReading();
    void decodeReadsOnlyTheFramesBytes();
    void decodeCodes_data();
    void decodeCodes();
    void signExtensionAtEveryLength();
    void frameFilters_data();
    void frameFilters();
    void bitsBeyondShortFrameReadZero();
    void staircase();
    void boundsLeaveCurveAlone_data();
    void boundsLeaveCurveAlone();
    void pointLimit();
    void bufferWalkMatchesPointWalk_data();
    void bufferWalkMatchesPointWalk();
    void bufferWalkLeavesPointsAloneWhenNotComputed();
};

void SignalDecoderTest::extractBits_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<BitOrder>("order");
    QTest::addColumn<quint64>("expected");

    const auto le = BitOrder::LittleEndian;
    const auto be = BitOrder::BigEndian;
    QTest::newRow("le 16 bits") << QByteArray("3412") << 0 << 16 << le << quint64(0x1234);
    QTest::newRow("be 16 bits") << QByteArray("3412") << 0 << 16 << be << quint64(0x3412);
    QTest::newRow("le high nibble") << QByteArray("f0") << 4 << 4 << le << quint64(0xf);
    // Bytes 12 34 form 0x3412 in little-endian order; dropping four bits leaves 0x341, and the low
    // eight bits of that are 0x41.
    QTest::newRow("le across bytes") << QByteArray("1234") << 4 << 8 << le << quint64(0x41);
    QTest::newRow("be across bytes") << QByteArray("123456") << 4 << 12 << be << quint64(0x234);
    // Positions 3 to 12 of the 24 bits 0x123456: shifting right by 24 - 13 = 11 gives 0x246, which
    // already fits ten bits.
    QTest::newRow("be odd start") << QByteArray("123456") << 3 << 10 << be << quint64(0x246);
    QTest::newRow("le 64 bits") << QByteArray("0102030405060708") << 0 << 64 << le << quint64(0x0807060504030201);
    QTest::newRow("be 64 bits") << QByteArray("0102030405060708") << 0 << 64 << be << quint64(0x0102030405060708);
    // A 64-bit field that starts inside a byte touches nine bytes, so a single eight-byte load
    // cannot hold it.
    QTest::newRow("le 64 bits over nine bytes") << QByteArray("f0ffffffffffffff0f") << 4 << 64 << le << ~quint64(0);
    QTest::newRow("be 64 bits over nine bytes") << QByteArray("0123456789abcdef01") << 4 << 64 << be
                                                << quint64(0x123456789abcdef0);
    // 56 zero bytes and eight counted ones fill the 64-byte buffer exactly. Bit 448 is the start
    // of the counted part and bit 504 the start of the last byte, so these rows catch reads that
    // run past the end.
    const QByteArray tail = QByteArray(56 * 2, '0') + "0102030405060708";
    QTest::newRow("le last byte") << tail << 504 << 8 << le << quint64(0x08);
    QTest::newRow("be last bits") << tail << 508 << 4 << be << quint64(0x8);
    QTest::newRow("le last 64 bits") << tail << 448 << 64 << le << quint64(0x0807060504030201);
    QTest::newRow("le late short field") << tail << 497 << 7 << le << quint64(0x07 >> 1);
    // 500 + 16 = 516 exceeds the 512 payload bits. This and the following rows expect 0 for a
    // range that is not valid, even where the bits present are ones.
    QTest::newRow("beyond buffer") << tail << 500 << 16 << le << quint64(0);
    QTest::newRow("negative offset") << QByteArray("ff") << -1 << 4 << le << quint64(0);
    QTest::newRow("zero length") << QByteArray("ff") << 0 << 0 << le << quint64(0);
    QTest::newRow("65 bits") << QByteArray("ffffffffffffffffff") << 0 << 65 << be << quint64(0);
}

void SignalDecoderTest::extractBits()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(BitOrder, order);
    QFETCH(quint64, expected);
    // The :: is needed because the test slot of the same name hides the free function inside the
    // class.
    QCOMPARE(quint64(::extractBits(bufferFromHex(payload.constData()), offset, length, order)), expected);
}

// Covers every length from 1 to 64 at every offset where the field still fits, in both bit orders.
// A mismatch reports its order, offset and length with both values in hexadecimal.
void SignalDecoderTest::extractBitsMatchesBitByBitReading()
{
    std::mt19937 random(7);
    PayloadBuffer buffer;
    for (auto& byte : buffer)
        byte = std::uint8_t(random());
    for (const BitOrder order : {BitOrder::LittleEndian, BitOrder::BigEndian}) {
        for (int length = 1; length <= 64; ++length) {
            for (int offset = 0; offset + length <= kPayloadBits; ++offset) {
                const auto got = ::extractBits(buffer, offset, length, order);
                const auto want = referenceBits(buffer, offset, length, order);
                if (got != want)
                    QFAIL(qPrintable(QStringLiteral("order %1 offset %2 length %3: %4 instead of %5")
                                         .arg(int(order)).arg(offset).arg(length)
                                         .arg(got, 0, 16).arg(want, 0, 16)));
            }
        }
    }
}

void SignalDecoderTest::decodeReadsOnlyTheFramesBytes()
{
    std::mt19937 random(3);
    for (int round = 0; round < 200; ++round) {
        CanFrames f;
        f.id = 0x100;
        f.length = int(random() % 65);
        for (auto& byte : f.data)
            byte = std::uint8_t(random());
        // Holds just the frame's own bytes, while f.data is random to the end. A decoder that
        // looked past f.length would therefore differ from the reference.
        PayloadBuffer zeroFilled{};
        std::copy_n(f.data.begin(), f.length, zeroFilled.begin());
        // Steps of 9 hit both ends, 1 and 64. The offset step of 37 moves the start by 5 bits
        // within a byte, so the alignment keeps changing.
        for (int length = 1; length <= 64; length += 9) {
            for (int offset = int(random() % 8); offset + length <= kPayloadBits; offset += 37) {
                double le = 0;
                double be = 0;
                QVERIFY(decodeSignal(definition(1, offset, length), f, le));
                QVERIFY(decodeSignal(definition(2, offset, length), f, be));
                // Above 53 bits a double cannot hold every integer, but both sides convert the
                // same 64-bit number and so round alike.
                QCOMPARE(le, double(referenceBits(zeroFilled, offset, length, BitOrder::LittleEndian)));
                QCOMPARE(be, double(referenceBits(zeroFilled, offset, length, BitOrder::BigEndian)));
            }
        }
    }
}

void SignalDecoderTest::decodeCodes_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("show");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("expected");

    // The codes seen here: 1 and 2 are unsigned, 3 and 4 signed, little-endian first in each pair;
    // 5 and 6 read a 32-bit float. 0x1234 is 4660.
    QTest::newRow("1 unsigned le") << QByteArray("3412") << 1 << 0 << 16 << 4660.0;
    QTest::newRow("2 unsigned be") << QByteArray("3412") << 2 << 0 << 16 << double(0x3412);
    QTest::newRow("1 nibble") << QByteArray("f0") << 1 << 4 << 4 << 15.0;
    QTest::newRow("3 nibble") << QByteArray("f0") << 3 << 4 << 4 << -1.0;
    QTest::newRow("3 positive") << QByteArray("70") << 3 << 4 << 4 << 7.0;
    QTest::newRow("4 signed be") << QByteArray("fffe") << 4 << 0 << 16 << -2.0;
    QTest::newRow("4 signed be nibble") << QByteArray("80") << 4 << 0 << 4 << -8.0;
    // 2^64 - 1 has no exact double and rounds to 2^64, in the literal as in the conversion.
    QTest::newRow("1 64 bits") << QByteArray("ffffffffffffffff") << 1 << 0 << 64 << 18446744073709551615.0;
    QTest::newRow("3 64 bits") << QByteArray("feffffffffffffff") << 3 << 0 << 64 << -2.0;
    QTest::newRow("5 float") << QByteArray("0000c03f") << 5 << 0 << 32 << 1.5;
    // Code 6 takes its bytes in little-endian order like code 5: 00 00 c0 bf is 0xbfc00000, which
    // is -1.5.
    QTest::newRow("6 float") << QByteArray("000000000000c0bf") << 6 << 32 << 32 << -1.5;
    // A float code with a length other than 32, or an unknown code, gives the value 0 and still
    // counts as decoded.
    QTest::newRow("5 float 16 bits") << QByteArray("0000c03f") << 5 << 16 << 16 << 0.0;
    QTest::newRow("6 float 33 bits") << QByteArray("0000c03fff") << 6 << 0 << 33 << 0.0;
    QTest::newRow("7 other code") << QByteArray("ffff") << 7 << 0 << 16 << 0.0;
    QTest::newRow("-1 other code") << QByteArray("ffff") << -1 << 0 << 16 << 0.0;
    QTest::newRow("0 not drawn") << QByteArray("ffff") << 0 << 0 << 16 << 0.0;
}

void SignalDecoderTest::decodeCodes()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, show);
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(double, expected);
    // Starts at a number no row expects, so the rows expecting 0 prove that the value was written.
    double value = 99;
    // The row with code 0 must succeed too, although its definition is hidden: visibility does not
    // stop decodeSignal, it only keeps points out of the curve.
    QVERIFY(decodeSignal(definition(show, offset, length), frame(0x100, payload.constData()), value));
    QCOMPARE(value, expected);
}

void SignalDecoderTest::signExtensionAtEveryLength()
{
    for (int length = 1; length <= 64; ++length) {
        for (const int show : {3, 4}) {
            // The field sits off byte borders: from bit 3 (little-endian) or
            // position 5 (big-endian) on.
            const int offset = show == 3 ? 3 : 5;
            // The inverse of referenceBits(): places the bits of raw in the field and leaves the
            // rest zero. The frame length of 64 keeps the whole field inside the payload, even
            // when it ends at bit 69.
            const auto fill = [&](std::uint64_t raw) {
                PayloadBuffer buffer{};
                for (int i = 0; i < length; ++i) {
                    if (!(raw >> i & 1))
                        continue;
                    const int p = show == 3 ? offset + i : offset + length - 1 - i;
                    buffer[std::size_t(p / 8)] |= std::uint8_t(1 << (show == 3 ? p % 8 : 7 - p % 8));
                }
                CanFrames f;
                f.id = 0x100;
                f.length = 64;
                f.data = buffer;
                return f;
            };
            // The three patterns are the edges of two's complement. For length 4, top is 8 and all
            // is 15, so the expected values are -1 for 15, -8 for 8 and 7 for 7. At length 1 top
            // and all coincide, and the field can hold just -1 and 0.
            const std::uint64_t top = std::uint64_t(1) << (length - 1);
            const std::uint64_t all = length == 64 ? ~std::uint64_t(0) : (top << 1) - 1;
            const CanSignalData signal = definition(show, offset, length);
            double value = 0;
            QVERIFY(decodeSignal(signal, fill(all), value));
            QCOMPARE(value, -1.0);
            QVERIFY(decodeSignal(signal, fill(top), value));
            QCOMPARE(value, -double(top));
            QVERIFY(decodeSignal(signal, fill(top - 1), value));
            QCOMPARE(value, double(top - 1));
        }
    }
}

void SignalDecoderTest::frameFilters_data()
{
    QTest::addColumn<int>("show");
    QTest::addColumn<int>("frameId");
    QTest::addColumn<int>("frameLength");
    QTest::addColumn<int>("muxOffset");
    QTest::addColumn<int>("muxLength");
    QTest::addColumn<qint64>("muxValue");
    QTest::addColumn<bool>("used");

    // The frame: id 0x100, payload 05 ff ff ff ff ff ff ff (8 bytes).
    QTest::newRow("matching id") << 1 << 0x100 << -1 << 0 << 0 << qint64(0) << true;
    QTest::newRow("other id") << 1 << 0x101 << -1 << 0 << 0 << qint64(0) << false;
    QTest::newRow("frame length 8") << 1 << 0x100 << 8 << 0 << 0 << qint64(0) << true;
    QTest::newRow("frame length 4") << 1 << 0x100 << 4 << 0 << 0 << qint64(0) << false;
    // A multiplexer length of 0 turns the filter off, so the value 9 is not compared.
    QTest::newRow("mux length 0 ignores value") << 1 << 0x100 << -1 << 0 << 0 << qint64(9) << true;
    QTest::newRow("mux le match") << 1 << 0x100 << -1 << 0 << 4 << qint64(5) << true;
    QTest::newRow("mux le mismatch") << 1 << 0x100 << -1 << 0 << 4 << qint64(4) << false;
    QTest::newRow("mux be match") << 2 << 0x100 << -1 << 0 << 8 << qint64(5) << true;
    // Big-endian position 4 is the low nibble of the first byte, 5; little-endian bit 4 would be
    // the high nibble, 0.
    QTest::newRow("mux be nibble") << 2 << 0x100 << -1 << 4 << 4 << qint64(5) << true;
    QTest::newRow("mux 64 bits compared whole") << 3 << 0x100 << -1 << 8 << 56 << qint64(0x00ffffffffffffff) << true;
    // The 56-bit field is not sign-extended, even for the signed code 3. It reads
    // 0x00ffffffffffffff, while -1 stands for 64 ones.
    QTest::newRow("mux value taken as unsigned") << 3 << 0x100 << -1 << 8 << 56 << qint64(-1) << false;
    // Bits 8 to 71 reach one byte past the eight-byte frame. That byte reads 0, so the field is
    // not all ones.
    QTest::newRow("mux all ones 64 bits") << 1 << 0x100 << -1 << 8 << 64 << qint64(-1) << false;
    QTest::newRow("mux float code reads 0") << 5 << 0x100 << -1 << 0 << 8 << qint64(0) << true;
    QTest::newRow("mux float code other value") << 5 << 0x100 << -1 << 0 << 8 << qint64(5) << false;
    // An invalid multiplexer range rejects the frame. Reading it as 0 and comparing would wrongly
    // accept it here, since the wanted value is 0.
    QTest::newRow("mux beyond payload") << 1 << 0x100 << -1 << 500 << 16 << qint64(0) << false;
    QTest::newRow("mux negative offset") << 1 << 0x100 << -1 << -4 << 4 << qint64(0) << false;
    QTest::newRow("mux 65 bits") << 1 << 0x100 << -1 << 0 << 65 << qint64(0) << false;
    QTest::newRow("mux negative length") << 1 << 0x100 << -1 << 0 << -1 << qint64(0) << false;
}

void SignalDecoderTest::frameFilters()
{
    QFETCH(int, show);
    QFETCH(int, frameId);
    QFETCH(int, frameLength);
    QFETCH(int, muxOffset);
    QFETCH(int, muxLength);
    QFETCH(qint64, muxValue);
    QFETCH(bool, used);
    // The signal's own field, bits 8 to 15, is valid in all rows, so the result depends on the
    // filters alone.
    CanSignalData signal = definition(show, 8, 8);
    signal.frameId = frameId;
    signal.frameLength = frameLength;
    signal.muxOffset = muxOffset;
    signal.muxLength = muxLength;
    signal.muxValue = muxValue;
    double value = 0;
    QCOMPARE(decodeSignal(signal, frame(0x100, "05ffffffffffffff"), value), used);
}

void SignalDecoderTest::bitsBeyondShortFrameReadZero()
{
    // Stale bytes past the frame's length must not show through.
    CanFrames f = frame(0x100, "34");
    f.data[1] = 0x12;
    f.data[63] = 0xff;
    double value = 0;
    // Just the first byte, 0x34, belongs to the frame. The missing second byte is the high one in
    // little-endian order, giving 0x34, and the low one in big-endian order, giving 0x3400.
    QVERIFY(decodeSignal(definition(1, 0, 16), f, value));
    QCOMPARE(value, double(0x34));
    QVERIFY(decodeSignal(definition(2, 0, 16), f, value));
    QCOMPARE(value, double(0x3400));
    QVERIFY(decodeSignal(definition(1, 504, 8), f, value));
    QCOMPARE(value, 0.0);

    // The multiplexer field too.
    CanSignalData muxed = definition(1, 0, 8);
    muxed.muxOffset = 8;
    muxed.muxLength = 8;
    muxed.muxValue = 0;
    // The field covers the stale 0x12, which must read as 0 and so match muxValue 0.
    QVERIFY(decodeSignal(muxed, f, value));

    // Out-of-range lengths, which the readers do not produce, read safely.
    f.length = -3;
    // A negative length acts like an empty frame. A length of 1000 acts like the full 64 bytes, so
    // the 0xff in the last byte is read as 255.
    QVERIFY(decodeSignal(definition(1, 0, 16), f, value));
    QCOMPARE(value, 0.0);
    f.length = 1000;
    QVERIFY(decodeSignal(definition(1, 504, 8), f, value));
    QCOMPARE(value, 255.0);
}

void SignalDecoderTest::staircase()
{
    const CanFrameList frames{frame(0x100, "01", 0.1), frame(0x200, "09", 0.15), frame(0x100, "05", 0.2),
                              frame(0x100, "05", 0.3)};
    CanSignalData signal = definition(1, 0, 8);
    const std::vector<Point> expected{{0.1, 1}, {0.2, 1}, {0.2, 5}, {0.3, 5}, {0.3, 5}};
    QCOMPARE(steps(frames, signal), expected);

    signal.multiplier = 0.5;
    signal.add = -1;
    const std::vector<Point> scaled{{0.1, -0.5}, {0.2, -0.5}, {0.2, 1.5}, {0.3, 1.5}, {0.3, 1.5}};
    QCOMPARE(steps(frames, signal), scaled);

    // A fresh row with multiplier 0 draws a flat line at add.
    signal.multiplier = 0;
    signal.add = 0;
    QCOMPARE(steps(frames, signal).back(), Point(0.3, 0));

    // Not visible: computed, no points.
    signal.visible = false;
    SignalStepsStatus status{};
    QVERIFY(steps(frames, signal, &status).empty());
    QCOMPARE(status, SignalStepsStatus::Computed);
}

void SignalDecoderTest::boundsLeaveCurveAlone_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("computed");

    // 496 + 16 = 512 just fits. The frame holds a single byte, so the limit is the largest
    // payload, not the length of the frame at hand.
    QTest::newRow("last 16 bits") << 496 << 16 << true;
    QTest::newRow("516 > 512") << 500 << 16 << false;
    QTest::newRow("length 0") << 0 << 0 << false;
    QTest::newRow("negative offset") << -1 << 8 << false;
    QTest::newRow("64 bits") << 0 << 64 << true;
    QTest::newRow("65 bits") << 0 << 65 << false;
    // The sum of offset and length does not fit an int, so the range check must not depend on
    // adding them as ints.
    QTest::newRow("offset overflow") << 0x7fffffff << 8 << false;
}

void SignalDecoderTest::boundsLeaveCurveAlone()
{
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(bool, computed);
    const CanFrameList frames{frame(0x100, "01", 0.1)};
    SignalStepsStatus status{};
    const std::vector<Point> points = steps(frames, definition(1, offset, length), &status);
    QCOMPARE(status, computed ? SignalStepsStatus::Computed : SignalStepsStatus::NotComputed);
    QCOMPARE(points.size(), computed ? std::size_t(1) : std::size_t(0));
}

void SignalDecoderTest::pointLimit()
{
    CanFrameList frames;
    for (int i = 0; i < 10; ++i)
        frames.push_back(frame(0x100, "01", i));
    SignalStepsStatus status{};
    // Stops before a frame whose two points would not both fit.
    QCOMPARE(steps(frames, definition(1, 0, 8), &status, 4).size(), std::size_t(3));
    QCOMPARE(status, SignalStepsStatus::Truncated);
    QCOMPARE(steps(frames, definition(1, 0, 8), &status, 19).size(), std::size_t(19));
    QCOMPARE(status, SignalStepsStatus::Computed);
    QCOMPARE(steps(frames, definition(1, 0, 8), &status, 0).size(), std::size_t(0));
    QCOMPARE(status, SignalStepsStatus::Truncated);
}

void SignalDecoderTest::bufferWalkMatchesPointWalk_data()
{
    QTest::addColumn<int>("show");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("frameLength");
    QTest::addColumn<int>("muxOffset");
    QTest::addColumn<int>("muxLength");
    QTest::addColumn<qint64>("muxValue");

    QTest::newRow("unsigned le") << 1 << 12 << 16 << -1 << 0 << 0 << qint64(0);
    QTest::newRow("unsigned be") << 2 << 3 << 21 << -1 << 0 << 0 << qint64(0);
    QTest::newRow("signed le") << 3 << 60 << 12 << -1 << 0 << 0 << qint64(0);
    QTest::newRow("signed be 64 bits") << 4 << 5 << 64 << -1 << 0 << 0 << qint64(0);
    QTest::newRow("unsigned 64 bits") << 1 << 0 << 64 << -1 << 0 << 0 << qint64(0);
    QTest::newRow("float") << 5 << 32 << 32 << -1 << 0 << 0 << qint64(0);
    QTest::newRow("float wrong length") << 6 << 0 << 16 << -1 << 0 << 0 << qint64(0);
    QTest::newRow("other code") << 9 << 0 << 8 << -1 << 0 << 0 << qint64(0);
    QTest::newRow("frame length 8") << 1 << 0 << 8 << 8 << 0 << 0 << qint64(0);
    QTest::newRow("mux le") << 1 << 8 << 8 << -1 << 0 << 2 << qint64(1);
    QTest::newRow("mux be") << 4 << 8 << 8 << -1 << 4 << 2 << qint64(3);
    QTest::newRow("mux float zero") << 5 << 0 << 32 << -1 << 0 << 8 << qint64(0);
    QTest::newRow("mux float other") << 5 << 0 << 32 << -1 << 0 << 8 << qint64(1);
    QTest::newRow("mux out of range") << 1 << 0 << 8 << -1 << 510 << 8 << qint64(0);
    QTest::newRow("end of long frames") << 2 << 480 << 32 << -1 << 0 << 0 << qint64(0);
    QTest::newRow("le 64 bits spilling into byte 8") << 1 << 7 << 64 << -1 << 0 << 0 << qint64(0);
    QTest::newRow("be from byte 7 into byte 8") << 2 << 60 << 8 << -1 << 0 << 0 << qint64(0);
    QTest::newRow("le from byte 9 on") << 1 << 72 << 16 << -1 << 0 << 0 << qint64(0);
}

void SignalDecoderTest::bufferWalkMatchesPointWalk()
{
    QFETCH(int, show);
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(int, frameLength);
    QFETCH(int, muxOffset);
    QFETCH(int, muxLength);
    QFETCH(qint64, muxValue);

    // Mixed ids, lengths (classic and FD, some shorter than the signal),
    // stale bytes past the length, times not in order.
    std::mt19937_64 random(11);
    std::vector<CanFrames> frames(3000);
    for (CanFrames& f : frames) {
        f.id = random() % 3 ? 0x100 : 0x101;
        f.length = int(random() % 4 ? random() % 9 : random() % 65);
        for (auto& byte : f.data)
            byte = std::uint8_t(random());
        f.timestamp = double(random() % 100000) / 1000.0;
    }
    CanFrameList held;
    for (const CanFrames& f : frames)
        held.push_back(f);
    CanSignalData signal = definition(show, offset, length);
    signal.visible = true;
    signal.multiplier = 0.25;
    signal.add = -3;
    signal.frameLength = frameLength;
    signal.muxOffset = muxOffset;
    signal.muxLength = muxLength;
    signal.muxValue = muxValue;

    struct GraphPoint
    {
        double key;
        double value;
    };
    const auto asPairs = [](const std::vector<GraphPoint>& points) {
        std::vector<Point> pairs;
        for (const GraphPoint& p : points)
            pairs.emplace_back(p.key, p.value);
        return pairs;
    };
    // Equal as bits, so that NaN from the float code compares too.
    const auto same = [](const std::vector<Point>& a, const std::vector<Point>& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0);
    };
    for (const std::size_t limit : {std::size_t(100000), std::size_t(0), std::size_t(1), std::size_t(2),
                                    std::size_t(3), std::size_t(601), std::size_t(1200)}) {
        SignalStepsStatus expectedStatus{};
        const std::vector<Point> expected = stepsOneByOne(frames, signal, expectedStatus, limit);
        SignalStepsStatus status{};
        QVERIFY2(same(steps(held, signal, &status, limit), expected), qPrintable(QStringLiteral("limit %1").arg(limit)));
        QCOMPARE(status, expectedStatus);
        // A fresh buffer, and one holding more old points than the new curve.
        std::vector<GraphPoint> fresh;
        std::vector<GraphPoint> reused(7000, GraphPoint{1, 2});
        QCOMPARE(signalStepsInto(held, signal, limit, fresh), expectedStatus);
        QCOMPARE(signalStepsInto(held, signal, limit, reused), expectedStatus);
        QVERIFY2(same(asPairs(fresh), expected), qPrintable(QStringLiteral("limit %1").arg(limit)));
        QVERIFY2(same(asPairs(reused), expected), qPrintable(QStringLiteral("limit %1").arg(limit)));
    }
}

void SignalDecoderTest::bufferWalkLeavesPointsAloneWhenNotComputed()
{
    const CanFrameList frames{frame(0x100, "01", 0.1)};
    struct GraphPoint
    {
        double key;
        double value;
    };
    std::vector<GraphPoint> points(3, GraphPoint{1, 2});
    QCOMPARE(signalStepsInto(frames, definition(1, 500, 16), 100, points), SignalStepsStatus::NotComputed);
    QCOMPARE(points.size(), std::size_t(3));
    CanSignalData hidden = definition(1, 0, 8);
    hidden.visible = false;
    QCOMPARE(signalStepsInto(frames, hidden, 100, points), SignalStepsStatus::Computed);
    QVERIFY(points.empty());
}

// Runs the tests without creating an application object, as nothing here needs an event loop. The
// .moc include below is required because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(SignalDecoderTest)
#include "tst_signaldecoder.moc"
