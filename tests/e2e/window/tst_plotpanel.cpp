/*
 * Checks how the plot window's channel boxes, panel boxes and splitters drive what is shown, and
 * how that state survives in the stored settings. Each test builds its own fixture, acts on
 * widgets found by object name, then compares the widgets, the graphs and the settings keys. Where
 * a restart matters, the window is created again and must come up from the stored values alone.
 * Tests that start from stored values write them before the fixture exists. The last test checks
 * geometry instead: where the logo is drawn inside the plot.
 */
#include "windowfixture.h"

#include "centredpixmapitem.h"

#include <QCheckBox>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QTest>

#include <qcustomplot.h>

using e2e::WindowFixture;

namespace {

// Settings keys count channels from 0 while the default labels count from 1, so channel 2 has the
// key "ui/channels/2/selected" and the label "data 3".
QString selectedKey(int channel)
{
    return QStringLiteral("ui/channels/%1/selected").arg(channel);
}

} // namespace

class PlotPanelTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and before every data row, so settings written
    // by one case can't decide the starting state of the next.
    void init() { e2e::resetUserState(); }

    void firstStartShowsAllChannelsAndPanels();
    void storedLabelsAndSelectionsAreUsed();
    void uncheckingABoxHidesOnlyItsGraph();
    void deselectAllHidesEveryChannel();
    void panelFlags_data();
    void panelFlags();
    void hiddenPanelsAtStartLeaveTheContainerUntilABoxChanges();
    void splitterStatesAreStoredAndRestored();
    void logoSitsCentredInTheTopRightTenth();
};

void PlotPanelTest::firstStartShowsAllChannelsAndPanels()
{
    WindowFixture fixture(false);
    QCustomPlot* plot = fixture.plot();
    QVERIFY(plot);
    // Checked before the loop below, which dereferences graph(i) for all 128 indexes.
    QCOMPARE(plot->graphCount(), 128);
    // Compared as one whole value, so an additional interaction flag fails the test just as a
    // missing one does.
    QCOMPARE(int(plot->interactions()), 0x3B);
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 60));
    QCOMPARE(plot->yAxis->range(), QCPRange(0, 1024));
    QVERIFY(!plot->legend->visible());

    const QList<QColor> firstColours{QColor(100, 164, 156), QColor(129, 196, 184), QColor(156, 194, 198), QColor(178, 159, 197)};
    for (int i = 0; i < 128; ++i) {
        QCheckBox* box = fixture.channelBox(i);
        QVERIFY2(box, qPrintable(QString::number(i)));
        const QString label = QStringLiteral("data %1").arg(i + 1);
        QCOMPARE(box->text(), label);
        QCOMPARE(box->checkState(), Qt::Checked);
        QCOMPARE(plot->graph(i)->name(), label);
        QVERIFY(plot->graph(i)->visible());
        if (i < firstColours.size())
            QCOMPARE(plot->graph(i)->pen().color(), firstColours.at(i));
    }
    // With the four colours above, this pins both ends of the channel range.
    QCOMPARE(plot->graph(127)->pen().color(), QColor(139, 199, 190));
    // Box 33 sits in row 1 of the second column.
    QCOMPARE(fixture.channelBox(33)->text(), QStringLiteral("data 34"));

    for (const char* name : {"dataSelectorShow", "virtualInputsShow", "canMsg"})
        QVERIFY(fixture.widget<QCheckBox>(QLatin1String(name))->isChecked());
    // isVisible() also needs every ancestor to be shown, so this covers the window and the
    // container as well as the panels themselves.
    for (const char* name : {"dataSeriesWidget", "virtualInputsWidget", "CanbusWidget", "addonsContainer"})
        QVERIFY2(fixture.widget<QWidget>(QLatin1String(name))->isVisible(), name);
    auto settings = e2e::windowSettings();
    // The stored flags run opposite to the boxes: false goes with a checked box and a shown panel.
    // contains() comes first because a missing key would also read as false.
    for (const char* key : {"ui/showChannelSelector", "ui/virtualInputShow", "ui/pidTunerShow"}) {
        QVERIFY2(settings->contains(QLatin1String(key)), key);
        QCOMPARE(settings->value(QLatin1String(key)).toBool(), false);
    }
}

void PlotPanelTest::storedLabelsAndSelectionsAreUsed()
{
    {
        // The inner scope releases this settings handle before the window is built and reads the
        // values.
        auto settings = e2e::windowSettings();
        settings->setValue(QStringLiteral("ui/channels/0/label"), QStringLiteral("Engine"));
        // A label stored as empty is kept as empty; it doesn't fall back to "data 2".
        settings->setValue(QStringLiteral("ui/channels/1/label"), QString());
        settings->setValue(selectedKey(2), false);
        settings->setValue(selectedKey(3), QStringLiteral("yes"));
        settings->setValue(selectedKey(4), true);
    }
    WindowFixture fixture(false);
    QCOMPARE(fixture.channelBox(0)->text(), QStringLiteral("Engine"));
    QCOMPARE(fixture.plot()->graph(0)->name(), QStringLiteral("Engine"));
    QCOMPARE(fixture.channelBox(1)->text(), QString());
    QCOMPARE(fixture.channelBox(2)->checkState(), Qt::Unchecked);
    QVERIFY(!fixture.plot()->graph(2)->visible());
    // Any stored text other than true counts as not selected.
    QCOMPARE(fixture.channelBox(3)->checkState(), Qt::Unchecked);
    QVERIFY(!fixture.plot()->graph(3)->visible());
    QCOMPARE(fixture.channelBox(4)->checkState(), Qt::Checked);
}

void PlotPanelTest::uncheckingABoxHidesOnlyItsGraph()
{
    WindowFixture fixture(false);
    fixture.channelBox(5)->setChecked(false);
    auto settings = e2e::windowSettings();
    // Going over all channels catches a box wired to the wrong graph or key: only index 5 may be
    // false, both on the plot and in the settings.
    for (int i = 0; i < 128; ++i) {
        QCOMPARE(fixture.plot()->graph(i)->visible(), i != 5);
        QCOMPARE(settings->value(selectedKey(i)).toBool(), i != 5);
    }
    fixture.channelBox(5)->setChecked(true);
    QVERIFY(fixture.plot()->graph(5)->visible());
    QCOMPARE(e2e::windowSettings()->value(selectedKey(5)).toBool(), true);
}

void PlotPanelTest::deselectAllHidesEveryChannel()
{
    WindowFixture fixture(false);
    // A graph beyond the channels, as the CAN signal trace adds.
    QCPGraph* extra = fixture.plot()->addGraph();
    // This click has to clear the boxes, the graphs and the stored selections together; the loop
    // checks all three for each channel.
    fixture.widget<QPushButton>(QStringLiteral("mapTuner"))->click();
    auto settings = e2e::windowSettings();
    for (int i = 0; i < 128; ++i) {
        QVERIFY(!fixture.plot()->graph(i)->visible());
        QCOMPARE(fixture.channelBox(i)->checkState(), Qt::Unchecked);
        QCOMPARE(settings->value(selectedKey(i)).toBool(), false);
    }
    // Only the channel graphs may be hidden, so the code behind the button can't simply walk every
    // graph of the plot.
    QVERIFY(extra->visible());

    // The new window has only the stored selections to go by, so unchecked boxes here show that
    // the click was saved.
    fixture.recreateWindow();
    for (int i = 0; i < 128; ++i)
        QCOMPARE(fixture.channelBox(i)->checkState(), Qt::Unchecked);
}

// Each row ties a box to the panel it controls and to the key that stores its inverted state.
void PlotPanelTest::panelFlags_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("key");
    QTest::newRow("channel panel") << "dataSelectorShow" << "dataSeriesWidget" << "ui/showChannelSelector";
    QTest::newRow("virtual inputs") << "virtualInputsShow" << "virtualInputsWidget" << "ui/virtualInputShow";
    QTest::newRow("CAN send") << "canMsg" << "CanbusWidget" << "ui/pidTunerShow";
}

void PlotPanelTest::panelFlags()
{
    QFETCH(QString, box);
    QFETCH(QString, panel);
    QFETCH(QString, key);
    {
        WindowFixture fixture(false);
        fixture.widget<QCheckBox>(box)->setChecked(false);
        // isHidden() tells whether the panel itself was hidden, whatever the state of its parents.
        QVERIFY(fixture.widget<QWidget>(panel)->isHidden());
        QCOMPARE(e2e::windowSettings()->value(key).toBool(), true);
        // The other two boxes are still checked, so the shared container has to stay.
        QVERIFY(!fixture.widget<QWidget>(QStringLiteral("addonsContainer"))->isHidden());

        fixture.recreateWindow();
        QVERIFY(!fixture.widget<QCheckBox>(box)->isChecked());
        QVERIFY(fixture.widget<QWidget>(panel)->isHidden());
        fixture.widget<QCheckBox>(box)->setChecked(true);
        QVERIFY(!fixture.widget<QWidget>(panel)->isHidden());
        QCOMPARE(e2e::windowSettings()->value(key).toBool(), false);
    }
}

void PlotPanelTest::hiddenPanelsAtStartLeaveTheContainerUntilABoxChanges()
{
    {
        auto settings = e2e::windowSettings();
        for (const char* key : {"ui/showChannelSelector", "ui/virtualInputShow", "ui/pidTunerShow"})
            settings->setValue(QLatin1String(key), true);
    }
    WindowFixture fixture(false);
    for (const char* name : {"dataSeriesWidget", "virtualInputsWidget", "CanbusWidget"})
        QVERIFY2(fixture.widget<QWidget>(QLatin1String(name))->isHidden(), name);
    QWidget* container = fixture.widget<QWidget>(QStringLiteral("addonsContainer"));
    // At start the container stays even with all three panels hidden; it is only re-evaluated when
    // a box changes.
    QVERIFY(!container->isHidden());

    // Checking first is needed: the box starts unchecked, so unchecking it straight away would
    // change nothing and emit no signal.
    fixture.widget<QCheckBox>(QStringLiteral("canMsg"))->setChecked(true);
    QVERIFY(!container->isHidden());
    fixture.widget<QCheckBox>(QStringLiteral("canMsg"))->setChecked(false);
    // None of the three is checked now: the chart gets the whole width.
    QVERIFY(container->isHidden());
}

void PlotPanelTest::splitterStatesAreStoredAndRestored()
{
    QByteArray channelState;
    QByteArray canState;
    {
        WindowFixture fixture(false);
        fixture.window().resize(1900, 1000);
        QTest::qWait(20);
        auto* splitter = fixture.widget<QSplitter>(QStringLiteral("splitter"));
        auto* splitter2 = fixture.widget<QSplitter>(QStringLiteral("splitter_2"));
        splitter->setSizes({1400, 300});
        splitter2->setSizes({700, 200});
        // setSizes() doesn't emit splitterMoved, the signal a user's drag gives, so the test emits
        // it to trigger the save.
        emit splitter->splitterMoved(1400, 1);
        emit splitter2->splitterMoved(700, 1);
        channelState = splitter->saveState();
        canState = splitter2->saveState();
        auto settings = e2e::windowSettings();
        QCOMPARE(settings->value(QStringLiteral("ui/channelLayout")).toByteArray(), channelState);
        QCOMPARE(settings->value(QStringLiteral("ui/canLayout")).toByteArray(), canState);
    }
    // The first fixture is gone by now, and init() doesn't run within a test, so the layouts
    // stored above are still there to restore.
    WindowFixture fixture(false);
    QCOMPARE(fixture.widget<QSplitter>(QStringLiteral("splitter"))->saveState(), channelState);
    QCOMPARE(fixture.widget<QSplitter>(QStringLiteral("splitter_2"))->saveState(), canState);
}

void PlotPanelTest::logoSitsCentredInTheTopRightTenth()
{
    WindowFixture fixture(false);
    fixture.window().resize(1900, 1000);
    QCustomPlot* plot = fixture.plot();
    // Waits until the layout has given the plot a usable size; the replot after it brings the
    // drawn rectangle up to date.
    QTRY_VERIFY(plot->width() > 100 && plot->height() > 100);
    plot->replot();
    CentredPixmapItem* logo = nullptr;
    for (int i = 0; i < plot->itemCount(); ++i) {
        if (auto* item = qobject_cast<CentredPixmapItem*>(plot->item(i)))
            logo = item;
    }
    QVERIFY(logo);
    QVERIFY(!logo->pixmap().isNull());
    const QRect axisRect = plot->axisRect()->rect();
    // For an axis rectangle 1000 wide and 500 high with its left edge at 50, this box starts at x
    // = 950 and measures 100 by 50.
    const QRectF tenth(axisRect.left() + 0.9 * axisRect.width(), axisRect.top(), 0.1 * axisRect.width(),
                       0.1 * axisRect.height());
    const QRect drawn = logo->drawnRect();
    QVERIFY(!drawn.isEmpty());
    // Fits the box keeping its aspect ratio, touching two opposite sides.
    QVERIFY(drawn.width() <= qRound(tenth.width()) + 1 && drawn.height() <= qRound(tenth.height()) + 1);
    // One matching side is enough: a square logo in a 100 by 50 box is drawn 50 by 50, touching
    // top and bottom only.
    QVERIFY(qAbs(drawn.width() - tenth.width()) <= 1 || qAbs(drawn.height() - tenth.height()) <= 1);
    const double aspect = double(logo->pixmap().width()) / logo->pixmap().height();
    // The tolerance absorbs rounding to whole pixels: 51 by 50 gives 1.02 for a square logo.
    QVERIFY(qAbs(double(drawn.width()) / drawn.height() - aspect) < 0.05);
    // QRectF gives the true middle. QRect::center() works in whole pixels and would give 24, not
    // 25, for a 50 pixel side starting at 0.
    QVERIFY(qAbs(QRectF(drawn).center().x() - tenth.center().x()) <= 1.0);
    QVERIFY(qAbs(QRectF(drawn).center().y() - tenth.center().y()) <= 1.0);
}

// The class uses Q_OBJECT inside a .cpp file, so its moc file has to be included here, after the
// class definition.
QTEST_MAIN(PlotPanelTest)
#include "tst_plotpanel.moc"
