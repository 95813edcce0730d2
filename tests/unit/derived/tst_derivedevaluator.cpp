/*
 * Checks the values derived expressions such as y=a-b give. A definition is parsed against the
 * known channel and signal names, and an evaluator then steps through the samples in order,
 * keeping what functions like rate or mean need from one step to the next. Series with times of
 * their own go through evaluateAligned, which must agree with stepping by hand. The last test
 * covers the pair of words a value is stored as.
 */
#include "derivedseries.h"
#include "derivedvalue.h"

#include <QtTest>

#include <cmath>
#include <limits>

using Values = QVector<double>;

namespace {

// NaN stands for "no value", both in the inputs and in the results.
const double kNone = std::numeric_limits<double>::quiet_NaN();

// The order matters: a has index 0 and b index 1, which the tests rely on when they fill the
// inputs.
DerivedNames twoChannels()
{
    DerivedNames names;
    names.channels = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    names.signalRows = QStringList{QStringLiteral("s")};
    return names;
}

// NaN is not equal to itself, so missing values are compared first. The tolerance is relative for
// large values and 1e-12 for those below 1.
bool sameValues(const Values& actual, const Values& expected)
{
    if (actual.size() != expected.size())
        return false;
    for (int i = 0; i < actual.size(); ++i) {
        if (std::isnan(expected[i]) != std::isnan(actual[i]))
            return false;
        if (!std::isnan(expected[i]) && std::fabs(actual[i] - expected[i]) > 1e-12 * std::max(1.0, std::fabs(expected[i])))
            return false;
    }
    return true;
}

// Seventeen digits tell any two doubles apart, so a failure shows even the smallest difference.
QByteArray listText(const Values& values)
{
    QByteArray text;
    for (double v : values)
        text += (std::isnan(v) ? QByteArray("none") : QByteArray::number(v, 'g', 17)) + ' ';
    return text;
}

} // namespace

class TestDerivedEvaluator : public QObject
{
    Q_OBJECT

private slots:
    void functions_data();
    void functions();
    void mixedTimesTakeTheSampleAtOrBefore();
    void liveStepsEqualWholeSeries();
    void storedWordsKeepValueAndOrder();
};

// Each row: steps at `times` with channel a and b values (NaN = none), and
// the values worked out by hand.
void TestDerivedEvaluator::functions_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<Values>("times");
    QTest::addColumn<Values>("a");
    QTest::addColumn<Values>("b");
    QTest::addColumn<Values>("expected");

    // The share of a step a lowpass has covered after one time constant, about 0.632.
    const double e1 = 1 - std::exp(-1.0);
    QTest::newRow("difference") << "y=a-b" << Values{0, 1, 2} << Values{10, 20, 30} << Values{3, 5, 7}
                                << Values{7, 15, 23};
    QTest::newRow("missing input") << "y=a-b" << Values{0, 1} << Values{10, 20} << Values{kNone, 5}
                                   << Values{kNone, 15};
    // A rate needs an earlier sample, so the first step has no value. Then come 10 / 0.5 and 20 /
    // 1, both 20.
    QTest::newRow("rate") << "y=rate(a)" << Values{0, 0.5, 1.5} << Values{0, 10, 30} << Values{0, 0, 0}
                          << Values{kNone, 20, 20};
    // No time passes at the third step, so it has no value, but its 12 replaces the 10: the last
    // rate is (16 - 12) / 1 = 4.
    QTest::newRow("rate at a repeated time takes the newer sample")
        << "y=rate(a)" << Values{0, 1, 1, 2} << Values{0, 10, 12, 16} << Values{0, 0, 0, 0}
        << Values{kNone, 10, kNone, 4};
    // The sample at 0.5 starts afresh, so the next rate is (8 - 4) / 1 = 4.
    QTest::newRow("rate restarts when time goes back")
        << "y=rate(a)" << Values{0, 1, 0.5, 1.5} << Values{0, 10, 4, 8} << Values{0, 0, 0, 0}
        << Values{kNone, 10, kNone, 4};
    // Division by zero gives no value at time 1. The rate at 3 then runs from 0 at time 0 to 4 at
    // time 3.
    QTest::newRow("rate across a gap spans it")
        << "y=rate(a/b)" << Values{0, 1, 3} << Values{0, 5, 8} << Values{1, 0, 2} << Values{kNone, kNone, 4.0 / 3};
    QTest::newRow("delta") << "y=delta(a)" << Values{0, 1, 2} << Values{5, 7, 4} << Values{0, 0, 0}
                           << Values{kNone, 2, -3};
    // The first sample sets the output to 0. The 10 at the same time changes nothing yet, since no
    // time has passed for the filter to move.
    QTest::newRow("lowpass step response") << "y=lowpass(a, 1)" << Values{0, 0, 1, 2} << Values{0, 10, 10, 10}
                                           << Values{0, 0, 0, 0}
                                           << Values{0, 0, 10 * e1, 10 * (1 - std::exp(-2.0))};
    // The time since the last value counts in full: 2 seconds at a time constant of 0.5 make the
    // exponent -4.
    QTest::newRow("lowpass holds through a gap")
        << "y=lowpass(a/b, 0.5)" << Values{0, 1, 2} << Values{0, 1, 10} << Values{1, 0, 1}
        << Values{0, kNone, 10 * (1 - std::exp(-4.0))};
    // Going back to time 0 makes the filter take the 5 as it is, and a steady input then keeps it
    // there.
    QTest::newRow("lowpass restarts when time goes back")
        << "y=lowpass(a, 1)" << Values{0, 1, 0, 1} << Values{0, 10, 5, 5} << Values{0, 0, 0, 0}
        << Values{0, 10 * e1, 5, 5};
    // A sample exactly as old as the window is out: at time 2 the mean is (2 + 3) / 2 = 2.5,
    // without the 1 from time 0.
    QTest::newRow("moving mean") << "y=mean(a, 2)" << Values{0, 1, 2, 3} << Values{1, 2, 3, 6} << Values{0, 0, 0, 0}
                                 << Values{1, 1.5, 2.5, 4.5};
    QTest::newRow("moving mean after a long pause")
        << "y=mean(a, 1)" << Values{0, 0.5, 5} << Values{2, 4, 9} << Values{0, 0, 0} << Values{2, 3, 9};
    QTest::newRow("mean skips a gap") << "y=mean(a/b, 10)" << Values{0, 1, 2} << Values{2, 5, 4}
                                      << Values{1, 0, 1} << Values{2, kNone, 3};
    // The first piece is (0 + 2) / 2 * 1 = 1, the second 2 * 2 = 4, in sum 5.
    QTest::newRow("integral by trapezoids") << "y=integral(a)" << Values{0, 1, 3} << Values{0, 2, 2}
                                            << Values{0, 0, 0} << Values{0, 1, 5};
    // One trapezoid spans the gap, from 2 at time 0 to 2 at time 2, which gives 4.
    QTest::newRow("integral bridges a gap") << "y=integral(a/b)" << Values{0, 1, 2} << Values{2, 5, 4}
                                            << Values{1, 0, 2} << Values{0, kNone, 4};
    // The sum falls back to 0 when time does, and then grows by 3 * 1.
    QTest::newRow("integral restarts when time goes back")
        << "y=integral(a)" << Values{0, 2, 1, 2} << Values{1, 1, 3, 3} << Values{0, 0, 0, 0}
        << Values{0, 2, 0, 3};
    QTest::newRow("if and comparison") << "y=if(a>b, a, -1)" << Values{0, 1, 2} << Values{5, 2, 3}
                                       << Values{3, 3, 3} << Values{5, -1, -1};
    QTest::newRow("comparison with a missing input has no value")
        << "y=a>b" << Values{0} << Values{5} << Values{kNone} << Values{kNone};
    QTest::newRow("clamp") << "y=clamp(a, 0, 10)" << Values{0, 1, 2} << Values{-5, 5, 50} << Values{0, 0, 0}
                           << Values{0, 5, 10};
    // Both branches have to be stepped each time, whichever is chosen. The rate at time 3 is (10 -
    // 4) / 2 = 3 because it saw the sample at time 1, where delta was chosen. Otherwise it would
    // be 10 / 3.
    QTest::newRow("stateful functions in both branches keep their state")
        << "y=if(b, rate(a), delta(a))" << Values{0, 1, 3} << Values{0, 4, 10} << Values{0, 0, 1}
        << Values{kNone, 4, 3};
    // The integral runs 0, 2, 5, and its rate is therefore none, 2, 3.
    QTest::newRow("nested stateful functions")
        << "y=rate(integral(a))" << Values{0, 1, 2} << Values{2, 2, 4} << Values{0, 0, 0} << Values{kNone, 2, 3};
}

void TestDerivedEvaluator::functions()
{
    QFETCH(QString, definition);
    QFETCH(Values, times);
    QFETCH(Values, a);
    QFETCH(Values, b);
    QFETCH(Values, expected);
    const DerivedExpression expression = DerivedExpression::parse(definition, twoChannels());
    QVERIFY2(expression.isValid(), qPrintable(expression.error().text()));
    DerivedEvaluator evaluator(expression);
    Values actual;
    for (int i = 0; i < times.size(); ++i) {
        std::vector<double> slotValues;
        // The evaluator wants one value per input the expression uses, in the order of inputs().
        // With y=rate(a) there is just one, so the values are picked by index.
        for (const DerivedInput& in : expression.inputs())
            slotValues.push_back(in.index == 0 ? a[i] : b[i]);
        actual.append(evaluator.step(times[i], slotValues.data()));
    }
    QVERIFY2(sameValues(actual, expected), listText(actual) + "instead of " + listText(expected));
}

void TestDerivedEvaluator::mixedTimesTakeTheSampleAtOrBefore()
{
    const DerivedExpression expression = DerivedExpression::parse(QStringLiteral("y = a + s"), twoChannels());
    QVERIFY(expression.isValid());
    const VectorSeries channel({0, 2, 2, 4}, {1, 3, 5, 7});
    const VectorSeries signal({1, 3}, {10, 20});
    Values times, values;
    evaluateAligned(expression, {&channel, &signal}, [&](double t, double v) {
        times.append(t);
        values.append(v);
    });
    // Nothing before the signal's first sample; of two samples at 2 the later counts.
    QCOMPARE(times, (Values{1, 2, 3, 4}));
    // At 1 the channel still holds its sample from 0, so 1 + 10 = 11. At 2 it is 5 + 10, at 3 it
    // is 5 + 20, and at 4 it is 7 + 20. The two samples at 2 make a single step.
    QCOMPARE(values, (Values{11, 15, 25, 27}));
}

// A live run steps row by row as the samples come; a whole series read
// later steps through the same rows: both give the same values.
void TestDerivedEvaluator::liveStepsEqualWholeSeries()
{
    const DerivedExpression expression = DerivedExpression::parse(
        QStringLiteral("y = lowpass(rate(a), 0.05) + mean(b, 0.1) + integral(a - b) + if(a > b, delta(b), 0)"),
        twoChannels());
    QVERIFY(expression.isValid());
    std::vector<double> times, aValues, bValues;
    for (int i = 0; i < 500; ++i) {
        // Makes the steps uneven but still rising: the extra part falls back by at most 0.06 ms,
        // less than the 1 ms step.
        times.push_back(i * 0.001 + (i % 7) * 1e-5);
        aValues.push_back(std::sin(i * 0.05) * 1000);
        bValues.push_back(double((i * 37) % 101));
    }
    DerivedEvaluator live(expression);
    std::vector<double> liveValues;
    for (std::size_t i = 0; i < times.size(); ++i) {
        // Channel rows hold whole numbers, so the cast drops the fraction of a here.
        const qint32 row[] = {qint32(aValues[i]), qint32(bValues[i])};
        double slotValues[2];
        channelInputs(expression, row, 2, slotValues);
        const double v = live.step(times[i], slotValues);
        // Steps without a value are left out, because the two lists can only match if neither has
        // a NaN in it.
        if (!std::isnan(v))
            liveValues.push_back(v);
    }
    std::vector<double> aRounded, bRounded;
    for (std::size_t i = 0; i < times.size(); ++i) {
        // The same cast as in the live rows, or the two runs would start from different inputs.
        // The b values are whole already.
        aRounded.push_back(double(qint32(aValues[i])));
        bRounded.push_back(bValues[i]);
    }
    const VectorSeries aSeries(times, aRounded), bSeries(times, bRounded);
    std::vector<double> wholeValues;
    evaluateAligned(expression, {&aSeries, &bSeries}, [&](double, double v) { wholeValues.push_back(v); });
    // Only the first step has no value, as rate(a) has no earlier sample there.
    QCOMPARE(liveValues.size(), times.size() - 1);
    // Compared without tolerance: both ways must do the same arithmetic in the same order.
    QVERIFY(liveValues == wholeValues);
}

// The values rise from large negative to large positive, so each one can be checked against the
// one before it. Splitting a value into words and joining them again must give it back exactly.
void TestDerivedEvaluator::storedWordsKeepValueAndOrder()
{
    const double values[] = {-1e300, -2.5, -1e-300, 0, 1e-300, 0.1, 1, 2.37, 3000.5, 1e12, 1e300};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const DerivedWords w = derivedWords(values[i]);
        QCOMPARE(derivedFromWords(w.high, w.low), values[i]);
        // The high word alone must bracket the value, with edges no further apart than about a
        // millionth of it. The small constant in that check leaves room at zero.
        QVERIFY(derivedLowerEdge(w.high) <= values[i]);
        QVERIFY(derivedUpperEdge(w.high) >= values[i]);
        QVERIFY(std::fabs(derivedUpperEdge(w.high) - derivedLowerEdge(w.high)) <= std::fabs(values[i]) * 1e-6 + 1e-300);
        if (i > 0) {
            const DerivedWords before = derivedWords(values[i - 1]);
            // Comparing the high words first and the low words on a tie must order values as the
            // numbers themselves do.
            QVERIFY(before.high < w.high || (before.high == w.high && before.low < w.low));
        }
    }
    // Both zeros are equal as numbers, so they must get the same words, or the order of the words
    // would tell them apart.
    const DerivedWords minusZero = derivedWords(-0.0);
    const DerivedWords zero = derivedWords(0.0);
    QCOMPARE(minusZero.high, zero.high);
    QCOMPARE(minusZero.low, zero.low);
    QCOMPARE(derivedValueText(2.5), QByteArray("2.5"));
    QCOMPARE(derivedValueText(-300), QByteArray("-300"));
    QCOMPARE(derivedValueText(0.1 + 0.2), QByteArray("0.30000000000000004"));
}

QTEST_GUILESS_MAIN(TestDerivedEvaluator)
#include "tst_derivedevaluator.moc"
