/*
 * Drives a real application window with five known samples on two channels and checks what
 * measuring tools report: cursor readout, hover text, legend, curve selection and file exports.
 * Most tests start with openWithKnownRun(), which builds the window, feeds the run and fixes the
 * view, so that pixelOf() can turn times and values into mouse positions for sendMouse(). Exports
 * take their file name from `chosen`, which a test sets before it triggers the action. The folding
 * test builds its own window instead, because its memory budget must be stored first.
 */
#include "windowfixture.h"

#include "curvelegenditem.h"

#include <algorithm>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

using e2e::WindowFixture;

namespace {

// Engine speed (channel 0) and pressure (channel 1), one sample a second from 0 s.
const int kEngine[] = {800, 1200, 2700, 2900, 2650};
// Indexed together with kEngine by the feeding loop, so both arrays need the same five entries.
const int kPressure[] = {10, 30, 20, 15, 25};

// A missing action ends the whole test program through qFatal(), so callers use the result without
// a null check.
QAction* action(WindowFixture& fixture, const char* name)
{
    auto* found = fixture.window().findChild<QAction*>(QLatin1String(name));
    if (!found)
        qFatal("no action %s", name);
    return found;
}

// A cell without an item reads as "(none)", so a comparison fails with a readable row instead of
// dereferencing null.
QStringList readoutRow(QTableWidget* table, int row)
{
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << (table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("(none)"));
    return cells;
}

// Uses the main axes as they stand at the call: set the ranges and let the plot lay out first.
// Rounding to whole pixels shifts the time slightly, so positions meant to fall between samples
// keep well away from them, as 3.5 s does.
QPoint pixelOf(QCustomPlot* plot, double time, double value)
{
    return QPoint(qRound(plot->xAxis->coordToPixel(time)), qRound(plot->yAxis->coordToPixel(value)));
}

// `buttons` is the state after the event, hence Qt::NoButton for a release. A move names no
// causing button, as Qt has it. sendEvent() delivers before it returns, so callers can compare
// results on the next line.
void sendMouse(QCustomPlot* plot, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, plot->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(plot, &event);
}

// Legend items of other types are skipped, so the list can be shorter than itemCount().
QStringList legendTexts(QCustomPlot* plot)
{
    QStringList texts;
    for (int i = 0; i < plot->legend->itemCount(); ++i) {
        if (auto* item = qobject_cast<CurveLegendItem*>(plot->legend->item(i)))
            texts << item->text();
    }
    return texts;
}

} // namespace

class PlotMeasuringTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cursorsReadTheSamplesAtOrBefore();
    void exportsWhatIsShown();
    void exportsBetweenTheCursors();
    void foldedBlocksGiveTrueFiguresAndLines();
    void longExportShowsProgressAndCancels();
    void hoverNamesTheNearestCurve();
    void legendListsTheShownCurves();
    void curveAndChannelSelectEachOther();

private:
    // A 1366 x 768 window holding the known run, viewing 0..6 s and 0..3000.
    void openWithKnownRun();
    QTableWidget* readout() const { return window->widget<QTableWidget>(QStringLiteral("cursorReadout")); }

    // Declared before the window, so that the folder is also the last of the two to go when the
    // members are destroyed.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<WindowFixture> window;
    // Borrowed from the window: valid from the window's creation until cleanup().
    QCustomPlot* plot = nullptr;
    // Read by the file chooser at the moment it is asked, not when it is installed. Empty stands
    // for a cancelled dialog. It keeps its value from one test to the next, so set it before every
    // export.
    QString chosen;
};

// Qt Test calls this before each test. No window is made here, since a test may have to store
// settings before its window starts.
void PlotMeasuringTest::init()
{
    e2e::resetUserState();
    folder = std::make_unique<QTemporaryDir>();
}

// Runs after a failed test too. The window goes first, while the folder its exports were written
// to still exists.
void PlotMeasuringTest::cleanup()
{
    window.reset();
    folder.reset();
}

void PlotMeasuringTest::openWithKnownRun()
{
    window = std::make_unique<WindowFixture>(false);
    window->window().setFileChooser([this](const QString&, const QString&, bool) { return chosen; });
    window->window().resize(1366, 768);
    // Stamps are milliseconds and the plot counts from the first one: 1000 becomes 0 s and 5000
    // becomes 4 s.
    for (int s = 0; s < 5; ++s)
        window->window().loggerDataReceived(unsigned(s), unsigned(1000 + 1000 * s), {kEngine[s], kPressure[s]});
    plot = window->plot();
    plot->xAxis->setRange(0, 6);
    plot->yAxis->setRange(0, 3000);
    // Pixel positions mean nothing until the layout has given the plot its size; the replot then
    // brings the axes up to date with the new ranges.
    QTRY_VERIFY(plot->width() > 300 && plot->height() > 200);
    plot->replot();
}

// The value columns take the sample at or before each cursor, while minimum, maximum and mean
// count the samples from A to B. The two can disagree: with A at 0.5 s, pressure reads 10 at A,
// yet its minimum is 15, because the sample of 0 s lies outside the span.
void PlotMeasuringTest::cursorsReadTheSamplesAtOrBefore()
{
    openWithKnownRun();
    QVERIFY(!window->widget<QWidget>(QStringLiteral("cursorPanel"))->isVisibleTo(&window->window()));
    action(*window, "actionCursors")->trigger();
    QVERIFY(window->widget<QWidget>(QStringLiteral("cursorPanel"))->isVisibleTo(&window->window()));

    // Placed at a third and two thirds of 0..6 s: A = 2 s, B = 4 s.
    const QString times = window->widget<QLabel>(QStringLiteral("cursorTimes"))->text();
    QVERIFY2(times.startsWith(QStringLiteral("t_A = 2.000 s   t_B = 4.000 s   Δt = 2.000 s")), qPrintable(times));
    QVERIFY2(times.contains(QStringLiteral("the sample at or before it")), qPrintable(times));
    QCOMPARE(readout()->rowCount(), 2); // channels without samples are not listed
    // Columns are name, value at A, value at B, B minus A, minimum, maximum and mean. For engine
    // speed: 2650 - 2700 = -50, and (2700 + 2900 + 2650) / 3 = 2750.
    QCOMPARE(readoutRow(readout(), 0), QStringList({"data 1", "2700", "2650", "-50", "2650", "2900", "2750"}));
    QCOMPARE(readoutRow(readout(), 1), QStringList({"data 2", "20", "25", "5", "15", "25", "20"}));

    // B dragged back to 3.5 s: the sample at 3 s holds there.
    sendMouse(plot, QEvent::MouseButtonPress, pixelOf(plot, 4, 100), Qt::LeftButton);
    // 3.7 s and 3.5 s both lie between the samples of 3 s and 4 s, so the row expected below fits
    // either: the mean is (2700 + 2900) / 2 = 2800.
    sendMouse(plot, QEvent::MouseMove, pixelOf(plot, 3.7, 100), Qt::LeftButton);
    sendMouse(plot, QEvent::MouseButtonRelease, pixelOf(plot, 3.5, 100), Qt::NoButton);
    QCOMPARE(readoutRow(readout(), 0), QStringList({"data 1", "2700", "2900", "200", "2700", "2900", "2800"}));
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 6)); // the drag moved the cursor, not the plot

    // A double click moves the nearer cursor: A to 0.5 s, where the sample of 0 s holds.
    sendMouse(plot, QEvent::MouseButtonDblClick, pixelOf(plot, 0.5, 100), Qt::LeftButton);
    // Mean of 30, 20, 15.
    QCOMPARE(readoutRow(readout(), 1), QStringList({"data 2", "10", "15", "5", "15", "30", "21.6667"}));

    // Hiding a channel takes its row away.
    window->channelBox(0)->setChecked(false);
    // Waits, as the row may go only once the event loop has run.
    QTRY_COMPARE(readout()->rowCount(), 1);
    QCOMPARE(readout()->item(0, 0)->text(), QStringLiteral("data 2"));
}

void PlotMeasuringTest::exportsWhatIsShown()
{
    openWithKnownRun();
    // Leaves the samples of 1 s and 2 s in view; those of 0 s, 3 s and 4 s must be missing from
    // the CSV.
    plot->xAxis->setRange(0.5, 2.5);
    window->channelBox(0)->setText(QStringLiteral("Engine speed")); // as configuration readback names it

    chosen = folder->filePath(QStringLiteral("view.csv"));
    action(*window, "actionExportCsv")->trigger();
    QCOMPARE(e2e::readWholeFile(chosen), QByteArray("timestamp,Engine speed,data 2\n1.000,1200,30\n2.000,2700,20\n"));
    QVERIFY(window->lastStatus().endsWith(chosen));

    // Exports to the same path again: the shorter file must replace the earlier one completely.
    window->channelBox(1)->setChecked(false);
    action(*window, "actionExportCsv")->trigger();
    QCOMPARE(e2e::readWholeFile(chosen), QByteArray("timestamp,Engine speed\n1.000,1200\n2.000,2700\n"));

    chosen = folder->filePath(QStringLiteral("plot.png"));
    action(*window, "actionExportPng")->trigger();
    const QImage image(chosen);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), plot->size());
    QCOMPARE(window->lastStatus(), QStringLiteral("Plot saved to %1").arg(chosen));

    chosen = folder->filePath(QStringLiteral("plot.pdf"));
    action(*window, "actionExportPdf")->trigger();
    QVERIFY(e2e::readWholeFile(chosen).startsWith("%PDF"));
    QCOMPARE(window->lastStatus(), QStringLiteral("Plot saved to %1").arg(chosen));

    // Cancelled: nothing written, nothing said.
    chosen.clear();
    // Without this, the messages of the exports above would still be listed and the emptiness
    // check could not pass.
    window->clearStatus();
    action(*window, "actionExportCsv")->trigger();
    action(*window, "actionExportPng")->trigger();
    QVERIFY(window->statusMessages().isEmpty());

    // The parent folders do not exist, so the file cannot be opened and the failure has to reach
    // the status line.
    chosen = folder->filePath(QStringLiteral("no/such/folder/view.csv"));
    action(*window, "actionExportCsv")->trigger();
    QCOMPARE(window->lastStatus(), QStringLiteral("Could not write %1").arg(chosen));
}

// The export outlives the action: trigger() returns while the progress dialog is still up, and the
// event loop run by waitFor() carries the work on. That gap is what lets the test press Cancel.
void PlotMeasuringTest::longExportShowsProgressAndCancels()
{
    openWithKnownRun();
    DataLoggerApp& app = window->window();
    // Stamps of 100000 to 159999 ms put these rows at 99.000 to 158.999 s, after the known run and
    // inside the range set below.
    for (int i = 0; i < 60000; ++i)
        app.loggerDataReceived(unsigned(i), unsigned(100000 + i), {i, -i});
    plot->xAxis->setRange(-1, 1000);
    chosen = folder->filePath(QStringLiteral("long.csv"));
    action(*window, "actionExportCsv")->trigger();
    QVERIFY(app.findChild<QProgressDialog*>(QStringLiteral("csvExportProgress")));
    QVERIFY(e2e::waitFor([&] { return window->lastStatus().endsWith(chosen); }));
    const QList<QByteArray> lines = e2e::readLines(chosen);
    QCOMPARE(lines.size(), 1 + 5 + 60000); // the known run's five rows, then the live ones
    QVERIFY2(lines.last().endsWith(",59999,-59999"), lines.last().constData());

    chosen = folder->filePath(QStringLiteral("cancelled.csv"));
    action(*window, "actionExportCsv")->trigger();
    auto* progress = app.findChild<QProgressDialog*>(QStringLiteral("csvExportProgress"));
    QVERIFY(progress);
    auto* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel);
    // Clicked before waiting on anything, so that the export is still under way.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(e2e::waitFor([&] { return window->lastStatus().contains(QStringLiteral("cancelled")); }));
    // Cancelling must leave no partial file behind.
    QVERIFY(!QFile::exists(chosen));
}

// The view still holds all five samples, so it is the cursors that narrow the export. Both ends
// count: the rows of 2 s and 4 s are written.
void PlotMeasuringTest::exportsBetweenTheCursors()
{
    openWithKnownRun();
    action(*window, "actionCursors")->trigger(); // A = 2 s, B = 4 s
    chosen = folder->filePath(QStringLiteral("between.csv"));
    action(*window, "actionExportCsv")->trigger();
    QCOMPARE(e2e::readWholeFile(chosen),
             QByteArray("timestamp,data 1,data 2\n2.000,2700,20\n3.000,2900,15\n4.000,2650,25\n"));
}

// Unlike the cursors, hovering takes the nearest sample in time: 2.9 s gives the one of 3 s, where
// a cursor would give that of 2 s.
void PlotMeasuringTest::hoverNamesTheNearestCurve()
{
    openWithKnownRun();
    auto* hover = window->widget<QLabel>(QStringLiteral("hoverReadout"));
    QVERIFY(hover);
    sendMouse(plot, QEvent::MouseMove, pixelOf(plot, 2.1, 2600), Qt::NoButton);
    QCOMPARE(hover->text(), QStringLiteral("data 1: 2700 at 2.000 s"));
    sendMouse(plot, QEvent::MouseMove, pixelOf(plot, 2.9, 100), Qt::NoButton);
    QCOMPARE(hover->text(), QStringLiteral("data 2: 15 at 3.000 s"));
    window->channelBox(1)->setChecked(false);
    sendMouse(plot, QEvent::MouseMove, pixelOf(plot, 2.9, 100), Qt::NoButton);
    // Engine speed is 2800 units above the pointer, yet it is named: with the pressure curve
    // hidden, no nearer one competes.
    QCOMPARE(hover->text(), QStringLiteral("data 1: 2900 at 3.000 s"));
}

void PlotMeasuringTest::legendListsTheShownCurves()
{
    openWithKnownRun();
    QVERIFY(!plot->legend->visible());
    // The legend is filled when switched on and emptied when switched off, not just hidden; the
    // end of the test checks this again.
    QCOMPARE(plot->legend->itemCount(), 0);
    window->channelBox(0)->setText(QStringLiteral("Engine speed"));
    action(*window, "actionLegend")->trigger();
    QVERIFY(plot->legend->visible());
    QCOMPARE(legendTexts(plot), QStringList({"Engine speed", "data 2"}));
    // Legend texts come from the channel boxes, so renaming a box must not reach the graph.
    QCOMPARE(plot->graph(0)->name(), QStringLiteral("data 1")); // the graph keeps its name

    window->channelBox(0)->setChecked(false);
    QTRY_COMPARE(legendTexts(plot), QStringList({"data 2"}));
    // Many curves: the legend takes more columns, not more height than the plot.
    for (int channel = 2; channel < 60; ++channel)
        window->window().loggerDataReceived(unsigned(channel), 10000, std::vector<int>(60, 1));
    // Includes channel 0, hidden above, so that 60 curves are listed.
    for (int channel = 0; channel < 60; ++channel)
        window->channelBox(channel)->setChecked(true);
    QTRY_VERIFY(plot->legend->itemCount() >= 60);
    // Lays the legend out with its new items; the rectangles compared below would otherwise be
    // outdated.
    plot->replot();
    QVERIFY(plot->legend->columnCount() > 1);
    QVERIFY2(plot->legend->outerRect().bottom() <= plot->axisRect()->rect().bottom(),
             qPrintable(QStringLiteral("%1 > %2").arg(plot->legend->outerRect().bottom()).arg(plot->axisRect()->rect().bottom())));
    action(*window, "actionLegend")->trigger();
    QVERIFY(!plot->legend->visible());
    QCOMPARE(plot->legend->itemCount(), 0);
}

void PlotMeasuringTest::curveAndChannelSelectEachOther()
{
    openWithKnownRun();
    // A click on a channel's name picks its curve and leaves it shown; the
    // box itself shows or hides it.
    QCheckBox* box = window->channelBox(1);
    QVERIFY(box->isChecked());
    // Four pixels from the right edge is on the name; x = 6 further down is on the indicator.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->width() - 4, box->height() / 2));
    QVERIFY(box->isChecked());
    QVERIFY(plot->graph(1)->selected());
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    QVERIFY(!box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    QVERIFY(box->isChecked());
    // The click above left this curve selected. Clearing it first makes the next call a real
    // change.
    plot->graph(1)->setSelection(QCPDataSelection());
    plot->graph(1)->setSelection(QCPDataSelection(plot->graph(1)->data()->dataRange()));
    // Selecting from code does not raise this signal, which QCustomPlot keeps for user
    // interaction, so the test emits it.
    emit plot->selectionChangedByUser();
    QCOMPARE(window->lastStatus(), QStringLiteral("Selected data 2"));
    QVERIFY(window->channelBox(1)->font().bold());
    QVERIFY(!window->channelBox(0)->font().bold());

    // Focus arriving at a box selects its curve and takes the selection from the other one.
    QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(window->channelBox(0), &focus);
    QVERIFY(plot->graph(0)->selected());
    QVERIFY(!plot->graph(1)->selected());
    QVERIFY(window->channelBox(0)->font().bold());
    QVERIFY(!window->channelBox(1)->font().bold());
}

// With a budget that folds the oldest samples, the readout and the CSV take
// a folded block whole: a spike inside one shows as its maximum, said to be
// an envelope, and the CSV gives the block's span and its min and max.
void PlotMeasuringTest::foldedBlocksGiveTrueFiguresAndLines()
{
    {
        // Stored and synced before the window below is created, so that it starts with the small
        // budget.
        auto settings = e2e::windowSettings();
        settings->setValue(QStringLiteral("ui/plotMemoryBudgetMB"), 1);
        settings->sync();
    }
    window = std::make_unique<WindowFixture>(false);
    window->window().setFileChooser([this](const QString&, const QString&, bool) { return chosen; });
    window->window().resize(1366, 768);
    plot = window->plot();
    // 128 channels: one block of 4096 rows alone passes a megabyte.
    constexpr int kRows = 3 * 4096 + 10;
    // Stamps start at 0, so row 2000 is at 2.000 s. In blocks of 64 rows it falls in block 2000 /
    // 64 = 31.
    constexpr int kSpikeRow = 2000;
    std::vector<int> values(128);
    for (int i = 0; i < kRows; ++i) {
        // Refills all channels for every row, so the spike does not carry over. Ordinary values
        // stay below 1000, which makes 5000 unmistakable.
        for (int k = 0; k < 128; ++k)
            values[std::size_t(k)] = (i * 37 + k * 11) % 1000;
        if (i == kSpikeRow)
            values[0] = 5000;
        window->window().loggerDataReceived(unsigned(i), unsigned(i), std::vector<int>(values));
    }
    // Until this message appears, the samples may still be held exactly and no envelope would be
    // shown.
    QVERIFY(e2e::waitFor([&] {
        return !window->statusMessages().filter(QStringLiteral("Plot memory budget reached")).isEmpty();
    }));
    plot->xAxis->setRange(0, 6); // cursors at 2 s and 4 s: the spike at 2.000 s lies between
    action(*window, "actionCursors")->trigger();
    const QStringList first = readoutRow(readout(), 0);
    QCOMPARE(first.at(0), QStringLiteral("data 1"));
    QCOMPARE(first.at(5), QStringLiteral("5000 (envelope)"));
    // Row 3000, at 3.000 s, gives 3000 * 37 % 1000 = 0.
    QCOMPARE(first.at(4), QStringLiteral("0 (envelope)"));
    // 37 shares no factor with 1000, so any 1000 successive rows take each value from 0 to 999
    // once; the two seconds between the cursors therefore reach 999.
    QCOMPARE(readoutRow(readout(), 1).at(5), QStringLiteral("999 (envelope)"));

    chosen = folder->filePath(QStringLiteral("folded.csv"));
    action(*window, "actionExportCsv")->trigger();
    QVERIFY(e2e::waitFor([&] { return window->lastStatus().endsWith(chosen); }));
    const QList<QByteArray> lines = e2e::readLines(chosen);
    // Folded data changes the layout: a row covers a span, and each channel takes two columns.
    QVERIFY(lines.front().startsWith("timestamp,until,data 1 min,data 1 max,data 2 min,data 2 max,"));
    // Block 31 (rows 1984..2047) holds the spike; no other line reaches it.
    int blockMinimum = 1000;
    // The spike row is left out because its formula value, 2000 * 37 % 1000 = 0, was replaced by
    // 5000. The true minimum is 36, from row 2028, so the line begins "1.984,2.047,36,5000,".
    for (int i = 1984; i <= 2047; ++i)
        blockMinimum = i == kSpikeRow ? blockMinimum : std::min(blockMinimum, (i * 37) % 1000);
    const QByteArray spikeLine = "1.984,2.047," + QByteArray::number(blockMinimum) + ",5000,";
    int spiky = 0;
    for (const QByteArray& line : lines) {
        // Field 3 is the maximum of data 1, after the two times and the minimum. value() gives an
        // empty field for a line that is too short.
        if (line.split(',').value(3) == "5000") {
            ++spiky;
            QVERIFY2(line.startsWith(spikeLine), line.constData());
        }
    }
    QCOMPARE(spiky, 1);
}

QTEST_MAIN(PlotMeasuringTest)
#include "tst_plotmeasuring.moc"
