// Curves as drawn, pixel by pixel, against the samples they come from: every
// column a curve spans has its pixels, from the column's lowest sample to
// its highest, at every plot height.
#include "derivedgraph.h"
#include "derivedvalue.h"
#include "plotstore.h"
#include "storegraph.h"

#include <QApplication>
#include <QTest>

#include <qcustomplot.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Red on white, also where smoothing blends it.
bool isCurve(QRgb pixel)
{
    return qRed(pixel) - std::max(qGreen(pixel), qBlue(pixel)) > 40;
}

} // namespace

class PlotPixelsTest : public QObject
{
    Q_OBJECT

private slots:
    void everyColumnHoldsItsSamples_data();
    void everyColumnHoldsItsSamples();
    void foldedBlocksAreABand();
    void curvesSharingAnAxisRectEachShow_data();
    void curvesSharingAnAxisRectEachShow();
};

void PlotPixelsTest::everyColumnHoldsItsSamples_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("antialiased");
    QTest::addColumn<bool>("derived");
    for (int height : {250, 100, 900}) {
        for (int rows : {300, 5000, 200000}) {
            for (bool antialiased : {false, true}) {
                for (bool derived : {false, true})
                    QTest::newRow(qPrintable(QStringLiteral("%1 px, %2 rows%3%4")
                                                 .arg(height)
                                                 .arg(rows)
                                                 .arg(antialiased ? ", smooth" : "")
                                                 .arg(derived ? ", derived" : "")))
                        << height << rows << antialiased << derived;
            }
        }
    }
}

void PlotPixelsTest::everyColumnHoldsItsSamples()
{
    QFETCH(int, height);
    QFETCH(int, rows);
    QFETCH(bool, antialiased);
    QFETCH(bool, derived);
    auto store = std::make_shared<PlotStore>();
    for (int i = 0; i < rows; ++i) {
        // A slow wave with steps and single-row spikes, over 100 s; off the
        // column edges, which rounding may place either side of a row.
        const double x = 100.0 * (i + 0.37) / rows;
        const qint32 v = qint32(1000 * std::sin(x / 7)) + (i % 97 == 0 ? 700 : 0) + (i / 1000 % 2) * 300;
        if (derived) {
            const DerivedWords words = derivedWords(v);
            const qint32 row[] = {words.high, words.low};
            store->addRow(x, row, 2);
        } else {
            store->addRow(x, &v, 1);
        }
    }
    QCustomPlot plot;
    plot.setAntialiasedElements(antialiased ? QCP::aeAll : QCP::aeNone);
    QCPGraph* graph = derived ? static_cast<QCPGraph*>(new DerivedGraph(plot.xAxis, plot.yAxis, store))
                              : new StoreGraph(plot.xAxis, plot.yAxis, store, 0);
    graph->setPen(QPen(Qt::red, 1));
    graph->setAntialiased(antialiased);
    plot.xAxis->setRange(0, 100);
    plot.yAxis->setRange(-1300, 2300);
    const int width = 1100;
    const QImage image = plot.toPixmap(width, height).toImage();
    const QRect area = plot.axisRect()->rect();
    // Per pixel column: the topmost and bottommost curve pixel.
    std::vector<int> tops(std::size_t(image.width()), image.height());
    std::vector<int> bottoms(std::size_t(image.width()), -1);
    for (int column = area.left(); column <= area.right(); ++column) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (isCurve(image.pixel(column, y))) {
                tops[std::size_t(column)] = std::min(tops[std::size_t(column)], y);
                bottoms[std::size_t(column)] = std::max(bottoms[std::size_t(column)], y);
            }
        }
    }
    int holes = 0;
    int misses = 0;
    QString first;
    for (int column = area.left() + 2; column < area.right() - 2; ++column) {
        if (bottoms[std::size_t(column)] < 0) {
            ++holes;
            if (first.isEmpty())
                first = QStringLiteral("hole at column %1").arg(column);
            continue;
        }
        // The samples of this pixel column lie within what it shows, give or
        // take the rounding of a line on a column edge to either side.
        const double x0 = plot.xAxis->pixelToCoord(column);
        const double x1 = std::nextafter(plot.xAxis->pixelToCoord(column + 1), -1e300); // the next column's
        const auto span = store->valueSpan(0, x0, x1);
        if (!span)
            continue;
        const double yMax = plot.yAxis->coordToPixel(derived ? derivedUpperEdge(span->max) : span->max);
        const double yMin = plot.yAxis->coordToPixel(derived ? derivedLowerEdge(span->min) : span->min);
        int top = image.height();
        int bottom = -1;
        for (int c = column - 1; c <= column + 1; ++c) {
            top = std::min(top, tops[std::size_t(c)]);
            bottom = std::max(bottom, bottoms[std::size_t(c)]);
        }
        if (top > yMax + 1.5 || bottom < yMin - 1.5) {
            ++misses;
            if (first.isEmpty())
                first = QStringLiteral("column %1 shows %2..%3, samples at %4..%5")
                            .arg(column).arg(top).arg(bottom).arg(yMax).arg(yMin);
        }
    }
    QVERIFY2(holes == 0 && misses == 0,
             qPrintable(QStringLiteral("%1 holes, %2 misses; %3").arg(holes).arg(misses).arg(first)));
}

void PlotPixelsTest::foldedBlocksAreABand()
{
    // A square wave of 0 and 1000, 64 rows each, zoomed in on folded blocks:
    // each block spans 0..1000, drawn as a light band from edge to edge, never
    // as ramps between block edges; the exact part in full colour.
    auto store = std::make_shared<PlotStore>(2 * PlotStore::kChunkRows * 12);
    for (int i = 0; i < 8 * PlotStore::kChunkRows; ++i) {
        const qint32 v = (i / 32) % 2 * 1000;
        store->addRow(i / 1000.0, &v, 1);
    }
    const double until = *store->envelopesUntil();
    QCustomPlot plot;
    plot.setNotAntialiasedElements(QCP::aeAll);
    auto* graph = new StoreGraph(plot.xAxis, plot.yAxis, store, 0);
    graph->setPen(QPen(Qt::red, 1));
    plot.xAxis->setRange(until - 1.0, until + 1.0); // 2 s: a block is some 30 columns
    plot.yAxis->setRange(-100, 1100);
    const QImage image = plot.toPixmap(1000, 300).toImage();
    const QRect area = plot.axisRect()->rect();
    const int yLow = int(plot.yAxis->coordToPixel(0));
    const int yHigh = int(plot.yAxis->coordToPixel(1000));
    const int foldedEnd = int(plot.xAxis->coordToPixel(until));
    for (int column = area.left() + 8; column < foldedEnd - 2; ++column) { // clear of the ticks
        for (int y = yHigh + 2; y <= yLow - 2; y += 10) {
            const QColor c = image.pixelColor(column, y);
            QVERIFY2(c.red() > 200 && c.green() > 60 && c.green() < 230,
                     qPrintable(QStringLiteral("%1,%2 is %3").arg(column).arg(y).arg(c.name())));
        }
    }
    // Exact: a square wave, full red on the edges, nothing in between.
    const int exactColumn = (foldedEnd + area.right()) / 2;
    bool anyFull = false;
    for (int y = yHigh - 1; y <= yLow + 1; ++y)
        anyFull = anyFull || image.pixelColor(exactColumn, y) == QColor(Qt::red);
    QVERIFY(anyFull);
}

void PlotPixelsTest::curvesSharingAnAxisRectEachShow_data()
{
    QTest::addColumn<bool>("sparseFirst");
    QTest::addColumn<bool>("antialiased");
    for (bool sparseFirst : {false, true}) {
        for (bool antialiased : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("sparse curve %1%2")
                                         .arg(sparseFirst ? "first" : "last")
                                         .arg(antialiased ? ", smooth" : "")))
                << sparseFirst << antialiased;
    }
}

void PlotPixelsTest::curvesSharingAnAxisRectEachShow()
{
    // Dense curves of one axis rect are painted together: each must still
    // show in its own rect, in drawing order, hidden ones not at all, and a
    // sparse curve among them drawn as a line.
    QFETCH(bool, sparseFirst);
    QFETCH(bool, antialiased);
    auto dense = std::make_shared<PlotStore>();
    for (int i = 0; i < 20000; ++i) {
        const double x = 100.0 * i / 20000;
        const qint32 v = qint32(500 * std::sin(x / 5) + (i * 7919 % 41) * 5);
        dense->addRow(x, &v, 1);
    }
    auto sparse = std::make_shared<PlotStore>();
    for (int i = 0; i <= 10; ++i) {
        const qint32 v = i % 2 ? 800 : -800;
        sparse->addRow(10.0 * i, &v, 1);
    }
    QCustomPlot plot;
    plot.setAntialiasedElements(antialiased ? QCP::aeAll : QCP::aeNone);
    auto* lower = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(1, 0, lower);
    const auto addGraph = [&](QCPAxisRect* rect, std::shared_ptr<const PlotStore> store, QColor colour) {
        auto* graph = new StoreGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft), std::move(store), 0);
        graph->setPen(QPen(colour, 1));
        graph->setAntialiased(antialiased);
        rect->axis(QCPAxis::atBottom)->setRange(0, 100);
        rect->axis(QCPAxis::atLeft)->setRange(-1000, 1000);
        return graph;
    };
    const QColor sparseColour(Qt::magenta);
    if (sparseFirst)
        addGraph(plot.axisRect(), sparse, sparseColour);
    addGraph(plot.axisRect(), dense, Qt::red);
    addGraph(plot.axisRect(), dense, Qt::blue); // the same spans as red, drawn over them
    addGraph(plot.axisRect(), dense, Qt::green)->setVisible(false);
    if (!sparseFirst)
        addGraph(plot.axisRect(), sparse, sparseColour);
    addGraph(lower, dense, Qt::cyan);
    const QImage image = plot.toPixmap(800, 600).toImage();
    const QRect upperArea = plot.axisRect()->rect();
    const QRect lowerArea = lower->rect();

    const auto near = [](QRgb pixel, const QColor& colour) {
        return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green())
                   + std::abs(qBlue(pixel) - colour.blue())
               < 60;
    };
    int red = 0, green = 0, sparseShown = 0, cyanOutside = 0;
    std::vector<int> blueColumns(std::size_t(image.width())), cyanColumns(std::size_t(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red += pixel == QColor(Qt::red).rgb();
            green += near(pixel, Qt::green);
            sparseShown += upperArea.contains(x, y) && near(pixel, sparseColour);
            if (pixel == QColor(Qt::blue).rgb() && upperArea.contains(x, y))
                ++blueColumns[std::size_t(x)];
            if (pixel == QColor(Qt::cyan).rgb()) {
                ++cyanColumns[std::size_t(x)];
                cyanOutside += !lowerArea.contains(x, y);
            }
        }
    }
    QCOMPARE(red, 0);
    QCOMPARE(green, 0);
    QCOMPARE(cyanOutside, 0);
    QVERIFY2(sparseShown > upperArea.width(), qPrintable(QString::number(sparseShown)));
    for (int x = upperArea.left() + 2; x < upperArea.right() - 2; ++x)
        QVERIFY2(blueColumns[std::size_t(x)] > 0 && cyanColumns[std::size_t(x)] > 0,
                 qPrintable(QStringLiteral("column %1").arg(x)));
    // Drawn again after another value range, nothing of that one is left.
    plot.axisRect()->axis(QCPAxis::atLeft)->setRange(-3000, 0);
    plot.toPixmap(800, 600);
    plot.axisRect()->axis(QCPAxis::atLeft)->setRange(-1000, 1000);
    QVERIFY(plot.toPixmap(800, 600).toImage() == image);
}

QTEST_MAIN(PlotPixelsTest)
#include "tst_plotpixels.moc"
