/*
 * Compares whole output lines, newline included, of two candump formatters. candumpLine takes
 * milliseconds as an int, pads ids with zeros to three or eight digits and has a form of its own
 * for FD frames. convertedCandumpLine takes seconds as a double, pads ids with spaces to three
 * places and writes a single # in each row tested. The rows lean on extremes of time, id and
 * length, where a change of integer type or buffer size would show.
 */
#include "candumpline.h"

#include <QtTest>

class CandumpLineTest : public QObject
{
    Q_OBJECT

private slots:
    void captureLine_data();
    void captureLine();
    void convertedLine_data();
    void convertedLine();
};

void CandumpLineTest::captureLine_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<int>("timeMs");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<bool>("brs");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("line");

    // 12345 ms becomes 12.345000: six decimals are written although the input has only three.
    QTest::newRow("classic") << 1 << 12345 << 0x7df << false << false << false << QByteArray::fromHex("0a1b2c3d")
                             << QByteArray("(12.345000) can1 7df#0a1b2c3d\n");
    QTest::newRow("extended") << 2 << 12350 << 0x18fef100 << true << false << false << QByteArray::fromHex("ff00")
                              << QByteArray("(12.350000) can2 18fef100#ff00\n");
    // An FD line has ## and one flag digit before the data, so ##1112233 reads as flag 1 and then
    // the bytes 11, 22, 33.
    QTest::newRow("FD with bit-rate switch") << 1 << 12351 << 0x123 << false << true << true
                                             << QByteArray::fromHex("112233445566778899aabbcc")
                                             << QByteArray("(12.351000) can1 123##1112233445566778899aabbcc\n");
    QTest::newRow("empty classic") << 1 << 0 << 0x7f << false << false << false << QByteArray()
                                   << QByteArray("(0.000000) can1 07f#\n");
    QTest::newRow("empty FD without switch") << 1 << 0 << 0x7f << false << true << false << QByteArray()
                                             << QByteArray("(0.000000) can1 07f##0\n");
    // A classic line has no flag digit, so the switch has nowhere to go and leaves no trace.
    QTest::newRow("brs ignored on classic") << 1 << 0 << 0x7 << false << false << true << QByteArray()
                                            << QByteArray("(0.000000) can1 007#\n");
    // The extended flag sets the width of eight, not the value: id 1 without it would be 001.
    QTest::newRow("extended padded") << 1 << 987 << 0x1 << true << false << false << QByteArray()
                                     << QByteArray("(0.987000) can1 00000001#\n");
    // Three digits is a minimum for standard ids; a longer one is written in full, not cut.
    QTest::newRow("wide standard id") << 1 << 1 << 0x1234 << false << false << false << QByteArray()
                                      << QByteArray("(0.001000) can1 1234#\n");
    // -5 / 1000 is 0 in integer arithmetic, so the minus sign has to be written separately from
    // the whole seconds.
    QTest::newRow("negative time") << 3 << -5 << 0x10 << false << false << false << QByteArray()
                                   << QByteArray("(-0.005000) can3 010#\n");
    // The positive counterpart, 2147483648, does not fit an int, so the sign cannot be removed by
    // negating the int itself.
    QTest::newRow("lowest time") << 0 << std::numeric_limits<int>::min() << 0 << false << false << false
                                 << QByteArray() << QByteArray("(-2147483.648000) can0 000#\n");
    // The bus number is written as it comes, even when negative.
    QTest::newRow("bus as delivered") << -1 << 1000 << 0 << false << false << false << QByteArray()
                                      << QByteArray("(1.000000) can-1 000#\n");
    // Longest FD payload: 64 bytes make 128 hex digits after the flag.
    QTest::newRow("64 bytes") << 1 << 0 << 0x123 << false << true << false << QByteArray(64, '\xab')
                              << QByteArray("(0.000000) can1 123##0") + QByteArray(64, '\xab').toHex() + "\n";
}

void CandumpLineTest::captureLine()
{
    QFETCH(int, bus);
    QFETCH(int, timeMs);
    QFETCH(int, id);
    QFETCH(bool, extended);
    QFETCH(bool, fd);
    QFETCH(bool, brs);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, line);
    QCOMPARE(candumpLine(bus, timeMs, id, extended, fd, brs, data.constData(), std::size_t(data.size())), line);
}

void CandumpLineTest::convertedLine_data()
{
    QTest::addColumn<double>("timestamp");
    QTest::addColumn<qint64>("bus");
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("line");

    // Of the three spaces before the 5, one separates the fields and two pad the id to three
    // places.
    QTest::newRow("id 5") << 12.345 << qint64(2) << 5 << QByteArray::fromHex("0102") << 2
                          << QByteArray("(12.345000) can2   5#0102\n");
    QTest::newRow("three digits") << 0.0 << qint64(1) << 0x7df << QByteArray() << 0
                                  << QByteArray("(0.000000) can1 7df#\n");
    QTest::newRow("wide id") << 1.5 << qint64(1) << 0x18fef100 << QByteArray::fromHex("ff") << 1
                             << QByteArray("(1.500000) can1 18fef100#ff\n");
    QTest::newRow("negative time") << -0.25 << qint64(1) << 0x10 << QByteArray() << 0
                                   << QByteArray("(-0.250000) can1  10#\n");
    // The seventh decimal is rounded away, leaving a whole second.
    QTest::newRow("rounded to six digits") << 1.0000004 << qint64(1) << 1 << QByteArray() << 0
                                           << QByteArray("(1.000000) can1   1#\n");
    // 21 digits before the point are more than a 64-bit integer can hold, so the seconds cannot be
    // formatted by way of one.
    QTest::newRow("huge time") << 1e20 << qint64(1) << 1 << QByteArray() << 0
                               << QByteArray("(100000000000000000000.000000) can1   1#\n");
    // The largest double has 309 digits before the point. The expected digits come from
    // QByteArray::number rather than being spelled out.
    QTest::newRow("largest double")
        << std::numeric_limits<double>::max() << qint64(1) << 1 << QByteArray() << 0
        << QByteArray("(") + QByteArray::number(std::numeric_limits<double>::max(), 'f', 0) + ".000000) can1   1#\n";
    // The id is given in decimal here and written in hex: 32 becomes 20, with one space of
    // padding.
    QTest::newRow("two-digit id") << 0.0 << qint64(1) << 32 << QByteArray() << 0 << QByteArray("(0.000000) can1  20#\n");
    // A negative length counts as no data, and the line still ends properly after the #.
    QTest::newRow("negative length") << 0.0 << qint64(7) << 1 << QByteArray() << -1
                                     << QByteArray("(0.000000) can7   1#\n");
}

void CandumpLineTest::convertedLine()
{
    QFETCH(double, timestamp);
    QFETCH(qint64, bus);
    QFETCH(int, id);
    QFETCH(QByteArray, data);
    QFETCH(int, length);
    QFETCH(QByteArray, line);
    QCOMPARE(convertedCandumpLine(timestamp, bus, id, reinterpret_cast<const unsigned char*>(data.constData()), length),
             line);
}

QTEST_APPLESS_MAIN(CandumpLineTest)
#include "tst_candumpline.moc"
