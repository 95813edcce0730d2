/*
 * Checks how series read a PlotStore whose oldest rows have been folded into envelopes. Both tests
 * write 60,000 rows, one per millisecond, into a small store and flush it, then walk the series by
 * index and ask the store whether each sample is exact. DerivedStoreSeries must return the value
 * for exact rows and the envelope's lower edge for folded ones; ExactChannelSeries must return NaN
 * for anything that is not exact.
 */
#include "derivedstoreseries.h"
#include "derivedvalue.h"
#include "plotstore.h"

#include <QtTest>

#include <cmath>

namespace {

constexpr int kRows = 60000;

// Stays between about 600 and 1460, so the relative tolerances below never shrink towards zero.
double valueOfRow(int row)
{
    return 1000.25 + std::sin(row * 0.01) * 400.0 + row * 1e-3;
}

// A derived channel's store small enough that its oldest rows fold.
std::shared_ptr<PlotStore> foldedDerivedStore()
{
    auto store = std::make_shared<PlotStore>(256 * 1024);
    for (int row = 0; row < kRows; ++row) {
        // One double is stored as two 32-bit values, the high word in channel 0 and the low word
        // in channel 1.
        const DerivedWords words = derivedWords(valueOfRow(row));
        const qint32 values[2] = {words.high, words.low};
        store->addRow(row * 0.001, values, 2);
    }
    store->flush();
    return store;
}

} // namespace

class TestDerivedStoreSeries : public QObject
{
    Q_OBJECT

private slots:
    void exactRowsGiveTheValueFoldedRowsAnEdge();
    void foldedChannelRowsAreNoInputs();
};

void TestDerivedStoreSeries::exactRowsGiveTheValueFoldedRowsAnEdge()
{
    const auto store = foldedDerivedStore();
    // If nothing had folded, the test would only see exact rows.
    QVERIFY(store->envelopesUntil().has_value());
    const DerivedStoreSeries series(store);
    int exact = 0;
    int folded = 0;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double x = series.timeAt(i);
        // Rows are 0.001 apart, so this recovers the row number; rounding is needed because the
        // product can land just below the whole number.
        const int row = int(std::lround(x * 1000));
        const auto sample = store->sampleAt(0, qint64(i));
        QVERIFY(sample.has_value());
        if (sample->exact) {
            ++exact;
            QCOMPARE(series.valueAt(i), valueOfRow(row));
        } else {
            ++folded;
            // The envelope's lower edge: at or below the block's values, within six digits.
            double lowest = valueOfRow(row);
            // A folded sample stands for a block of rows counted from this one; the second
            // condition cuts the last block off at the end of the data.
            for (int r = row; r < row + PlotStore::kBlockRows && r < kRows; ++r)
                lowest = std::min(lowest, valueOfRow(r));
            QVERIFY(series.valueAt(i) <= lowest);
            // The edge may lie lower than the true minimum, but by no more than a millionth: 0.001
            // at a value of 1000.
            QVERIFY(lowest - series.valueAt(i) <= lowest * 1e-6);
        }
    }
    QVERIFY(exact > 0);
    QVERIFY(folded > 0);

    // Over the whole run, folded and exact alike, the span holds every value.
    double lo = valueOfRow(0), hi = valueOfRow(0);
    for (int row = 0; row < kRows; ++row) {
        lo = std::min(lo, valueOfRow(row));
        hi = std::max(hi, valueOfRow(row));
    }
    // The last row is at 59.999, so a range up to 60 takes in all of them.
    const auto span = series.valuesBetween(0, kRows * 0.001);
    QVERIFY(span.has_value());
    QVERIFY(span->lower <= lo && lo - span->lower <= lo * 1e-6);
    QVERIFY(span->upper >= hi && span->upper - hi <= hi * 1e-6);
}

void TestDerivedStoreSeries::foldedChannelRowsAreNoInputs()
{
    auto store = std::make_shared<PlotStore>(256 * 1024);
    for (int row = 0; row < kRows; ++row) {
        // Even rows pass only the first value, so channel 1 exists in odd rows alone, 30,000 of
        // them.
        const qint32 values[2] = {row, -row};
        store->addRow(row * 0.001, values, row % 2 ? 2 : 1);
    }
    store->flush();
    QVERIFY(store->envelopesUntil().has_value());
    const ExactChannelSeries second(store, 1);
    int values = 0;
    for (std::size_t i = 0; i < second.size(); ++i) {
        const auto sample = store->sampleAt(1, qint64(i));
        const double v = second.valueAt(i);
        if (sample && sample->exact) {
            QCOMPARE(v, double(sample->value()));
            ++values;
        } else {
            QVERIFY(std::isnan(v)); // folded, or the row lacks the channel
        }
    }
    // The upper bound is strict: 30,000 values would mean that no folded row had been left out.
    QVERIFY(values > 0 && values < kRows / 2);
}

QTEST_GUILESS_MAIN(TestDerivedStoreSeries)
#include "tst_derivedstoreseries.moc"
