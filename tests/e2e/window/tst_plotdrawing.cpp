// The channel curves as the window draws them, against a plain graph that
// holds every sample, rendered at the same size and ranges.
#include "windowfixture.h"

#include "channelcolours.h"
#include "channelwaveforms.h"

#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QRandomGenerator>
#include <QLabel>
#include <QTest>

#include <qcustomplot.h>

#include <vector>

using e2e::WindowFixture;

namespace {

constexpr int kSamples = 6000; // 6 s at 1 kHz

struct Samples
{
    std::vector<double> keys;
    std::vector<double> values;
};

// Sends a 1 kHz run of two channels through the window; the device's
// waveform with noise on channel 0, a slow ramp on channel 1.
Samples runSamples(DataLoggerApp& window)
{
    Samples out;
    QRandomGenerator random(3);
    const ChannelWaveforms::VirtualInputs inputs{};
    for (int i = 0; i < kSamples; ++i) {
        const int value = 200 + ChannelWaveforms::channelValue(0, quint32(i), inputs) / 2 + random.bounded(-40, 41);
        window.loggerDataReceived(unsigned(i), unsigned(5000 + i), {value, i / 10});
        out.keys.push_back(double(i) / 1000.0);
        out.values.push_back(value);
    }
    return out;
}

// Per pixel column of the plotting area, the top and bottom row in `colour`
// (-1 where the column has none).
std::vector<std::pair<int, int>> columnExtents(const QImage& image, const QRect& area, QRgb colour)
{
    std::vector<std::pair<int, int>> out;
    for (int x = area.left(); x <= area.right(); ++x) {
        int top = -1;
        int bottom = -1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        out.emplace_back(top, bottom);
    }
    return out;
}

} // namespace

class PlotDrawingTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { e2e::resetUserState(); }

    void curveMatchesAPlainGraphOfEverySample_data();
    void curveMatchesAPlainGraphOfEverySample();
    void rescaleFitsEverySample();
    void memoryBudgetFoldsOldSamplesAndSaysSoOnce();
};

void PlotDrawingTest::curveMatchesAPlainGraphOfEverySample_data()
{
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("x1");
    QTest::addColumn<int>("tolerance"); // pixels per column end
    // Zoomed in: fewer samples than columns, so the same points are drawn.
    QTest::newRow("full zoom, 0.3 s") << 2.0 << 2.3 << 0;
    QTest::newRow("full zoom, at the run's start") << -0.1 << 0.4 << 0;
    QTest::newRow("full zoom, past the run's end") << 5.8 << 6.2 << 0;
    // Several samples a column: the reference draws every one, the window
    // each column's extremes; the columns must span the same rows. The
    // reference's steep lines may end a pixel past their sample, the
    // window's a pixel short of it at a column edge.
    QTest::newRow("whole run") << 0.0 << 6.0 << 2;
    QTest::newRow("the window's 60 s") << 0.0 << 60.0 << 2;
}

void PlotDrawingTest::curveMatchesAPlainGraphOfEverySample()
{
    QFETCH(double, x0);
    QFETCH(double, x1);
    QFETCH(int, tolerance);
    WindowFixture fixture(false);
    DataLoggerApp& window = fixture.window();
    window.resize(1223, 410); // a short plot: a few rows a column
    QCustomPlot* plot = fixture.plot();
    fixture.widget<QPushButton>(QStringLiteral("mapTuner"))->click();
    fixture.channelBox(0)->setChecked(true);
    const Samples samples = runSamples(window);
    plot->setNotAntialiasedElements(QCP::aeAll);
    plot->xAxis->setRange(x0, x1);
    plot->replot();

    QCustomPlot reference;
    reference.resize(plot->size());
    reference.setNotAntialiasedElements(QCP::aeAll);
    QCPGraph* graph = reference.addGraph();
    graph->setPen(QPen(channelColour(0)));
    // Every sample drawn: QCustomPlot's own sampling leaves columns empty.
    graph->setAdaptiveSampling(false);
    graph->setData(QVector<double>(samples.keys.begin(), samples.keys.end()),
                   QVector<double>(samples.values.begin(), samples.values.end()), true);
    reference.xAxis->setRange(plot->xAxis->range());
    reference.yAxis->setRange(plot->yAxis->range());
    reference.axisRect()->setAutoMargins(QCP::msNone);
    reference.axisRect()->setMargins(plot->axisRect()->margins());
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    reference.replot();
    QCOMPARE(reference.axisRect()->rect(), plot->axisRect()->rect());

    const QImage shown = plot->toPixmap().toImage();
    const QImage expected = reference.toPixmap().toImage();
    // The logo covers the top right tenth; the columns left of it count.
    QRect area = plot->axisRect()->rect();
    area.setRight(area.left() + area.width() * 8 / 10);
    const QRgb colour = channelColour(0).rgb();
    const auto got = columnExtents(shown, area, colour);
    auto want = columnExtents(expected, area, colour);
    int drawn = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        drawn += want[i].first >= 0;
        // Qt's unsmoothed steep lines may skip a column the curve crosses;
        // the window must not: there it lies within the neighbours' rows.
        if (want[i].first < 0 && got[i].first >= 0 && tolerance > 0 && i > 0 && i + 1 < got.size()
            && want[i - 1].first >= 0 && want[i + 1].first >= 0) {
            want[i] = {std::min(want[i - 1].first, want[i + 1].first),
                       std::max(want[i - 1].second, want[i + 1].second)};
            QVERIFY(got[i].first >= want[i].first - tolerance && got[i].second <= want[i].second + tolerance);
            continue;
        }
        const bool same = (got[i].first < 0) == (want[i].first < 0)
                          && std::abs(got[i].first - want[i].first) <= tolerance
                          && std::abs(got[i].second - want[i].second) <= tolerance;
        if (!same)
            QFAIL(qPrintable(QStringLiteral("column %1: rows %2..%3 drawn, %4..%5 expected")
                                 .arg(area.left() + int(i)).arg(got[i].first).arg(got[i].second)
                                 .arg(want[i].first).arg(want[i].second)));
    }
    QVERIFY(drawn > 0);
    if (tolerance == 0) {
        // Same points, same pixels: the whole plotting area alike.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const bool a = (shown.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
                const bool b = (expected.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
                if (a != b)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
            }
        }
    }
}

void PlotDrawingTest::rescaleFitsEverySample()
{
    WindowFixture fixture(false);
    QCustomPlot* plot = fixture.plot();
    fixture.widget<QPushButton>(QStringLiteral("mapTuner"))->click();
    fixture.channelBox(1)->setChecked(true);
    runSamples(fixture.window());
    plot->rescaleAxes(true);
    QCOMPARE(plot->xAxis->range(), QCPRange(0.0, double(kSamples - 1) / 1000.0));
    QCOMPARE(plot->yAxis->range(), QCPRange(0, (kSamples - 1) / 10));
}

void PlotDrawingTest::memoryBudgetFoldsOldSamplesAndSaysSoOnce()
{
    {
        auto settings = e2e::windowSettings();
        settings->setValue(QStringLiteral("ui/plotMemoryBudgetMB"), 1);
        settings->sync();
    }
    WindowFixture fixture(false);
    DataLoggerApp& window = fixture.window();
    QCustomPlot* plot = fixture.plot();
    // 128 channels: one block of 4096 rows alone passes a megabyte.
    const int rows = 3 * 4096 + 10;
    std::vector<int> values(128);
    for (int i = 0; i < rows; ++i) {
        for (int k = 0; k < 128; ++k)
            values[std::size_t(k)] = (i * 37 + k * 11) % 1000;
        window.loggerDataReceived(unsigned(i), unsigned(i), std::vector<int>(values));
    }
    const QString prefix = QStringLiteral("Plot memory budget reached: up to ");
    QVERIFY(e2e::waitFor([&] { return !fixture.statusMessages().filter(prefix).isEmpty(); }));
    window.loggerDataReceived(unsigned(rows), unsigned(rows), std::vector<int>(values));
    plot->replot();
    QTest::qWait(300);
    QCOMPARE(fixture.statusMessages().filter(prefix).size(), 1);
    // Later status texts leave the note beside the status line standing.
    auto* note = fixture.widget<QLabel>(QStringLiteral("plotStoreNote"));
    QVERIFY(note && note->isVisible());
    QVERIFY2(note->text().startsWith(QStringLiteral("Envelopes up to ")), qPrintable(note->text()));
    // Every sample still counts; the newest ones come back exactly.
    QCOMPARE(e2e::plottedCount(plot, 127), qint64(rows + 1));
    const QVector<QCPGraphData> points = e2e::plottedSamples(plot, 127);
    QCOMPARE(points.last().key, double(rows) / 1000.0);
    QCOMPARE(points.last().value, double(values[127]));
    QCOMPARE(points.at(points.size() - 2).value, double(((rows - 1) * 37 + 127 * 11) % 1000));
    // The overview still spans the full value range of the folded part.
    bool found = false;
    const QCPRange span = plot->graph(5)->getValueRange(found);
    QVERIFY(found);
    QCOMPARE(span, QCPRange(0, 999));
}

QTEST_MAIN(PlotDrawingTest)
#include "tst_plotdrawing.moc"
