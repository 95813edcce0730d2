/*
 * Checks that appendShortest writes a double exactly as std::to_chars does, character by
 * character. One test takes chosen values at the edges of the notation, another takes 264000
 * scaled raw values from a seeded generator. NaN is checked apart, against a fixed text.
 */
#include "signalvaluetext.h"

#include <QtTest>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

// The text the standard library gives as the shortest round trip.
std::string standardShortest(double value)
{
    // The longest such text has 24 characters, as in -2.2250738585072014e-308, so there is always
    // room.
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string shortest(double value)
{
    char text[kMaxValueTextBytes];
    return std::string(text, appendShortest(text, value));
}

} // namespace

class TestSignalValueText : public QObject
{
    Q_OBJECT

private slots:
    void shortestMatchesTheStandardText_data();
    void shortestMatchesTheStandardText();
    void scaledValuesMatchTheStandardText();
    void nanHasNoSign();
};

// The shorter notation wins and a tie goes to fixed: 0.001 is as long as 1e-03 and stays, while
// 0.0001 is one character longer than 1e-04 and gives way.
void TestSignalValueText::shortestMatchesTheStandardText_data()
{
    QTest::addColumn<double>("value");
    // Where fixed and scientific text trade places, where the digits run out,
    // and values of no short decimal.
    QTest::newRow("integer") << 100.0;
    QTest::newRow("five zeros, fixed") << 100000.0;
    QTest::newRow("six zeros, scientific") << 1e6;
    QTest::newRow("trailing zeros among digits") << 1230000.0;
    QTest::newRow("thousandth, tie goes to fixed") << 0.001;
    QTest::newRow("ten thousandth, scientific") << 0.0001;
    QTest::newRow("leading zeros and digits") << 0.000123;
    QTest::newRow("negative fraction") << -39.875;
    QTest::newRow("eight decimals") << 0.12345678;
    QTest::newRow("nine decimals") << 0.123456789;
    QTest::newRow("fifteen digits") << 123456789012345.0;
    QTest::newRow("fifteen digits with decimals") << 1234567.89012345;
    QTest::newRow("sixteen digits") << 1234567890123456.0;
    QTest::newRow("just below 1e15") << 999999999999999.9;
    QTest::newRow("1e15") << 1e15;
    QTest::newRow("2^53") << 9007199254740992.0;
    // The sum is not the double nearest to 0.3, so its text needs seventeen digits:
    // 0.30000000000000004.
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2;
    QTest::newRow("a third") << 1.0 / 3;
    QTest::newRow("half way on the quarter filter") << 12.5;
    QTest::newRow("zero") << 0.0;
    // Zero keeps its sign in the text, unlike NaN.
    QTest::newRow("negative zero") << -0.0;
    QTest::newRow("tiny") << 1e-300;
    QTest::newRow("subnormal") << std::numeric_limits<double>::denorm_min();
    QTest::newRow("huge") << 1e300;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("negative infinity") << -std::numeric_limits<double>::infinity();
}

void TestSignalValueText::shortestMatchesTheStandardText()
{
    QFETCH(double, value);
    QCOMPARE(shortest(value), standardShortest(value));
}

// Raw values through the factors and offsets DBC files use, the lines decode
// prints most.
void TestSignalValueText::scaledValuesMatchTheStandardText()
{
    const double factors[] = {1, 0.1, 0.125, 0.01, 0.001, 0.05, 0.39215686275, 3.0517578125e-05, 1e-6, 10, 1000};
    const double offsets[] = {0, -40, -273.15, 0.5, -1000, 1e6};
    // The fixed seed gives the same values on each run, so a difference can be reproduced.
    std::mt19937_64 random(7);
    int differing = 0;
    for (const double factor : factors) {
        for (const double offset : offsets) {
            // Odd rounds take raw values from -32768 to 32767. Even rounds shift 64 random bits
            // right by 0 to 63, so that short numbers come up as often as long ones: a shift of 60
            // leaves 0 to 15.
            for (int i = 0; i < 4000; ++i) {
                // Small raw values and ones of up to 64 bits.
                const std::int64_t raw = i % 2 ? std::int64_t(random() % 65536) - 32768
                                               : std::int64_t(random() >> (random() % 64));
                const double value = double(raw) * factor + offset;
                // The counter goes up for each difference, but only the first five are printed.
                if (shortest(value) != standardShortest(value) && ++differing <= 5)
                    qWarning("%.17g: %s, not %s", value, shortest(value).c_str(), standardShortest(value).c_str());
            }
        }
    }
    QCOMPARE(differing, 0);
}

void TestSignalValueText::nanHasNoSign()
{
    // Compared with a fixed text because the standard one may carry a minus sign for a NaN whose
    // sign bit is set.
    QCOMPARE(shortest(std::nan("")), std::string("nan"));
    QCOMPARE(shortest(-std::nan("")), std::string("nan"));
}

QTEST_GUILESS_MAIN(TestSignalValueText)
#include "tst_signalvaluetext.moc"
