// Cursor statistics and CSV over a plot store that folded, against the rows
// themselves: exact figures where exact, whole blocks where folded.
#include "cursorreadout.h"
#include "plotstore.h"
#include "rangecsv.h"
#include "storeseries.h"

#include <QBuffer>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 8 * PlotStore::kChunkRows;
constexpr int kSpikeRow = 3000;
constexpr qint32 kSpike = 5000;

// A ramp of 0..99 on two channels, one spike of +5000 on channel 1, rows
// 1 ms apart; the budget folds the oldest chunks.
std::shared_ptr<PlotStore> foldedStore()
{
    auto store = std::make_shared<PlotStore>(4 * PlotStore::kChunkRows * (8 + 4 * 2));
    for (int i = 0; i < kRows; ++i) {
        const qint32 values[2] = {i % 100, i == kSpikeRow ? kSpike : -(i % 100)};
        store->addRow(i / 1000.0, values, 2);
    }
    store->flush();
    return store;
}

qint32 valueOf(int channel, int row)
{
    return channel == 0 ? row % 100 : row == kSpikeRow ? kSpike : -(row % 100);
}

} // namespace

class StoreMeasuresTest : public QObject
{
    Q_OBJECT

private slots:
    void statisticsOverFoldedBlocks_data();
    void statisticsOverFoldedBlocks();
    void csvWritesOneLinePerFoldedBlock();
    void foldedCsvIsTheSameInAnySlices_data();
    void foldedCsvIsTheSameInAnySlices();
};

void StoreMeasuresTest::statisticsOverFoldedBlocks_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("firstRow"); // the rows the figures cover, ends included
    QTest::addColumn<int>("lastRow");
    QTest::addColumn<double>("timeA");
    QTest::addColumn<double>("timeB");
    QTest::addColumn<bool>("envelope");
    // Folded blocks count whole: 2.950..3.100 s reaches blocks 46..48.
    QTest::newRow("spike between the cursors") << 1 << 46 * 64 << 49 * 64 - 1 << 2.95 << 3.1 << true;
    QTest::newRow("ramp, folded") << 0 << 0 << 64 * 10 - 1 << 0.0 << 0.6 << true;
    QTest::newRow("exact part") << 0 << 30001 << 31000 << 30.0005 << 31.0 << false;
    QTest::newRow("folded into exact") << 1 << 64 * 20 << kRows - 1 << 1.28 << 40.0 << true;
}

void StoreMeasuresTest::statisticsOverFoldedBlocks()
{
    QFETCH(int, channel);
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);
    QFETCH(double, timeA);
    QFETCH(double, timeB);
    QFETCH(bool, envelope);
    const auto store = foldedStore();
    QVERIFY(store->envelopesUntil() && *store->envelopesUntil() > 4.0 && *store->envelopesUntil() < 30.0);
    const StoreSeries series(store, channel);
    double min = valueOf(channel, firstRow);
    double max = min;
    double sum = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        min = std::min<double>(min, valueOf(channel, row));
        max = std::max<double>(max, valueOf(channel, row));
        sum += valueOf(channel, row);
    }
    const CursorStats stats = cursorStats(series, timeA, timeB);
    QCOMPARE(int(stats.count), lastRow - firstRow + 1);
    QCOMPARE(stats.minimum, min);
    QCOMPARE(stats.maximum, max);
    QCOMPARE(stats.mean, sum / (lastRow - firstRow + 1));
    QCOMPARE(stats.envelope, envelope);
    // A cursor in a folded block has no value of its own, only the envelope.
    QCOMPARE(stats.sampleA->envelope, envelope);
    QCOMPARE(stats.atA.has_value(), !envelope);
    if (envelope)
        QVERIFY(readoutSample(stats.sampleA).endsWith(QStringLiteral("(envelope)")));
}

void StoreMeasuresTest::csvWritesOneLinePerFoldedBlock()
{
    const auto store = foldedStore();
    const StoreSeries ramp(store, 0);
    const StoreSeries spiky(store, 1);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(writeRangeCsv(buffer, {{QStringLiteral("a"), &ramp}, {QStringLiteral("b"), &spiky}}, 2.9, 30.0005));
    const QList<QByteArray> lines = buffer.data().split('\n');
    QCOMPARE(lines.front(), QByteArray("timestamp,until,a min,a max,b min,b max"));
    // Block 45 (2.880..2.943 s) holds 2.9 s, block 46 the spike.
    QCOMPARE(lines[1], QByteArray("2.880,2.943,0,99,-99,0"));
    QCOMPARE(lines[2], QByteArray("2.944,3.007,0,99,-99,5000"));
    const int foldedLines = int(std::count_if(lines.begin(), lines.end(), [](const QByteArray& line) {
        const QList<QByteArray> cells = line.split(',');
        return cells.size() == 6 && cells[0] != cells[1] && cells[0] != "timestamp";
    }));
    const int foldedBlocks = int(std::ceil((*store->envelopesUntil() - 2.88) * 1000 / 64.0));
    QCOMPARE(foldedLines, foldedBlocks);
    // The exact rows after the folded part: one line each, a sample's span its own time.
    QCOMPARE(lines[lines.size() - 2], QByteArray("30.000,30.000,0,0,0,0"));
}

void StoreMeasuresTest::foldedCsvIsTheSameInAnySlices_data()
{
    QTest::addColumn<int>("maxSpans");
    for (int spans : {1, 3, 64, 4096})
        QTest::newRow(qPrintable(QString::number(spans))) << spans;
}

// The export job copies a range a slice at a time: a slice that ends inside
// the folded part, or where it gives way to exact rows, changes no line.
void StoreMeasuresTest::foldedCsvIsTheSameInAnySlices()
{
    QFETCH(int, maxSpans);
    const auto store = foldedStore();
    const StoreSeries ramp(store, 0);
    const StoreSeries spiky(store, 1);
    const std::vector<CsvColumn> columns{{QStringLiteral("a"), &ramp}, {QStringLiteral("b"), &spiky}};
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    QVERIFY(writeRangeCsv(whole, columns, 2.9, 30.0005));

    RangeCsvSlicer slicer(columns, 2.9, 30.0005);
    const RangeCsvFormatter formatter(columns, slicer.spans());
    QByteArray sliced = formatter.header();
    while (!slicer.done())
        formatter.append(slicer.nextSlice(std::size_t(maxSpans)), sliced);
    QCOMPARE(sliced, whole.data());
}

QTEST_APPLESS_MAIN(StoreMeasuresTest)
#include "tst_storemeasures.moc"
