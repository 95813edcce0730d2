/*
 * Tests the figures and texts shown for two time cursors on a curve. The tables of cursor times
 * run on one series of five samples, and the test function of the same name calls the code once
 * per row. The text table works the other way round: its rows already hold the produced strings,
 * and the test only compares them. NaN stands for a gap in a curve and, in one table, for an
 * expected sample that does not exist.
 */
#include "cursorreadout.h"

#include <QTest>

#include <cmath>
#include <limits>

// Test tables store their cells by meta type, so the type is declared before addColumn and QFETCH
// use it.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// A pressure rise sampled every 0.1 s from t = 1.0: 10, 20, 40, 40, 80.
VectorSeries pressureRise()
{
    return VectorSeries({1.0, 1.1, 1.2, 1.3, 1.4}, {10, 20, 40, 40, 80});
}

const std::optional<double> none;

} // namespace

class CursorReadoutTest : public QObject
{
    Q_OBJECT

private slots:
    void statsBetweenCursors_data();
    void statsBetweenCursors();
    void gapsAreNotValues();
    void sampleAtOrBeforeAndNearest_data();
    void sampleAtOrBeforeAndNearest();
    void texts_data();
    void texts();
};

void CursorReadoutTest::statsBetweenCursors_data()
{
    QTest::addColumn<double>("timeA");
    QTest::addColumn<double>("timeB");
    QTest::addColumn<std::optional<double>>("atA");
    QTest::addColumn<std::optional<double>>("atB");
    QTest::addColumn<std::optional<double>>("difference");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("mean");

    using O = std::optional<double>;
    // Cursors between samples take the sample before: no interpolation.
    QTest::newRow("between samples") << 1.05 << 1.35 << O(10) << O(40) << O(30) << 3 << 20.0 << 40.0 << 100.0 / 3;
    QTest::newRow("on samples, ends included") << 1.1 << 1.4 << O(20) << O(80) << O(60) << 4 << 20.0 << 80.0 << 45.0;
    // The difference is B minus A, 20 - 80 = -60, while the samples between the cursors are the
    // same in either order.
    QTest::newRow("B before A") << 1.4 << 1.1 << O(80) << O(20) << O(-60) << 4 << 20.0 << 80.0 << 45.0;
    // With no sample at or before A there is no value and so no difference, yet 10 and 20 still
    // count in the range.
    QTest::newRow("A before the first sample") << 0.5 << 1.15 << none << O(20) << none << 2 << 10.0 << 20.0 << 15.0;
    // The last value is held after the end, so both cursors read 80 although no sample lies
    // between them.
    QTest::newRow("both after the last") << 2.0 << 3.0 << O(80) << O(80) << O(0) << 0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("same time") << 1.2 << 1.2 << O(40) << O(40) << O(0) << 1 << 40.0 << 40.0 << 40.0;
}

void CursorReadoutTest::statsBetweenCursors()
{
    QFETCH(double, timeA);
    QFETCH(double, timeB);
    QFETCH(std::optional<double>, atA);
    QFETCH(std::optional<double>, atB);
    QFETCH(std::optional<double>, difference);
    QFETCH(int, count);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, mean);

    const CursorStats stats = cursorStats(pressureRise(), timeA, timeB);
    QCOMPARE(stats.atA, atA);
    QCOMPARE(stats.atB, atB);
    QCOMPARE(stats.difference, difference);
    QCOMPARE(int(stats.count), count);
    // Without samples the three figures are not compared; the zeros in the table only fill the
    // columns.
    if (count > 0) {
        QCOMPARE(stats.minimum, minimum);
        QCOMPARE(stats.maximum, maximum);
        QCOMPARE(stats.mean, mean);
    }
}

void CursorReadoutTest::gapsAreNotValues()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const VectorSeries series({0, 1, 2, 3}, {5, nan, 7, 9});
    const CursorStats stats = cursorStats(series, 0, 3);
    // The NaN is left out of the count as well as the figures: (5 + 7 + 9) / 3 = 7.
    QCOMPARE(int(stats.count), 3);
    QCOMPARE(stats.minimum, 5.0);
    QCOMPARE(stats.maximum, 9.0);
    QCOMPARE(stats.mean, 7.0);
    // The sample before 1.5 is the gap at 1. It reads as a dash and does not fall back to the 5
    // before it.
    QCOMPARE(readoutValue(cursorStats(series, 1.5, 1.5).atA), QStringLiteral("–"));
}

void CursorReadoutTest::sampleAtOrBeforeAndNearest_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("beforeTime"); // NaN: none
    QTest::addColumn<double>("nearestTime");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("before all") << 0.0 << nan << 1.0;
    QTest::newRow("on the first") << 1.0 << 1.0 << 1.0;
    QTest::newRow("just after a sample") << 1.21 << 1.2 << 1.2;
    // 1.29 is 0.09 after 1.2 but 0.01 before 1.3, so the two lookups part here.
    QTest::newRow("nearer the next") << 1.29 << 1.2 << 1.3;
    QTest::newRow("after all") << 9.0 << 1.4 << 1.4;
}

void CursorReadoutTest::sampleAtOrBeforeAndNearest()
{
    QFETCH(double, t);
    QFETCH(double, beforeTime);
    QFETCH(double, nearestTime);
    const VectorSeries series = pressureRise();
    const auto before = sampleAtOrBefore(series, t);
    QCOMPARE(before.has_value(), !std::isnan(beforeTime));
    if (before)
        QCOMPARE(before->time, beforeTime);
    // A series with samples has a nearest one for any t, even before its start, so the result is
    // used directly.
    QCOMPARE(nearestSample(series, t)->time, nearestTime);
    QVERIFY(!sampleAtOrBefore(VectorSeries(), t));
    QVERIFY(!nearestSample(VectorSeries(), t));
}

void CursorReadoutTest::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole") << readoutValue(2700.0) << "2700";
    QTest::newRow("negative whole") << readoutValue(-60.0) << "-60";
    QTest::newRow("fraction") << readoutValue(100.0 / 3) << "33.3333";
    QTest::newRow("none") << readoutValue(none) << "–";
    QTest::newRow("times") << cursorTimesText(1.0, 3.5) << "t_A = 1.000 s   t_B = 3.500 s   Δt = 2.500 s";
    QTest::newRow("hover") << hoverText(QStringLiteral("Line pressure"), {4.2, 512}) << "Line pressure: 512 at 4.200 s";
    QTest::newRow("hover with value name") << hoverText(QStringLiteral("Gear"), {4.2, 3}, QStringLiteral("Drive"))
                                           << "Gear: 3 (Drive) at 4.200 s";
}

void CursorReadoutTest::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

QTEST_APPLESS_MAIN(CursorReadoutTest)
#include "tst_cursorreadout.moc"
