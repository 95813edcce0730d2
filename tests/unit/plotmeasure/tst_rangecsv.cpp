/*
 * Checks the CSV text for a time range of several series, written in one go by writeRangeCsv() or
 * piece by piece by RangeCsvSlicer and RangeCsvFormatter. The slicer cuts the range into slices,
 * and the formatter appends each one as lines below the header. Both ways are held to exact text
 * over a few small series that the tests share. Columns keep pointers to these series, which
 * therefore live at namespace scope.
 */
#include "rangecsv.h"

#include <QBuffer>
#include <QTest>

#include <limits>

namespace {

// A failed write gives a text that cannot be mistaken for CSV, which starts with "timestamp", so
// it shows up as a mismatch in the row concerned.
QByteArray csvOf(const std::vector<CsvColumn>& columns, double from, double to)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const bool ok = writeRangeCsv(buffer, columns, from, to);
    return ok ? buffer.data() : QByteArray("failed");
}

// Two channels of one run (same times) and one sampled half as often.
const VectorSeries engine({0.0, 0.1, 0.2, 0.3}, {800, 1200, 2700, 2650});
const VectorSeries pressure({0.0, 0.1, 0.2, 0.3}, {10, -5, 12, 13});
// Its times fall between those of the other series, so its samples get lines of their own.
const VectorSeries slow({0.05, 0.25}, {1.5, 2.25});
// Three samples of one time: a line each, never split between slices.
const VectorSeries repeated({0.1, 0.1, 0.1, 0.2}, {1, 2, 3, 4});

} // namespace

class RangeCsvTest : public QObject
{
    Q_OBJECT

private slots:
    void rangeOfColumns_data();
    void rangeOfColumns();
    void anySliceSizeGivesTheSameLines_data();
    void anySliceSizeGivesTheSameLines();
    void failedWriteIsReported();
};

void RangeCsvTest::rangeOfColumns_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("visible range, ends included")
        << csvOf({{QStringLiteral("Engine speed"), &engine}, {QStringLiteral("Line pressure"), &pressure}}, 0.1, 0.2)
        << QByteArray("timestamp,Engine speed,Line pressure\n0.100,1200,-5\n0.200,2700,12\n");
    QTest::newRow("different sample times leave cells empty")
        << csvOf({{QStringLiteral("a"), &engine}, {QStringLiteral("b"), &slow}}, 0.0, 0.1)
        << QByteArray("timestamp,a,b\n0.000,800,\n0.050,,1.5\n0.100,1200,\n");
    // Inner quotes are doubled and a label with a comma or quote is quoted whole. The last sample
    // of slow is at 0.25, so its cell at 0.300 stays empty.
    QTest::newRow("labels quoted as CSV needs")
        << csvOf({{QStringLiteral("p, bar"), &pressure}, {QStringLiteral("say \"hi\""), &slow}}, 0.3, 1.0)
        << QByteArray("timestamp,\"p, bar\",\"say \"\"hi\"\"\"\n0.300,13,\n");
    // An empty name leaves the bare number, as for -5. The quotes go around the finished cell,
    // number included, because the comma comes from the name.
    const auto gearNames = [](double value) {
        return value == 12 ? QStringLiteral("Drive") : value == 13 ? QStringLiteral("Park, held") : QString();
    };
    QTest::newRow("named values beside their number, quoted as CSV needs")
        << csvOf({{QStringLiteral("gear"), &pressure, gearNames}}, 0.1, 0.3)
        << QByteArray("timestamp,gear\n0.100,-5\n0.200,12 (Drive)\n0.300,\"13 (Park, held)\"\n");
    QTest::newRow("nothing in range: header only")
        << csvOf({{QStringLiteral("a"), &engine}}, 5, 6) << QByteArray("timestamp,a\n");
    QTest::newRow("no columns") << csvOf({}, 0, 1) << QByteArray("timestamp\n");
}

void RangeCsvTest::rangeOfColumns()
{
    QFETCH(QByteArray, csv);
    QFETCH(QByteArray, expected);
    QCOMPARE(csv, expected);
}

void RangeCsvTest::anySliceSizeGivesTheSameLines_data()
{
    QTest::addColumn<int>("maxSpans");
    for (int spans : {1, 2, 3, 5, 8, 1000})
        QTest::newRow(qPrintable(QString::number(spans))) << spans;
}

// The slice size may change how often the loop runs but not a byte of the text. Samples of one
// time share a line by their order: at 0.100 the first of c stands beside 1200, the second and
// third on lines of their own.
void RangeCsvTest::anySliceSizeGivesTheSameLines()
{
    QFETCH(int, maxSpans);
    const std::vector<CsvColumn> columns{
        {QStringLiteral("a"), &engine}, {QStringLiteral("b"), &slow}, {QStringLiteral("c"), &repeated}};
    RangeCsvSlicer slicer(columns, 0, 0.3);
    // Takes spans() from the slicer, so the slicer has to be made first; the header is written
    // before any slice.
    const RangeCsvFormatter formatter(columns, slicer.spans());
    QByteArray csv = formatter.header();
    double progress = 0;
    int slices = 0;
    while (!slicer.done()) {
        const CsvSlice slice = slicer.nextSlice(std::size_t(maxSpans));
        QVERIFY(slice.progress >= progress);
        progress = slice.progress;
        formatter.append(slice, csv);
        // Ten samples lie in the range, 4 + 2 + 4, so 11 slices are ample. The limit also ends the
        // loop if done() never becomes true.
        QVERIFY(++slices <= 11); // every slice but the last takes at least one line
    }
    QCOMPARE(progress, 1.0);
    QCOMPARE(csv, QByteArray("timestamp,a,b,c\n0.000,800,,\n0.050,,1.5,\n0.100,1200,,1\n0.100,,,2\n0.100,,,3\n"
                             "0.200,2700,,4\n0.250,,2.25,\n0.300,2650,,\n"));
}

void RangeCsvTest::failedWriteIsReported()
{
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // Must be announced before the write that causes it; the test also fails if the warning does
    // not come.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QVERIFY(!writeRangeCsv(readOnly, {{QStringLiteral("a"), &engine}}, 0, 1));
}

QTEST_APPLESS_MAIN(RangeCsvTest)
#include "tst_rangecsv.moc"
