/*
 * Tests how a plot chooses what to show: the spans that fit several curves, the padding around
 * them, the view that follows live data, and the way back through earlier views. The fitting
 * functions combine curves of very different height and start time, and spanIs compares their
 * results with a tolerance. The history test depends on the order of its calls, as each step back
 * changes the history.
 */
#include "fitranges.h"
#include "viewhistory.h"

#include <QTest>

namespace {

bool spanIs(const std::optional<ValueSpan>& span, double lower, double upper)
{
    // qFuzzyCompare is relative and of no use near 0, so both sides are moved up by a million.
    // That makes it an absolute tolerance of about 1e-6 for the values used here. An absent span
    // never matches.
    return span && qFuzzyCompare(span->lower + 1e6, lower + 1e6) && qFuzzyCompare(span->upper + 1e6, upper + 1e6);
}

} // namespace

class FitRangesTest : public QObject
{
    Q_OBJECT

private slots:
    void fitsOverCurves();
    void visibleValues_data();
    void visibleValues();
    void padding_data();
    void padding();
    void followingLive_data();
    void followingLive();
    void historyGoesBackInOrder();
};

void FitRangesTest::fitsOverCurves()
{
    // Engine speed far above a pressure curve, starting later.
    const VectorSeries speed({2, 3, 4}, {2700, 2650, 2900});
    const VectorSeries pressure({0, 1, 5}, {10, 30, 20});
    const VectorSeries empty;
    QVERIFY(spanIs(combinedTimeSpan({&speed, &pressure, &empty}), 0, 5));
    // An empty curve adds nothing: were it counted as 0, the lower end would be 0 and not 10.
    QVERIFY(spanIs(combinedValues({&speed, &pressure, &empty}), 10, 2900));
    QVERIFY(!combinedTimeSpan({&empty}));
    QVERIFY(!combinedValues({}));
}

void FitRangesTest::visibleValues_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::newRow("only the pressure inside") << 0.0 << 1.5 << 10.0 << 30.0;
    // Pressure is 30 at 1 and is held from there; speed gives 2700 at 2 and 2650 at 3.
    QTest::newRow("both inside") << 1.0 << 3.0 << 30.0 << 2700.0;
    // No pressure sample in (1, 5): it holds 30 there.
    QTest::newRow("pressure held") << 3.5 << 4.5 << 30.0 << 2900.0;
    QTest::newRow("all") << -10.0 << 10.0 << 10.0 << 2900.0;
}

void FitRangesTest::visibleValues()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, lower);
    QFETCH(double, upper);
    const VectorSeries speed({2, 3, 4}, {2700, 2650, 2900});
    const VectorSeries pressure({0, 1, 5}, {10, 30, 20});
    QVERIFY(spanIs(combinedValuesBetween({&speed, &pressure}, from, to), lower, upper));
}

void FitRangesTest::padding_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("paddedLower");
    QTest::addColumn<double>("paddedUpper");
    QTest::newRow("five percent") << 0.0 << 100.0 << -5.0 << 105.0;
    // Five percent of no height is nothing, so a flat span grows by 1 on both sides instead.
    QTest::newRow("flat line") << 7.0 << 7.0 << 6.0 << 8.0;
}

void FitRangesTest::padding()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, paddedLower);
    QFETCH(double, paddedUpper);
    QVERIFY(spanIs(paddedSpan({lower, upper}, 0.05), paddedLower, paddedUpper));
}

void FitRangesTest::followingLive_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("newest");
    QTest::addColumn<double>("followedLower");
    QTest::addColumn<double>("followedUpper");
    QTest::newRow("run shorter than the view") << 0.0 << 60.0 << 12.0 << 0.0 << 60.0;
    // Once the newest time passes the right edge it becomes that edge, and 75.5 - 60 = 15.5 is the
    // left one.
    QTest::newRow("run longer: scrolls, keeps width") << 0.0 << 60.0 << 75.5 << 15.5 << 75.5;
    QTest::newRow("zoomed view") << 100.0 << 110.0 << 250.0 << 240.0 << 250.0;
}

void FitRangesTest::followingLive()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, newest);
    QFETCH(double, followedLower);
    QFETCH(double, followedUpper);
    QVERIFY(spanIs(followedSpan({lower, upper}, newest), followedLower, followedUpper));
}

void FitRangesTest::historyGoesBackInOrder()
{
    ViewHistory history(3);
    QVERIFY(!history.back());
    // Neighbours differ in one span only, so a comparison that ignored either span would take a
    // real step for a repeat and drop it.
    const PlotView views[] = {{{0, 60}, {0, 1024}}, {{10, 20}, {0, 1024}}, {{10, 20}, {0, 50}}, {{12, 14}, {0, 50}}};
    for (const PlotView& view : views) {
        history.push(view);
        history.push(view); // the same view twice is one step back
    }
    QCOMPARE(int(history.size()), 3); // the oldest went
    // back() takes the view out as it returns it, so these calls must stay in this order. views[0]
    // was pushed out by the fourth view.
    QVERIFY(*history.back() == views[3]);
    QVERIFY(*history.back() == views[2]);
    QVERIFY(*history.back() == views[1]);
    QVERIFY(history.isEmpty());
}

QTEST_APPLESS_MAIN(FitRangesTest)
#include "tst_fitranges.moc"
