// The plot store against a plain reference that keeps every row.
#include "channelview.h"
#include "channelwaveforms.h"
#include "plotstore.h"

#include <QRandomGenerator>

#include <sys/resource.h>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace {

// One row as it is fed: a time in seconds and one value per channel, the index being the channel.
// A row may be shorter than others; channels past its end have no sample at that time, which is
// different from a zero.
struct Row
{
    double x;
    std::vector<qint32> values;
};

// Every row in time order, equal times in order of arrival.
struct Reference
{
    std::vector<Row> rows;

    void add(const Row& row) { rows.push_back(row); }
    // Sorts a copy, so the rows keep their order of arrival for later calls. The stable sort
    // compares times only, which leaves rows of equal time as they came, the order the store is
    // held to. A NaN time must not get in here, as comparing with it gives the sort no valid
    // order.
    std::vector<Row> sorted() const
    {
        std::vector<Row> out = rows;
        std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) { return a.x < b.x; });
        return out;
    }
};

// Puts the same rows into both sides; the reference takes a row only once the store has accepted
// it. A failing QVERIFY returns from this helper alone, so the calling test is marked as failed
// but runs on with fewer rows.
void feed(PlotStore& store, Reference& reference, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        QVERIFY(store.addRow(row.x, row.values.data(), int(row.values.size())));
        reference.add(row);
    }
}

// Random uses the whole qint32 range, Device the values of ChannelWaveforms, and Noisy those with
// -50 to 50 added. Tables carry the kind as an int, and the tests cast it back.
enum class Wave { Random, Device, Noisy };

// Rows 1 ms apart from `first` ms on; the device's waveforms or random values.
std::vector<Row> makeRows(Wave wave, int count, int width, int firstMs = 0, quint32 seed = 1)
{
    QRandomGenerator random(seed);
    std::vector<Row> rows;
    rows.reserve(std::size_t(count));
    const ChannelWaveforms::VirtualInputs inputs{};
    for (int i = 0; i < count; ++i) {
        // The time is computed in float and widened afterwards, so 1 ms is not exactly 0.001 here.
        // Times to be compared for equality are therefore best taken from the rows, not written as
        // literals.
        Row row{double(float(firstMs + i) / 1000.0f), {}};
        for (int ch = 0; ch < width; ++ch) {
            qint32 v = 0;
            if (wave == Wave::Random)
                v = qint32(random.generate());
            else if (wave == Wave::Device)
                v = ChannelWaveforms::channelValue(ch, quint32(firstMs + i), inputs);
            else
                v = ChannelWaveforms::channelValue(ch, quint32(firstMs + i), inputs) + random.bounded(-50, 51);
            row.values.push_back(v);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Demands that the store return all samples of a channel unfolded, with the very time and value
// that were fed. The expected rows must already be sorted, since the two lists are compared
// position by position. Rows too short for the channel are left out, not expected as 0.
void compareExact(const PlotStore& store, const std::vector<Row>& expected, int channel)
{
    std::vector<StoredSample> got = store.samples(channel, -1e300, 1e300);
    std::vector<const Row*> having;
    for (const Row& row : expected) {
        if (channel < int(row.values.size()))
            having.push_back(&row);
    }
    QCOMPARE(got.size(), having.size());
    QCOMPARE(store.pointCount(channel), qint64(having.size()));
    for (std::size_t i = 0; i < got.size(); ++i) {
        // For an exact sample min holds the value itself. Times are compared without tolerance, as
        // the store must not round them.
        if (!got[i].exact || got[i].x != having[i]->x || got[i].min != having[i]->values[std::size_t(channel)])
            QFAIL(qPrintable(QStringLiteral("channel %1 sample %2: got %3 at %4, expected %5 at %6")
                                 .arg(channel).arg(i).arg(got[i].min).arg(got[i].x)
                                 .arg(having[i]->values[std::size_t(channel)]).arg(having[i]->x)));
    }
}

// Min and max of the reference over rows with lo <= x < hi.
bool referenceSpan(const std::vector<Row>& rows, int channel, double lo, double hi, bool includeHi, qint32& min,
                   qint32& max)
{
    // Looks at all rows, whatever their order. When no row fits, the result is false and min and
    // max keep what the caller put in. includeHi chooses between [lo, hi), used for view columns
    // so that a row on a border counts once, and [lo, hi], used for ranges.
    bool found = false;
    for (const Row& row : rows) {
        if (row.x < lo || row.x > hi || (!includeHi && row.x == hi) || channel >= int(row.values.size()))
            continue;
        const qint32 v = row.values[std::size_t(channel)];
        min = found ? std::min(min, v) : v;
        max = found ? std::max(max, v) : v;
        found = true;
    }
    return found;
}

} // namespace

// Each test builds its own store, so none depends on what another left behind. Rows that arrive
// out of time order may wait until a query or flush() merges them. The moment of a query is
// therefore part of what is tested, and moving one can change which path a test takes.
class PlotStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void everySampleExactAtFullResolution_data();
    void everySampleExactAtFullResolution();
    void viewColumnsHoldTheReferenceMinMax_data();
    void viewColumnsHoldTheReferenceMinMax();
    void queriesForNavigation();
    void outOfOrderRowsMergeInTimeOrder_data();
    void outOfOrderRowsMergeInTimeOrder();
    void foldingKeepsEnvelopeAndNewestExact_data();
    void foldingKeepsEnvelopeAndNewestExact();
    void olderRowsWidenAFoldedEnvelope();
    void rowsOfDifferentWidths();
    void randomOperationsMatchTheReference_data();
    void randomOperationsMatchTheReference();
    void bytesPerPointAt128Channels();
    void alternatingWidthsCostWhatTheyHold();
    void mergeBeforeEveryExactChunkAfterAFoldedOne();
    void statisticsMatchTheReference_data();
    void statisticsMatchTheReference();
    void keptViewFollowsTheStore_data();
    void keptViewFollowsTheStore();
    void runningOutOfMemoryDropsRowsAndSaysSo();
};

void PlotStoreTest::everySampleExactAtFullResolution_data()
{
    QTest::addColumn<int>("wave");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::newRow("one row") << int(Wave::Device) << 1 << 3;
    QTest::newRow("random, one block less one") << int(Wave::Random) << PlotStore::kBlockRows - 1 << 2;
    QTest::newRow("random, one chunk exactly") << int(Wave::Random) << PlotStore::kChunkRows << 4;
    QTest::newRow("random, chunks and a part") << int(Wave::Random) << 3 * PlotStore::kChunkRows + 17 << 5;
    QTest::newRow("device, 128 channels") << int(Wave::Device) << 2 * PlotStore::kChunkRows + 1 << 128;
}

// Checks the stored data twice: through samples() over all time, then through view() over a window
// so narrow that no column has to summarise.
void PlotStoreTest::everySampleExactAtFullResolution()
{
    QFETCH(int, wave);
    QFETCH(int, count);
    QFETCH(int, width);
    PlotStore store;
    Reference reference;
    feed(store, reference, makeRows(Wave(wave), count, width));
    const std::vector<Row> rows = reference.sorted();
    for (int channel : {0, width / 2, width - 1})
        compareExact(store, rows, channel);
    QCOMPARE(store.rowCount(), qint64(count));
    QCOMPARE(store.channelCount(), width);
    QCOMPARE(store.timeSpan()->first, rows.front().x);
    QCOMPARE(store.timeSpan()->last, rows.back().x);
    QVERIFY(!store.envelopesUntil());

    // Zoomed in so far that every column holds at most one sample: the view
    // is the samples themselves, plus one beyond each edge.
    const int first = count / 3;
    const int last = std::min(count - 1, first + 40);
    const double x0 = rows[std::size_t(first)].x;
    // A single row would give a range of no width, so half a millisecond is added, less than the
    // distance to a next row.
    const double x1 = last > first ? rows[std::size_t(last)].x : x0 + 0.0005;
    const std::vector<PlotPoint> shown = store.view(width - 1, x0, x1, 2000);
    // The point beyond an edge exists only where the run goes on: 41 + 1 + 1 = 43 points in the
    // middle of a run, but 1 for a single row.
    const int before = first > 0 ? 1 : 0;
    const int after = last + 1 < count ? 1 : 0;
    QCOMPARE(int(shown.size()), last - first + 1 + before + after);
    for (int i = first - before; i <= last + after; ++i) {
        const PlotPoint& p = shown[std::size_t(i - first + before)];
        QCOMPARE(p.x, rows[std::size_t(i)].x);
        QCOMPARE(p.y, double(rows[std::size_t(i)].values[std::size_t(width - 1)]));
    }
}

void PlotStoreTest::viewColumnsHoldTheReferenceMinMax_data()
{
    QTest::addColumn<int>("wave");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("x1");
    QTest::addColumn<int>("pixels");
    // 20 000 rows = 20 s; columns of a fraction of a block up to several chunks.
    QTest::newRow("random, whole run, 1500 columns") << int(Wave::Random) << 0.0 << 20.0 << 1500;
    QTest::newRow("random, whole run, 3 columns") << int(Wave::Random) << -1.0 << 21.0 << 3;
    QTest::newRow("noisy device, part, 777 columns") << int(Wave::Noisy) << 3.3 << 11.7 << 777;
    // Columns of 60 / 1200 = 0.05 s. Two thirds of them lie after the run and must stay empty.
    QTest::newRow("device, 60 s view of a 20 s run") << int(Wave::Device) << 0.0 << 60.0 << 1200;
    QTest::newRow("random, 2-3 rows a column") << int(Wave::Random) << 5.0 << 6.0 << 400;
}

// Walks over the pixel columns and collects the points that fall into each. Their lowest and
// highest y must be exactly the min and max of the rows in that column, and a column without rows
// must have no point. A spike can then not vanish at a coarse zoom, and nothing is shown that was
// not fed.
void PlotStoreTest::viewColumnsHoldTheReferenceMinMax()
{
    QFETCH(int, wave);
    QFETCH(double, x0);
    QFETCH(double, x1);
    QFETCH(int, pixels);
    const int width = 6;
    PlotStore store;
    Reference reference;
    feed(store, reference, makeRows(Wave(wave), 20000, width, 0, 7));
    const std::vector<Row> rows = reference.sorted();
    const double dx = (x1 - x0) / pixels;
    for (int channel = 0; channel < width; ++channel) {
        const std::vector<PlotPoint> shown = store.view(channel, x0, x1, pixels);
        // The walk below only moves forward, so points out of order would be counted in the wrong
        // column.
        QVERIFY(std::is_sorted(shown.begin(), shown.end(),
                               [](const PlotPoint& a, const PlotPoint& b) { return a.x < b.x; }));
        std::size_t next = 0;
        while (next < shown.size() && shown[next].x < x0)
            ++next;
        for (int i = 0; i < pixels; ++i) {
            const double lo = x0 + i * dx;
            // The right border uses the same formula as the next column's left one, so no row
            // falls between the two or into both. The last column takes x1 itself, since x0 +
            // pixels * dx may round to a slightly different number, and it alone includes its
            // right border.
            const double hi = i + 1 == pixels ? x1 : x0 + (i + 1) * dx;
            bool any = false;
            double gotMin = 0;
            double gotMax = 0;
            for (; next < shown.size() && (shown[next].x < hi || (i + 1 == pixels && shown[next].x == hi)); ++next) {
                gotMin = any ? std::min(gotMin, shown[next].y) : shown[next].y;
                gotMax = any ? std::max(gotMax, shown[next].y) : shown[next].y;
                any = true;
            }
            qint32 min = 0;
            qint32 max = 0;
            const bool expected = referenceSpan(rows, channel, lo, hi, i + 1 == pixels, min, max);
            QCOMPARE(any, expected);
            if (expected && (gotMin != min || gotMax != max))
                QFAIL(qPrintable(QStringLiteral("channel %1 column %2: shown %3..%4, reference %5..%6")
                                     .arg(channel).arg(i).arg(gotMin).arg(gotMax).arg(min).arg(max)));
        }
        // Only the one sample beyond the right edge is left.
        QVERIFY(shown.size() - next <= 1);
    }
}

void PlotStoreTest::queriesForNavigation()
{
    PlotStore store;
    Reference reference;
    feed(store, reference, makeRows(Wave::Random, 3 * PlotStore::kChunkRows + 5, 3, 1000, 3));
    const std::vector<Row> rows = reference.sorted();
    QVERIFY(!store.sampleAtOrBefore(0, 0.5));
    QVERIFY(!PlotStore().timeSpan());

    QRandomGenerator random(11);
    for (int k = 0; k < 200; ++k) {
        const double a = 0.9 + random.generateDouble() * 13.5;
        const double b = a + random.generateDouble() * (k % 2 ? 0.05 : 6);
        const int channel = k % 3;
        // the sample at or before a
        const auto before = std::upper_bound(rows.begin(), rows.end(), a,
                                             [](double x, const Row& row) { return x < row.x; });
        const auto sample = store.sampleAtOrBefore(channel, a);
        // upper_bound gives the first row later than a, so the one before it is the answer, and
        // begin() means that there is none.
        QCOMPARE(bool(sample), before != rows.begin());
        if (sample) {
            QVERIFY(sample->exact);
            QCOMPARE(sample->x, std::prev(before)->x);
            QCOMPARE(sample->value(), std::prev(before)->values[std::size_t(channel)]);
        }
        // min and max over [a, b]
        qint32 min = 0;
        qint32 max = 0;
        const bool any = referenceSpan(rows, channel, a, b, true, min, max);
        const auto span = store.valueSpan(channel, a, b);
        QCOMPARE(bool(span), any);
        if (span) {
            QCOMPARE(span->min, min);
            QCOMPARE(span->max, max);
        }
        // the samples in [a, b]
        std::size_t expected = 0;
        for (const Row& row : rows)
            expected += row.x >= a && row.x <= b;
        QCOMPARE(store.samples(channel, a, b).size(), expected);
    }
}

void PlotStoreTest::outOfOrderRowsMergeInTimeOrder_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("an older file after a live run") << QStringLiteral("older-after");
    QTest::newRow("a second import over the same range") << QStringLiteral("same-range");
    QTest::newRow("overlapping halves") << QStringLiteral("overlap");
    QTest::newRow("every row in reverse") << QStringLiteral("reverse");
    QTest::newRow("shuffled with duplicate times") << QStringLiteral("shuffle");
}

// Each pattern feeds rows older than ones already stored, then expects the result of a stable
// sort: by time, and by arrival where times are equal.
void PlotStoreTest::outOfOrderRowsMergeInTimeOrder()
{
    QFETCH(QString, pattern);
    const int n = 2 * PlotStore::kChunkRows + 300;
    PlotStore store;
    Reference reference;
    if (pattern == QLatin1String("older-after")) {
        feed(store, reference, makeRows(Wave::Random, n, 4, 100000, 1));
        feed(store, reference, makeRows(Wave::Random, n, 4, 0, 2));
    } else if (pattern == QLatin1String("same-range")) {
        feed(store, reference, makeRows(Wave::Random, n, 4, 0, 1));
        // Same times, other values: for each time two samples must come back, the first batch's
        // before the second's.
        feed(store, reference, makeRows(Wave::Random, n, 4, 0, 2));
    } else if (pattern == QLatin1String("overlap")) {
        feed(store, reference, makeRows(Wave::Random, n, 4, 0, 1));
        feed(store, reference, makeRows(Wave::Random, n, 4, n / 2, 2));
        (void)store.rowCount(); // merged once in between
        // Starts a third of the way in and so meets rows of both earlier batches, after these have
        // been merged.
        feed(store, reference, makeRows(Wave::Random, n, 4, n / 3, 3));
    } else if (pattern == QLatin1String("reverse")) {
        std::vector<Row> rows = makeRows(Wave::Random, n, 4, 0, 1);
        std::reverse(rows.begin(), rows.end());
        feed(store, reference, rows);
    } else {
        std::vector<Row> rows = makeRows(Wave::Random, n, 4, 0, 1);
        QRandomGenerator random(5);
        // Times are 0.00 to 1.99 in steps of 0.01, so all the rows share 200 times and the order
        // of arrival decides between them.
        for (Row& row : rows)
            row.x = double(random.bounded(200)) / 100.0; // many equal times
        feed(store, reference, rows);
    }
    const std::vector<Row> rows = reference.sorted();
    for (int channel = 0; channel < 4; ++channel)
        compareExact(store, rows, channel);
    QCOMPARE(store.timeSpan()->first, rows.front().x);
    QCOMPARE(store.timeSpan()->last, rows.back().x);
    // Appending in order still works after a merge.
    const Row last{rows.back().x + 1, {1, 2, 3, 4}};
    feed(store, reference, {last});
    compareExact(store, reference.sorted(), 3);
}

void PlotStoreTest::foldingKeepsEnvelopeAndNewestExact_data()
{
    QTest::addColumn<int>("wave");
    QTest::addColumn<int>("width");
    QTest::newRow("random, 3 channels") << int(Wave::Random) << 3;
    QTest::newRow("noisy device, 128 channels") << int(Wave::Noisy) << 128;
}

// Feeds about three times what the budget holds and checks both sides of the fold. Up to
// envelopesUntil() the store answers with one envelope per block, whose min and max must be exact;
// after it the samples must be untouched. The memory used must stay within the budget.
void PlotStoreTest::foldingKeepsEnvelopeAndNewestExact()
{
    QFETCH(int, wave);
    QFETCH(int, width);
    const int chunks = 12;
    // A row costs 8 bytes for the time and 4 per value: 20 bytes with 3 channels, 520 with 128.
    const qint64 chunkBytes = qint64(PlotStore::kChunkRows) * (8 + 4 * width);
    const qint64 budget = 4 * chunkBytes;
    PlotStore store(budget);
    Reference reference;
    feed(store, reference, makeRows(Wave(wave), chunks * PlotStore::kChunkRows + 100, width, 0, 9));
    const std::vector<Row> rows = reference.sorted();
    QVERIFY(store.bytesUsed() <= budget);
    QVERIFY(store.envelopesUntil());
    const double until = *store.envelopesUntil();
    // The run has 12 chunks and 100 rows, so the index in the next check is 11 * kChunkRows - 1,
    // the last row of the eleventh chunk. The fold has to end before it.
    QVERIFY(until > rows.front().x);
    // The newest chunk and more stay exact.
    QVERIFY(until < rows[rows.size() - std::size_t(PlotStore::kChunkRows) - 101].x);

    for (int channel : {0, width - 1}) {
        QCOMPARE(store.pointCount(channel), qint64(rows.size()));
        // Newer than the fold: every sample exact.
        std::vector<Row> newer;
        for (const Row& row : rows) {
            if (row.x > until)
                newer.push_back(row);
        }
        // samples() includes both ends of the range, so the start is the next double after the
        // fold's end; otherwise the last envelope would come back too.
        const std::vector<StoredSample> newest = store.samples(channel, std::nextafter(until, 1e300), 1e300);
        QCOMPARE(newest.size(), newer.size());
        for (std::size_t i = 0; i < newest.size(); ++i) {
            QVERIFY(newest[i].exact);
            QCOMPARE(newest[i].x, newer[i].x);
            QCOMPARE(newest[i].value(), newer[i].values[std::size_t(channel)]);
        }
        // Folded: each envelope is the reference's min and max over its rows,
        // and together they cover every folded row.
        const std::vector<StoredSample> folded = store.samples(channel, -1e300, until);
        QVERIFY(!folded.empty());
        qint64 covered = 0;
        for (const StoredSample& s : folded) {
            QVERIFY(!s.exact);
            qint32 min = 0;
            qint32 max = 0;
            // The reference is asked for exactly the span the envelope claims, so min and max that
            // are too wide fail as well as ones that are too narrow.
            QVERIFY(referenceSpan(rows, channel, s.x, s.xEnd, true, min, max));
            QCOMPARE(s.min, min);
            QCOMPARE(s.max, max);
            // Full blocks are expected in the folded part, so an envelope stands for kBlockRows
            // rows. The sum must match the rows up to the fold's end, which would show a missing
            // or doubled block.
            covered += PlotStore::kBlockRows;
        }
        QCOMPARE(covered, qint64(std::count_if(rows.begin(), rows.end(), [until](const Row& r) { return r.x <= until; })));
        // The whole-run span stays exact, and so does the overview's outline.
        qint32 min = 0;
        qint32 max = 0;
        referenceSpan(rows, channel, -1e300, 1e300, true, min, max);
        QCOMPARE(store.valueSpan(channel, -1e300, 1e300)->min, min);
        QCOMPARE(store.valueSpan(channel, -1e300, 1e300)->max, max);
        const std::vector<PlotPoint> shown = store.view(channel, rows.front().x, rows.back().x, 100);
        const auto [lo, hi] = std::minmax_element(shown.begin(), shown.end(),
                                                  [](const PlotPoint& a, const PlotPoint& b) { return a.y < b.y; });
        QCOMPARE(lo->y, double(min));
        QCOMPARE(hi->y, double(max));
        // Row 10 lies in the oldest, folded part: its own value can no longer be asked for, but
        // the envelope returned must enclose it.
        const auto before = store.sampleAtOrBefore(channel, rows[10].x);
        QVERIFY(before && !before->exact && before->min <= rows[10].values[std::size_t(channel)]
                && before->max >= rows[10].values[std::size_t(channel)]);
    }
}

void PlotStoreTest::olderRowsWidenAFoldedEnvelope()
{
    // 12 bytes a row with one channel, so the budget is two chunks for the six that are fed.
    PlotStore store(qint64(PlotStore::kChunkRows) * 12 * 2);
    Reference reference;
    feed(store, reference, makeRows(Wave::Device, 6 * PlotStore::kChunkRows, 1, 1000, 1));
    QVERIFY(store.envelopesUntil());
    const qint32 spike = std::numeric_limits<qint32>::max();
    const qint32 dip = std::numeric_limits<qint32>::min();
    // Row times start at 1 s, so 2.0 falls into the oldest, folded part, and the value has to
    // widen an envelope that is already there.
    QVERIFY(store.addRow(2.0, &spike, 1));
    QVERIFY(store.addRow(0.5, &dip, 1)); // before everything
    QCOMPARE(store.valueSpan(0, 1.9, 2.1)->max, spike);
    QCOMPARE(store.valueSpan(0, -1e300, 1e300)->min, dip);
    QVERIFY(!store.outOfMemory());
}

// Feeds rows of 32, 128 and 2 values: a channel has points only from rows wide enough to hold it.
// The channels compared lie on both sides of these widths.
void PlotStoreTest::rowsOfDifferentWidths()
{
    PlotStore store;
    Reference reference;
    feed(store, reference, makeRows(Wave::Random, 100, 32, 0, 1));
    feed(store, reference, makeRows(Wave::Random, 50, 128, 100, 2));
    feed(store, reference, makeRows(Wave::Random, 30, 2, 50, 3)); // out of order
    const qint32 none = 0;
    QVERIFY(store.addRow(99.0, &none, 0)); // no values: no point
    // A row without a usable time is accepted but leaves no point. It goes to the store alone,
    // because the reference could not sort it.
    QVERIFY(store.addRow(std::nan(""), &none, 1));
    const std::vector<Row> rows = reference.sorted();
    for (int channel : {0, 1, 2, 31, 32, 127})
        compareExact(store, rows, channel);
    QCOMPARE(store.pointCount(127), 50);
    // Channel 128 is one past the widest row; asking for it gives 0 or nothing, not an error.
    QCOMPARE(store.pointCount(128), 0);
    QCOMPARE(store.channelCount(), 128);
    QVERIFY(store.view(128, 0, 1, 100).empty());
    // channel 100 exists only from 0.1 s on; before that nothing is found
    QVERIFY(!store.sampleAtOrBefore(100, 0.099));
    // The rows of 128 values run from 100 to 149 ms and are the latest, so the last row of all is
    // the answer.
    QCOMPARE(store.sampleAtOrBefore(100, 1.0)->x, rows.back().x);
}

void PlotStoreTest::randomOperationsMatchTheReference_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// One generator drives all choices, so a seed fixes the whole sequence of batches and queries.
// Adding, removing or moving a draw changes what all the seeds test.
void PlotStoreTest::randomOperationsMatchTheReference()
{
    // Batches in and out of time order, of varying widths and lengths, with
    // queries in between that force merges at random moments.
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    PlotStore store;
    Reference reference;
    for (int batch = 0; batch < 40; ++batch) {
        // 1 to 6 values a row, so a query for channel 5 may rightly find nothing where the rows
        // are narrower.
        const int width = 1 + int(random.bounded(6));
        // Two draws: first short or long, then the length below 20 or 3000. It may be 0, and then
        // the batch adds nothing.
        const int count = int(random.bounded(random.bounded(2) ? 20 : 3000));
        const int firstMs = int(random.bounded(60000));
        std::vector<Row> rows = makeRows(Wave::Random, count, width, firstMs, random.generate());
        if (random.bounded(4) == 0)
            std::shuffle(rows.begin(), rows.end(), std::mt19937(random.generate()));
        feed(store, reference, rows);
        if (random.bounded(3) == 0) {
            const double a = random.generateDouble() * 60;
            const double b = a + random.generateDouble() * 10;
            const int channel = int(random.bounded(6));
            qint32 min = 0;
            qint32 max = 0;
            const bool any = referenceSpan(reference.sorted(), channel, a, b, true, min, max);
            const auto span = store.valueSpan(channel, a, b);
            QCOMPARE(bool(span), any);
            if (span) {
                QCOMPARE(span->min, min);
                QCOMPARE(span->max, max);
            }
        }
    }
    const std::vector<Row> rows = reference.sorted();
    for (int channel = 0; channel < 6; ++channel)
        compareExact(store, rows, channel);
}

// The plain cost is 4 bytes a value plus 8 / 128 = 0.0625 for the shared time. The limit of 5
// leaves under one byte a point for all that the store adds to that.
void PlotStoreTest::bytesPerPointAt128Channels()
{
    PlotStore store;
    const std::vector<Row> rows = makeRows(Wave::Device, 10 * PlotStore::kChunkRows, 128);
    for (const Row& row : rows)
        store.addRow(row.x, row.values.data(), 128);
    const double perPoint = double(store.bytesUsed()) / (double(rows.size()) * 128);
    QVERIFY2(perPoint <= 5.0, qPrintable(QString::number(perPoint)));
}

void PlotStoreTest::alternatingWidthsCostWhatTheyHold()
{
    // Answers of 128 and 127 values by turns: each opens a chunk.
    PlotStore store;
    const std::vector<Row> rows = makeRows(Wave::Random, 2000, 128);
    for (std::size_t i = 0; i < rows.size(); ++i)
        QVERIFY(store.addRow(rows[i].x, rows[i].values.data(), i % 2 ? 127 : 128));
    // 2000 rows of 128 values of 4 bytes are 1,024,000 bytes, so just under 12,288,000 are
    // allowed. Chunks that reserved their full length for a single row would need far more.
    const double held = double(rows.size()) * 128 * 4;
    QVERIFY2(double(store.bytesUsed()) < 12 * held, qPrintable(QString::number(store.bytesUsed())));
    QCOMPARE(store.pointCount(127), qint64(rows.size() / 2));
    QCOMPARE(store.sampleAtOrBefore(127, rows[2].x)->min, rows[2].values[127]);
}

void PlotStoreTest::mergeBeforeEveryExactChunkAfterAFoldedOne()
{
    // A short chunk of 6 channels folds, 7-channel chunks stay exact; then
    // 6-channel rows arrive between the two: the merge starts after the
    // folded chunk, which must take no rows.
    PlotStore store;
    Reference reference;
    feed(store, reference, makeRows(Wave::Random, 4000, 6, 0, 1));
    feed(store, reference, makeRows(Wave::Random, 3 * PlotStore::kChunkRows, 7, 5000, 2));
    store.setBudgetBytes(store.bytesUsed() - 1000); // folds the first chunk only
    QVERIFY(store.envelopesUntil() && *store.envelopesUntil() < 4.1);
    // The first rows end at 3.999 s and the wide ones begin at 5 s; these 300 lie between them,
    // from 4.2 to 4.5 s.
    feed(store, reference, makeRows(Wave::Random, 300, 6, 4200, 3));
    store.flush();
    const std::vector<Row> rows = reference.sorted();
    // Read again after the flush, as the new rows count against the budget too and may have moved
    // the end of the fold.
    const double exactFrom = *store.envelopesUntil();
    for (int channel : {0, 5, 6}) {
        for (const StoredSample& s : store.samples(channel, -1, 1e9)) {
            qint32 min = 0, max = 0;
            if (s.exact) {
                QVERIFY(s.x > exactFrom);
                QVERIFY(referenceSpan(rows, channel, s.x, s.x, true, min, max));
                // Several rows may share a time, so the exact value is checked against the min and
                // max at that one time.
                QVERIFY(min <= s.min && s.min <= max);
            } else if (referenceSpan(rows, channel, s.x, s.xEnd, true, min, max)) {
                // An envelope may be wider than the rows in its span but must not cut one off.
                QVERIFY(s.min <= min && max <= s.max);
            }
        }
    }
}

void PlotStoreTest::statisticsMatchTheReference_data()
{
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("x1");
    const qint64 plenty = qint64(1) << 40;
    // Three chunks at 8 + 4 * 8 = 40 bytes a row, for the ten chunks that are fed.
    const qint64 folding = 3 * PlotStore::kChunkRows * (8 + 4 * 8);
    QTest::newRow("exact, inside a chunk") << plenty << 1.0005 << 2.3;
    QTest::newRow("exact, over chunks") << plenty << 0.5 << 30.0;
    QTest::newRow("exact, all") << plenty << -1.0 << 100.0;
    QTest::newRow("folded, block edges") << folding << 0.064 << 8.192 - 0.001;
    QTest::newRow("folded, all") << folding << -1.0 << 100.0;
    QTest::newRow("folded into exact") << folding << 3.0 << 38.0;
}

// Compares the store's count, sum, min and max with a loop over the reference rows. A folded block
// can only be counted whole, and rows that arrive after the fold must still enter its count and
// sum.
void PlotStoreTest::statisticsMatchTheReference()
{
    QFETCH(qint64, budget);
    QFETCH(double, x0);
    QFETCH(double, x1);
    PlotStore store(budget);
    Reference reference;
    std::vector<Row> rows = makeRows(Wave::Random, 10 * PlotStore::kChunkRows, 8, 0, 7);
    rows[3000].values[2] = std::numeric_limits<qint32>::max(); // a spike in what will fold
    feed(store, reference, rows);
    // Older rows afterwards: into the envelopes where folded.
    feed(store, reference, makeRows(Wave::Random, 500, 8, 20, 8));
    const std::vector<Row> sorted = reference.sorted();
    const std::optional<double> foldedUntil = store.envelopesUntil();
    for (int channel : {0, 2, 7}) {
        // The reference over the rows the store's figures cover: whole
        // blocks where folded, so the range is widened to their edges.
        double lo = x0;
        double hi = x1;
        for (const StoredSample& s : store.samples(channel, x0, x1)) {
            lo = std::min(lo, s.x);
            hi = std::max(hi, s.xEnd);
        }
        qint64 count = 0;
        // 64 bits, since two large values already overflow a qint32.
        qint64 sum = 0;
        qint32 min = std::numeric_limits<qint32>::max();
        qint32 max = std::numeric_limits<qint32>::min();
        for (const Row& row : sorted) {
            if (row.x < lo || row.x > hi)
                continue;
            const qint32 v = row.values[std::size_t(channel)];
            ++count;
            sum += v;
            min = std::min(min, v);
            max = std::max(max, v);
        }
        const auto stats = store.statistics(channel, x0, x1);
        QVERIFY(stats);
        // The flag must be set as soon as one folded block takes part, even if the rest of the
        // range is exact.
        QCOMPARE(stats->envelope, foldedUntil && lo <= *foldedUntil);
        QCOMPARE(stats->count, count);
        QCOMPARE(stats->sum, sum);
        QCOMPARE(stats->min, min);
        QCOMPARE(stats->max, max);
        // The spike is row 3000, at 3.0 s. Ranges that stop before it skip this check.
        if (channel == 2 && x0 <= 3.0 && x1 >= 3.0)
            QCOMPARE(stats->max, std::numeric_limits<qint32>::max());
    }
    QVERIFY(!store.statistics(0, 200.0, 300.0));
}

void PlotStoreTest::keptViewFollowsTheStore_data()
{
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("x1");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("olderBatches");
    const qint64 plenty = qint64(1) << 40;
    QTest::newRow("range wider than the run") << 0.0 << 40.0 << 900 << plenty << false;
    QTest::newRow("range inside the run") << 3.0 << 9.0 << 700 << plenty << false;
    QTest::newRow("run starts after the range") << -20.0 << -1.0 << 500 << plenty << false;
    QTest::newRow("few rows a column") << 0.0 << 2.0 << 1500 << plenty << false;
    QTest::newRow("folding on the way") << 0.0 << 40.0 << 900 << qint64(6 * 4096 * 16) << false;
    QTest::newRow("older batches in between") << 0.0 << 40.0 << 900 << plenty << true;
}

// One ChannelView lives through all batches and is updated after each, while a fresh view of the
// same range is asked from the store. Both must agree point for point, whether rows came at the
// end, in between or not at all.
void PlotStoreTest::keptViewFollowsTheStore()
{
    QFETCH(double, x0);
    QFETCH(double, x1);
    QFETCH(int, pixels);
    QFETCH(qint64, budget);
    QFETCH(bool, olderBatches);
    PlotStore store(budget);
    ChannelView kept;
    QRandomGenerator random(4);
    int nextMs = 0;
    for (int batch = 0; batch < 30; ++batch) {
        const int count = int(random.bounded(batch % 3 ? 50 : 2500));
        // Batches 4, 9, 14 and so on start at half the time reached and leave nextMs alone, so the
        // next normal batch continues the run without a gap.
        const bool older = olderBatches && batch % 5 == 4;
        const std::vector<Row> rows = makeRows(Wave::Noisy, count, 2, older ? nextMs / 2 : nextMs, random.generate());
        for (const Row& row : rows)
            QVERIFY(store.addRow(row.x, row.values.data(), 2));
        if (!older)
            nextMs += count;
        for (int channel : {0, 1}) {
            kept.update(store, channel, x0, x1, pixels);
            bool summarised = false;
            const std::vector<PlotPoint> fresh = store.view(channel, x0, x1, pixels, &summarised);
            for (std::size_t i = 0; i < std::min(fresh.size(), kept.points().size()); ++i) {
                if (kept.points()[i].x != fresh[i].x || kept.points()[i].y != fresh[i].y)
                    QFAIL(qPrintable(QStringLiteral("batch %1 point %2 differs").arg(batch).arg(i)));
            }
            QCOMPARE(kept.points().size(), fresh.size());
            QCOMPARE(kept.summarised(), summarised);
            // one view per channel: the kept one follows channel 0 only
            if (channel == 0)
                break;
        }
        QVERIFY(!kept.update(store, 0, x0, x1, pixels)); // nothing new
    }
}

// Caps the address space of the process so that allocations really fail, then checks two stores:
// one that is being filled when memory ends, and one that has to merge an older row with none
// left. Both must report outOfMemory() and keep the rows they still hold readable.
void PlotStoreTest::runningOutOfMemoryDropsRowsAndSaysSo()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves address space of its own");
#else
    // Address space for the rows kept so far and a little more, then no more.
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_AS, &old) == 0);
    QFile status(QStringLiteral("/proc/self/statm"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    // The first number in statm is the size of the address space in pages, taken here as 4096
    // bytes each.
    const qint64 used = status.readAll().split(' ').value(0).toLongLong() * 4096;
    rlimit tight = old;
    // 64 MiB more than now. Only the soft limit is lowered, because a process may raise that one
    // again up to the hard limit.
    tight.rlim_cur = rlim_t(used + (qint64(64) << 20));
    PlotStore store(qint64(1) << 40); // no fold: the budget is never reached
    std::vector<qint32> values(128);
    qint64 added = 0;
    bool refused = false;
    // A QVERIFY that fails returns from the function at once. The destructor then still lifts the
    // limit, which holds for the whole process.
    struct Restore
    {
        rlimit limit;
        ~Restore() { setrlimit(RLIMIT_AS, &limit); }
    };
    {
        const Restore restore{old};
        QVERIFY(setrlimit(RLIMIT_AS, &tight) == 0);
        // Three chunks stored while memory lasts, and an older row waiting ...
        PlotStore merging(qint64(1) << 40);
        for (qint64 i = 0; i < 3 * PlotStore::kChunkRows; ++i)
            QVERIFY(merging.addRow(double(i), values.data(), 128));
        QVERIFY(merging.addRow(-1.0, values.data(), 128));
        std::vector<std::unique_ptr<char[]>> ballast;
        // The slots are reserved while there is memory, so the allocation that fails later is that
        // of a piece and not of the growing vector.
        ballast.reserve(100000);
        // Fills the other store until it refuses a row. The upper bound ends the loop if that
        // never happens, and QVERIFY(refused) then fails.
        for (qint64 i = 0; i < 100000000 && !refused; ++i) {
            for (int k = 0; k < 128; ++k)
                values[std::size_t(k)] = qint32(i * 3 + k);
            if (store.addRow(double(i), values.data(), 128))
                ++added;
            else
                refused = true;
        }
        // ... to be merged when no memory is left at all: the merge fails,
        // and the stored rows stay but for at most one chunk.
        try {
            // Small pieces also use up gaps that larger allocations left. 100,000 of 16 KiB are
            // about 1.5 GiB, far above the 64 MiB, so new throws before the slots run out.
            while (ballast.size() < ballast.capacity())
                ballast.emplace_back(new char[16384]);
        } catch (const std::bad_alloc&) {
        }
        // The order matters: rowCount() sets off the merge while memory is full, and only then is
        // the ballast freed, so that the checks can allocate their results.
        const qint64 kept = merging.rowCount();
        ballast.clear();
        QVERIFY(merging.outOfMemory());
        QCOMPARE(merging.pointCount(127), kept);
        QVERIFY(kept >= qint64(2 * PlotStore::kChunkRows));
        const std::vector<StoredSample> samples = merging.samples(127, -1e300, 1e300);
        QCOMPARE(qint64(samples.size()), kept);
        QVERIFY(std::is_sorted(samples.begin(), samples.end(),
                               [](const StoredSample& a, const StoredSample& b) { return a.x < b.x; }));
    }
    QVERIFY(refused);
    QVERIFY(store.outOfMemory());
    QVERIFY(added > PlotStore::kChunkRows);
    // What was kept is intact, and adding works again once memory is back.
    QCOMPARE(store.pointCount(127), added);
    const auto last = store.sampleAtOrBefore(127, 1e300);
    // Rows were numbered from 0 without a gap, so the last one kept has the number added - 1, and
    // its channel 127 holds three times that plus 127.
    QCOMPARE(last->x, double(added - 1));
    QCOMPARE(last->value(), qint32((added - 1) * 3 + 127));
    QVERIFY(store.addRow(double(added), values.data(), 128));
#endif
}

QTEST_GUILESS_MAIN(PlotStoreTest)
#include "tst_plotstore.moc"
