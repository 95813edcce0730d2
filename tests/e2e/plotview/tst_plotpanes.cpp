// Stacked panes on one time axis: aligned plotting areas whatever the value
// labels, a drag in one pane moving all, each curve drawn in its own pane
// at its samples, the layout kept over a restart, the time axis labelled
// once at the bottom.
#include "channelcolours.h"
#include "curvedrag.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <qcustomplot.h>

using e2e::WindowFixture;

namespace {

// Drives the application window with synthesized clicks, keys, drags and context menus, then reads
// the outcome from the QCustomPlot inside it: axis rects, axis ranges and pixels of the rendered
// image. Each test builds its own WindowFixture. The tests of kept layouts build one in an inner
// block, let it be destroyed, and build a second that must come up with the same panes. The
// helpers in the unnamed namespaces hide the event plumbing; those that use QVERIFY only mark the
// test as failed and return to it, so the test runs on after them.
constexpr int kSamples = 2000;

// Engine speed in the millions (wide labels) on channel 0, a 0/1 flag on channel 1.
void feedRun(DataLoggerApp& window)
{
    window.loggerStarted();
    // Row i is stamped 5000 + 10 * i, and the tests expect it at 10 * i / 1000 s, so the first
    // stamp is time zero. Channel 0 climbs twice from 4000000 to 6997000; channel 1 changes every
    // 250 rows, first to 1 at row 250, which is 2.5 s.
    for (int i = 0; i < kSamples; ++i)
        window.loggerDataReceived(unsigned(i), unsigned(5000 + 10 * i), {4000000 + 3000 * (i % 1000), (i / 250) % 2});
}

// Picks `text` from the context menu `widget` opens on a right click at `at`.
void pickFromContextMenu(QWidget* widget, QPoint at, const QString& text)
{
    bool picked = false;
    // Armed before the event is sent: an opened menu runs its own event loop inside sendEvent(),
    // and only a timer firing in that loop can operate it. The captured locals are still alive
    // then.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                picked = true;
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        // With no matching entry the menu has to be closed here, or its event loop would go on and
        // sendEvent() below would not return.
        menu->close();
    });
    // Takes the position twice, in the widget's coordinates and on the screen; `at` must therefore
    // be relative to `widget`, which for tables and lists is the viewport.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    QVERIFY2(picked, qPrintable(text));
}

void moveByContextMenu(QCheckBox* box, const QString& text)
{
    pickFromContextMenu(box, box->rect().center(), text);
}

// Looks the action up by object name. The name has to exist in the window, as callers trigger the
// result without testing it for null.
QAction* panesAction(WindowFixture& fixture, const char* name)
{
    return fixture.window().findChild<QAction*>(QLatin1String(name));
}

// Accepts any pixel of the 3 x 3 block around the point whose red, green and blue differences add
// up to less than 60. Differences of 20, 20 and 10 sum to 50 and match. The block absorbs
// coordinates cut to whole pixels; the point must lie at least one pixel inside the image.
bool nearColour(const QImage& image, int x, int y, QColor colour)
{
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = image.pixelColor(x + dx, y + dy);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue()) < 60)
                return true;
        }
    }
    return false;
}

// The pen of the first straight line on `layer`: a cursor's or a tag's.
QColor lineColour(QCustomPlot* plot, const QString& layer)
{
    for (int i = 0; i < plot->itemCount(); ++i) {
        auto* line = qobject_cast<QCPItemStraightLine*>(plot->item(i));
        if (line && line->layer()->name() == layer)
            return line->pen().color();
    }
    // An invalid colour stands for no such line, which the caller checks before it looks for
    // pixels.
    return QColor();
}

// Rows of `pane` where a pixel within one column of time `t` has `colour`.
int rowsDrawnAt(const QImage& image, QCPAxisRect* pane, double t, QColor colour)
{
    const int x = int(std::lround(pane->axis(QCPAxis::atBottom)->coordToPixel(t)));
    int rows = 0;
    // Leaves out two rows at either end, so that the pane's border is not counted as part of the
    // line.
    for (int y = pane->rect().top() + 2; y < pane->rect().bottom() - 1; ++y) {
        for (int dx = -1; dx <= 1; ++dx) {
            // An exact match, so smoothing must be switched off before the image is taken; blended
            // pixels would not count.
            if (image.pixelColor(x + dx, y) == colour) {
                ++rows;
                // One hit settles the row. A line wider than a pixel still counts once per row,
                // and the result can be compared with the pane's height.
                break;
            }
        }
    }
    return rows;
}

} // namespace

class PlotPanesTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { e2e::resetUserState(); }
    void panesShareOneTimeAxis();
    void layoutIsKeptByChannelNumber();
    void cursorsAndTagsCrossEveryPane();
    void signalAndDerivedCurvesKeepTheirPaneByName();
    void draggedPaneHeightsAreKept();
    void timeAxisLabelledOnceAtTheBottom();
    void curvesDraggedOntoAPaneMoveThere();
    void importEndsFittedInEveryPane();
};

void PlotPanesTest::panesShareOneTimeAxis()
{
    WindowFixture fixture(false);
    fixture.window().resize(1366, 768);
    QCustomPlot* plot = fixture.plot();
    feedRun(fixture.window());
    fixture.channelBox(0)->setChecked(true);
    fixture.channelBox(1)->setChecked(true);
    moveByContextMenu(fixture.channelBox(1), QStringLiteral("Move to a new pane"));
    // Graphs of the logger channels stand at their channel number, so graph 1 belongs to channel
    // box 1.
    QCPGraph* flag = plot->graph(1);
    QCOMPARE(plot->axisRectCount(), 2);
    QCPAxisRect* second = plot->axisRect(1);
    QCOMPARE(flag->valueAxis()->axisRect(), second);
    panesAction(fixture, "actionFitAll")->trigger();
    // The layout is worked out during a replot; the rectangles and pixel coordinates read below
    // depend on it.
    plot->replot();

    // One value axis each: the flag fills its pane, engine speed its own.
    QVERIFY2(second->axis(QCPAxis::atLeft)->range().size() < 2, qPrintable(QString::number(second->axis(QCPAxis::atLeft)->range().size())));
    // Engine speed starts at 4000000. Were the flag still on this axis, fitting it would pull the
    // lower end down to 0 or less.
    QVERIFY(plot->yAxis->range().lower > 3000000);
    // Aligned to the pixel although the labels differ by six digits.
    QCOMPARE(second->rect().left(), plot->axisRect()->rect().left());
    QCOMPARE(second->rect().right(), plot->axisRect()->rect().right());
    QCOMPARE(second->axis(QCPAxis::atBottom)->range(), plot->xAxis->range());

    // Each curve where its samples are, in its own pane.
    plot->setNotAntialiasedElements(QCP::aeAll); // the pen's own colour on every pixel
    // Without a size, toPixmap() renders at the plot's current one, so positions from
    // coordToPixel() are also positions in this image.
    const QImage image = plot->toPixmap().toImage();
    const QColor colour = flag->pen().color();
    // Probes rows 100, 350, 600 and so on to 1850, each well inside a 250-row plateau and away
    // from the steps. Row 350, for instance, is looked for at 3.5 s and value 1.
    for (int i = 100; i < kSamples; i += 250) {
        const double t = (10.0 * i) / 1000.0;
        const int x = int(second->axis(QCPAxis::atBottom)->coordToPixel(t));
        const int y = int(second->axis(QCPAxis::atLeft)->coordToPixel((i / 250) % 2));
        QVERIFY2(second->rect().contains(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        QVERIFY2(nearColour(image, x, y, colour), qPrintable(QStringLiteral("sample %1 not drawn at %2,%3: %4 there, pen %5").arg(i).arg(x).arg(y).arg(image.pixelColor(x, y).name(), colour.name())));
    }

    // A drag in the lower pane moves the time axis of both.
    const QCPRange before = plot->xAxis->range();
    const QPoint from = second->rect().center();
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 10; ++step) {
        // Built by hand to state that the left button is still held, which makes the move part of
        // a drag.
        QMouseEvent move(QEvent::MouseMove, from + QPoint(15 * step, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &move);
    }
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, from + QPoint(150, 0));
    // Dragging to the right brings earlier times into view, so the lower end falls; the unchanged
    // size below shows a shift and not a zoom.
    QVERIFY(plot->xAxis->range().lower < before.lower);
    QCOMPARE(second->axis(QCPAxis::atBottom)->range(), plot->xAxis->range());
    QCOMPARE(plot->xAxis->range().size(), before.size());
}

void PlotPanesTest::layoutIsKeptByChannelNumber()
{
    {
        // Lives only in this block: the first window must be gone before the second one is built,
        // as in a restart.
        WindowFixture fixture(false);
        panesAction(fixture, "actionEqualPanes3")->trigger();
        // The menu counts panes from 1, axisRect() from 0, so pane 3 is axisRect(2) in the checks
        // below.
        moveByContextMenu(fixture.channelBox(5), QStringLiteral("Move to pane 3"));
        QCOMPARE(fixture.plot()->axisRectCount(), 3);
        moveByContextMenu(fixture.channelBox(7), QStringLiteral("Draw as steps"));
        QCOMPARE(fixture.plot()->graph(7)->lineStyle(), QCPGraph::lsStepLeft);
    }
    WindowFixture fixture(false);
    QCustomPlot* plot = fixture.plot();
    QCOMPARE(plot->axisRectCount(), 3);
    QCOMPARE(plot->graph(5)->valueAxis()->axisRect(), plot->axisRect(2));
    // Channel 4, like channel 6 below, was never touched. These neighbours catch a layout restored
    // one channel off or applied to all.
    QCOMPARE(plot->graph(4)->valueAxis()->axisRect(), plot->axisRect(0));
    QCOMPARE(plot->graph(7)->lineStyle(), QCPGraph::lsStepLeft);
    QCOMPARE(plot->graph(6)->lineStyle(), QCPGraph::lsLine);
    // One pane again: every curve back in it.
    panesAction(fixture, "actionEqualPanes1")->trigger();
    QCOMPARE(plot->axisRectCount(), 1);
    QCOMPARE(plot->graph(5)->valueAxis(), plot->yAxis);
}

void PlotPanesTest::cursorsAndTagsCrossEveryPane()
{
    WindowFixture fixture(false);
    fixture.window().resize(1600, 1000); // three panes of some height with the cursor table open
    QCustomPlot* plot = fixture.plot();
    DataLoggerApp& window = fixture.window();
    window.loggerStarted();
    // Feeds its own rows instead of calling feedRun(), because the tag key has to be pressed in
    // the middle of the run.
    for (int i = 0; i < kSamples; ++i) {
        // A tag typed halfway, at 9.99 s.
        if (i == kSamples / 2)
            QTest::keyClick(&window, Qt::Key_S);
        window.loggerDataReceived(unsigned(i), unsigned(5000 + 10 * i), {1000 + i, (i / 250) % 2});
    }
    // The key comes before row 1000 is delivered, so the tag belongs to the last row received,
    // 999: 10 * 999 / 1000 = 9.99 s.
    const double tagTime = 10.0 * (kSamples / 2 - 1) / 1000.0;
    fixture.channelBox(0)->setChecked(true);
    fixture.channelBox(1)->setChecked(true);
    moveByContextMenu(fixture.channelBox(1), QStringLiteral("Move to a new pane"));
    // Three panes for two shown curves: at least one pane has neither, and the lines must cross
    // that one too.
    panesAction(fixture, "actionEqualPanes3")->trigger();
    panesAction(fixture, "actionFitAll")->trigger();
    panesAction(fixture, "actionCursors")->trigger();
    // Lets the window settle after the cursors are switched on, so that the pane heights checked
    // next are the final ones.
    QApplication::processEvents();
    QCOMPARE(plot->axisRectCount(), 3);
    QVERIFY(plot->axisRect(2)->rect().height() > 40);
    plot->setNotAntialiasedElements(QCP::aeAll);

    const QCPRange x = plot->xAxis->range();
    // Cursor A is expected a third of the way into the visible range when the cursors are switched
    // on; a range of 0..18 s would put it at 6 s.
    const double cursorA = x.lower + x.size() / 3;
    const QColor cursorColour = lineColour(plot, QStringLiteral("cursors"));
    const QColor tagColour = lineColour(plot, QStringLiteral("overlay"));
    QVERIFY(cursorColour.isValid() && tagColour.isValid());
    // Renders anew and reads the pane count on each call, so the same check serves after the drag
    // and after a pane is removed. It needs smoothing off, as rowsDrawnAt() compares exact
    // colours.
    const auto checkDrawnInEveryPane = [&](double t, QColor colour, const char* what) {
        const QImage image = plot->toPixmap().toImage();
        for (int p = 0; p < plot->axisRectCount(); ++p) {
            QCPAxisRect* pane = plot->axisRect(p);
            const int rows = rowsDrawnAt(image, pane, t, colour);
            // Dashed, and crossed by curves: a third of the height at least.
            QVERIFY2(rows > pane->rect().height() / 3,
                     qPrintable(QStringLiteral("%1 at %2 s: %3 of %4 rows in pane %5")
                                    .arg(QLatin1String(what)).arg(t).arg(rows).arg(pane->rect().height()).arg(p + 1)));
        }
    };
    checkDrawnInEveryPane(cursorA, cursorColour, "cursor A");
    checkDrawnInEveryPane(tagTime, tagColour, "tag");

    // A dragged in the bottom pane: moved in all, the time axis stays.
    QCPAxisRect* bottom = plot->axisRect(2);
    // Rounded to the column where the line is drawn: the press has to land on the cursor to grab
    // it.
    const QPoint from(int(std::lround(bottom->axis(QCPAxis::atBottom)->coordToPixel(cursorA))), bottom->rect().center().y());
    const QPoint to = from + QPoint(120, 0);
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 6; ++step) {
        QMouseEvent move(QEvent::MouseMove, from + QPoint(20 * step, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &move);
    }
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, to);
    // Tells a cursor drag from a pan: had the press missed the line, the time range would have
    // shifted. It also makes the pixel conversion below valid for the new position.
    QCOMPARE(plot->xAxis->range(), x);
    const double movedA = plot->xAxis->pixelToCoord(to.x());
    // 120 pixels in a window 1600 wide are at least 7.5 % of the range, comfortably more than the
    // 5 % asked for.
    QVERIFY(movedA > cursorA + x.size() / 20);
    const QString times = fixture.window().findChild<QLabel*>(QStringLiteral("cursorTimes"))->text();
    QVERIFY2(times.startsWith(QStringLiteral("t_A = %1 s").arg(movedA, 0, 'f', 3)), qPrintable(times));
    checkDrawnInEveryPane(movedA, cursorColour, "dragged cursor A");

    // Removing a pane leaves one line per remaining pane, still in place.
    panesAction(fixture, "actionRemovePane")->trigger();
    QCOMPARE(plot->axisRectCount(), 2);
    checkDrawnInEveryPane(movedA, cursorColour, "cursor A after a pane went");
    checkDrawnInEveryPane(tagTime, tagColour, "tag after a pane went");
}

namespace {

// Gear (no unit) and sump temperature (degC) of frame 0x100.
const QByteArray kStatusDbc = "BO_ 256 Status: 8 TCU\n SG_ Gear : 0|4@1+ (1,0) [0|0] \"\" X\n"
                              " SG_ Temp : 8|8@1+ (1,-40) [0|0] \"degC\" X\n";
// The candump line gives the identifier in hexadecimal, the DBC in decimal: 100 here is message
// 256 there. Two frames, hence the count awaited in the status text.
const QByteArray kStatusTrace = "(0.100000) can1 100#05C8000000000000\n(0.200000) can1 100#06D2000000000000\n";

// Replaces what the file held, so the same folder can serve a second window. The data is flushed
// when `file` goes out of scope, before the caller opens the path.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The trace imported and the DBC loaded through their dialogs.
void openTraceAndDbc(WindowFixture& fixture, const QTemporaryDir& folder)
{
    const QString trace = folder.filePath(QStringLiteral("status.candump"));
    const QString dbc = folder.filePath(QStringLiteral("status.dbc"));
    writeFile(trace, kStatusTrace);
    writeFile(dbc, kStatusDbc);
    // Stands in for the file dialogs and tells them apart by caption: the DBC caption gets the
    // DBC, any other the trace. The paths are captured by value because the window keeps the
    // chooser after this function has returned.
    fixture.window().setFileChooser([trace, dbc](const QString& caption, const QString&, bool) {
        return caption == QLatin1String("Load DBC file") ? dbc : trace;
    });
    // Selects every message offered, so both signals of the DBC get a row.
    fixture.window().setDbcMessageChooser([](const QStringList& messages) { return messages; });
    fixture.window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"))->trigger();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Read candump file. 2 canbus frames")));
    fixture.window().findChild<QPushButton*>(QStringLiteral("loadCanDbc"))->click();
    // Loading goes on after the click returns; the rows are only relied on once the window reports
    // it finished.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.window().isLoadingDbc(), 20000);
}

QTableWidget* signalTable(WindowFixture& fixture)
{
    return fixture.window().findChild<QTableWidget*>(QStringLiteral("canTraceFrames"));
}

// A click on the row's "Show" cell and Space, as a user ticks it.
void showSignal(WindowFixture& fixture, int row)
{
    // The click makes the cell current and Space then toggles it, so the row must be unticked
    // beforehand. Cell rectangles are in viewport coordinates, which is why the events go to the
    // viewport.
    QTableWidget* table = signalTable(fixture);
    const QRect cell = table->visualRect(table->model()->index(row, 5));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::keyClick(table->viewport(), Qt::Key_Space);
    QTRY_COMPARE(table->item(row, 5)->checkState(), Qt::Checked);
}

void moveSignalRow(WindowFixture& fixture, int row, const QString& text)
{
    QTableWidget* table = signalTable(fixture);
    pickFromContextMenu(table->viewport(), table->visualRect(table->model()->index(row, 10)).center(), text);
}

QListWidget* derivedList(WindowFixture& fixture)
{
    return fixture.window().findChild<QListWidget*>(QStringLiteral("derivedList"));
}

// Types a definition into the derived panel as a user does; the list it lands in.
QListWidget* typeDerivedDefinition(WindowFixture& fixture, const QString& definition)
{
    auto* edit = fixture.window().findChild<QLineEdit*>(QStringLiteral("derivedDefinition"));
    edit->setFocus();
    QTest::keyClicks(edit, definition);
    QTest::keyClick(edit, Qt::Key_Return);
    return derivedList(fixture);
}

QCPAxisRect* paneOf(QCPGraph* graph)
{
    return graph->valueAxis()->axisRect();
}

} // namespace

void PlotPanesTest::signalAndDerivedCurvesKeepTheirPaneByName()
{
    QTemporaryDir folder;
    // Signal curves follow the channels' in row order; a derived curve made
    // earlier comes between.
    const auto signalGraph = [](WindowFixture& fixture, int row) -> QCPGraph* {
        QCustomPlot* plot = fixture.plot();
        for (int i = 128; i < plot->graphCount(); ++i) {
            if (plot->graph(i)->name() != QLatin1String("twice") && row-- == 0)
                return plot->graph(i);
        }
        return nullptr;
    };
    {
        WindowFixture fixture(false);
        fixture.window().resize(1600, 1000);
        openTraceAndDbc(fixture, folder);
        QCOMPARE(signalTable(fixture)->rowCount(), 2);
        showSignal(fixture, 0);
        showSignal(fixture, 1);
        QCustomPlot* plot = fixture.plot();
        // Gear and temperature share pane 1: no unit to name.
        QCOMPARE(plot->yAxis->label(), QString());

        moveSignalRow(fixture, 1, QStringLiteral("Move to a new pane"));
        QCOMPARE(plot->axisRectCount(), 2);
        QCOMPARE(paneOf(signalGraph(fixture, 1)), plot->axisRect(1));
        QCOMPARE(paneOf(signalGraph(fixture, 0)), plot->axisRect(0));
        QCOMPARE(plot->axisRect(1)->axis(QCPAxis::atLeft)->label(), QStringLiteral("degC"));
        QCOMPARE(plot->yAxis->label(), QString());

        QListWidget* list = typeDerivedDefinition(fixture, QStringLiteral("twice = ch0 * 2"));
        QCOMPARE(list->count(), 1);
        pickFromContextMenu(list->viewport(), list->visualItemRect(list->item(0)).center(),
                            QStringLiteral("Move to a new pane"));
        QCOMPARE(plot->axisRectCount(), 3);
    }
    {
        // Signal rows come back when the DBC is loaded again, in any order of
        // rows; the derived channel with the window.
        WindowFixture fixture(false);
        fixture.window().resize(1600, 1000);
        QCustomPlot* plot = fixture.plot();
        QCOMPARE(plot->axisRectCount(), 3);
        QCPGraph* derived = nullptr;
        for (int i = 0; i < plot->graphCount(); ++i) {
            if (plot->graph(i)->name() == QLatin1String("twice"))
                derived = plot->graph(i);
        }
        QVERIFY(derived);
        QCOMPARE(paneOf(derived), plot->axisRect(2));
        openTraceAndDbc(fixture, folder);
        QTRY_COMPARE(paneOf(signalGraph(fixture, 1)), plot->axisRect(1));
        QCOMPARE(paneOf(signalGraph(fixture, 0)), plot->axisRect(0));

        // One pane per unit: the shown curves without a unit, then degC.
        showSignal(fixture, 0);
        showSignal(fixture, 1);
        moveSignalRow(fixture, 1, QStringLiteral("Move to pane 1"));
        QCOMPARE(plot->yAxis->label(), QString());
        fixture.window().findChild<QAction*>(QStringLiteral("actionPanePerUnit"))->trigger();
        QCOMPARE(plot->axisRectCount(), 2);
        QCOMPARE(paneOf(signalGraph(fixture, 0)), plot->axisRect(0));
        QCOMPARE(paneOf(signalGraph(fixture, 1)), plot->axisRect(1));
        QCOMPARE(plot->axisRect(1)->axis(QCPAxis::atLeft)->label(), QStringLiteral("degC"));
        QCOMPARE(plot->yAxis->label(), QString());
    }
}

void PlotPanesTest::draggedPaneHeightsAreKept()
{
    const auto heights = [](QCustomPlot* plot) {
        // Brings the layout up to date first; otherwise the heights could be those from before the
        // last action.
        plot->replot();
        return QPair<int, int>(plot->axisRect(0)->rect().height(), plot->axisRect(1)->rect().height());
    };
    QPair<int, int> dragged;
    {
        WindowFixture fixture(false);
        fixture.window().resize(1600, 1000);
        QCustomPlot* plot = fixture.plot();
        panesAction(fixture, "actionEqualPanes2")->trigger();
        QApplication::processEvents();
        const QPair<int, int> equal = heights(plot);
        // Two pixels of slack, as the available height need not divide evenly.
        QVERIFY2(std::abs(equal.first - equal.second) <= 2, qPrintable(QStringLiteral("%1 %2").arg(equal.first).arg(equal.second)));
        // Kept to show later that the press between the panes was not taken as a pan of either
        // axis.
        const QCPRange time = plot->xAxis->range();
        const QCPRange values = plot->yAxis->range();

        // Down by 80 pixels from the middle of the gap between the panes.
        const QPoint from(plot->axisRect(0)->rect().center().x(),
                          (plot->axisRect(0)->rect().bottom() + plot->axisRect(1)->rect().top()) / 2);
        QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 4; ++step) {
            QMouseEvent move(QEvent::MouseMove, from + QPoint(0, 20 * step), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(plot, &move);
        }
        QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 80));
        dragged = heights(plot);
        // What the upper pane gains the lower one loses: 400 and 400 should become about 480 and
        // 320. Ten pixels are allowed for the way the drag is turned into heights.
        QVERIFY2(std::abs(dragged.first - equal.first - 80) <= 10 && std::abs(equal.second - dragged.second - 80) <= 10,
                 qPrintable(QStringLiteral("%1 %2 from %3 %4").arg(dragged.first).arg(dragged.second).arg(equal.first).arg(equal.second)));
        // The drag set heights, not the view.
        QCOMPARE(plot->xAxis->range(), time);
        QCOMPARE(plot->yAxis->range(), values);
    }
    WindowFixture fixture(false);
    // The same size as the first window, or the restored heights could not be compared in pixels.
    fixture.window().resize(1600, 1000);
    QApplication::processEvents();
    QCustomPlot* plot = fixture.plot();
    QCOMPARE(plot->axisRectCount(), 2);
    const QPair<int, int> restored = heights(plot);
    QVERIFY2(std::abs(restored.first - dragged.first) <= 2 && std::abs(restored.second - dragged.second) <= 2,
             qPrintable(QStringLiteral("%1 %2, dragged %3 %4").arg(restored.first).arg(restored.second).arg(dragged.first).arg(dragged.second)));
    // Equal panes again in one click.
    panesAction(fixture, "actionEqualPanes2")->trigger();
    const QPair<int, int> equal = heights(plot);
    QVERIFY(std::abs(equal.first - equal.second) <= 2);
}

void PlotPanesTest::importEndsFittedInEveryPane()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("run.log"));
    // Engine speed 800..2600 rpm and a gear 1..4 over 0..1.75 s.
    QByteArray log = "#;timestamp;Engine speed;Gear;\n";
    const int engine[] = {800, 1250, 1700, 2210, 2600, 2400, 2000, 1900};
    // Stamps run from 5000 to 6750 in steps of 250, hence 0..1.75 s. The integer division gives
    // each gear two rows: 1, 1, 2, 2 up to 4, 4.
    for (int i = 0; i < 8; ++i)
        log += QByteArray::number(i) + ';' + QByteArray::number(5000 + 250 * i) + ';' + QByteArray::number(engine[i])
               + ';' + QByteArray::number(1 + i / 2) + ";\n";
    writeFile(path, log);

    WindowFixture fixture(false);
    fixture.window().resize(1366, 768);
    fixture.window().setFileChooser([path](const QString&, const QString&, bool) { return path; });
    QCustomPlot* plot = fixture.plot();
    // Boxes ticked and pane made before the import, so that the fit at its end has two panes to
    // deal with.
    fixture.channelBox(0)->setChecked(true);
    fixture.channelBox(1)->setChecked(true);
    moveByContextMenu(fixture.channelBox(1), QStringLiteral("Move to a new pane"));
    fixture.window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"))->trigger();
    // The box takes its text from the log's header, which serves as the sign that the import has
    // come through.
    QTRY_COMPARE(fixture.channelBox(1)->text(), QStringLiteral("Gear"));

    // The time axis ends exactly on the first and last row; only the value axes below get a
    // margin.
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 1.75));
    QCOMPARE(plot->axisRect(1)->axis(QCPAxis::atBottom)->range(), QCPRange(0, 1.75));
    const QCPRange speed = plot->yAxis->range();
    // A margin of less than 200 beyond 800..2600 at either end. A gear value on this axis would
    // drag the lower end far below 600.
    QVERIFY2(speed.lower < 800 && speed.lower > 600 && speed.upper > 2600 && speed.upper < 2800,
             qPrintable(QStringLiteral("%1..%2").arg(speed.lower).arg(speed.upper)));
    const QCPRange gear = plot->axisRect(1)->axis(QCPAxis::atLeft)->range();
    // Likewise a margin below 0.5 around 1..4, which also rules out engine speed on this axis.
    QVERIFY2(gear.lower < 1 && gear.lower > 0.5 && gear.upper > 4 && gear.upper < 4.5,
             qPrintable(QStringLiteral("%1..%2").arg(gear.lower).arg(gear.upper)));
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(PlotPanesTest)
#include "tst_plotpanes.moc"

void PlotPanesTest::timeAxisLabelledOnceAtTheBottom()
{
    WindowFixture fixture(false);
    fixture.window().resize(1600, 1000);
    QCustomPlot* plot = fixture.plot();
    feedRun(fixture.window());
    panesAction(fixture, "actionEqualPanes3")->trigger();
    QApplication::processEvents();
    plot->replot();
    QCOMPARE(plot->axisRectCount(), 3);
    plot->setNotAntialiasedElements(QCP::aeAll);
    const QImage image = plot->toPixmap().toImage();
    const QColor background = image.pixelColor(plot->width() - 1, plot->height() - 1);
    // Pixels unlike the background between a pane's plotting area (its ticks
    // point inwards) and the next pane or the plot's end.
    const auto inkBelow = [&](int p) {
        QCPAxisRect* pane = plot->axisRect(p);
        const int end = p + 1 < plot->axisRectCount() ? plot->axisRect(p + 1)->outerRect().top() : plot->height();
        int ink = 0;
        for (int y = pane->rect().bottom() + 2; y < end; ++y) {
            for (int x = pane->rect().left(); x <= pane->rect().right(); ++x)
                ink += image.pixelColor(x, y) != background;
        }
        return ink;
    };
    QCPAxisRect* bottom = plot->axisRect(2);
    QVERIFY(inkBelow(2) > 100); // the tick labels
    const int bottomMargin = bottom->outerRect().bottom() - bottom->rect().bottom();
    for (int p = 0; p < 2; ++p) {
        QCPAxisRect* pane = plot->axisRect(p);
        QCOMPARE(inkBelow(p), 0);
        // The labels' height went to the plotting areas, shared equally.
        const int margin = pane->outerRect().bottom() - pane->rect().bottom();
        QVERIFY2(margin + QFontMetrics(bottom->axis(QCPAxis::atBottom)->tickLabelFont()).height() <= bottomMargin,
                 qPrintable(QStringLiteral("pane %1: margin %2, bottom pane's %3").arg(p + 1).arg(margin).arg(bottomMargin)));
        QVERIFY2(std::abs(pane->rect().height() - bottom->rect().height()) <= 2,
                 qPrintable(QStringLiteral("pane %1: %2 px high, bottom pane %3 px").arg(p + 1).arg(pane->rect().height()).arg(bottom->rect().height())));
        // Ticks and grid where the bottom pane's labels are.
        QCOMPARE(pane->axis(QCPAxis::atBottom)->tickVector(), bottom->axis(QCPAxis::atBottom)->tickVector());
        QCOMPARE(pane->rect().left(), bottom->rect().left());
        QCOMPARE(pane->rect().right(), bottom->rect().right());
    }

    // The bottom pane removed: the one above it labels the time axis now.
    panesAction(fixture, "actionRemovePane")->trigger();
    plot->replot();
    QVERIFY(plot->axisRect(1)->axis(QCPAxis::atBottom)->tickLabels());
    QVERIFY(!plot->xAxis->tickLabels());
    panesAction(fixture, "actionEqualPanes1")->trigger();
    QVERIFY(plot->xAxis->tickLabels());
}

namespace {

// Presses on `source` at `from` and moves the drag distance with the button
// held; the curve the drag then carries. Offscreen has no drag loop: the
// window's drag source hands what it carries to the test instead.
std::unique_ptr<QMimeData> dragFrom(WindowFixture& fixture, QWidget* source, QPoint from)
{
    std::unique_ptr<QMimeData> carried;
    auto* drags = fixture.window().findChild<CurveDragSource*>(QStringLiteral("curveDragSource"));
    if (!drags)
        return carried;
    drags->setDragRunner([&](QWidget*, std::unique_ptr<QMimeData> data) { carried = std::move(data); });
    QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 4; ++step) {
        QMouseEvent move(QEvent::MouseMove, from + QPoint(0, 3 * step), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(source, &move);
    }
    return carried;
}

// What the platform sends the widget under a drag that moves there and lets
// go: whether it took the drop.
bool dropOn(QWidget* target, QPoint at, const QMimeData* data)
{
    QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!enter.isAccepted() || !move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return false;
    }
    QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

void PlotPanesTest::curvesDraggedOntoAPaneMoveThere()
{
    QTemporaryDir folder;
    WindowFixture fixture(false);
    fixture.window().resize(1600, 1000);
    QCustomPlot* plot = fixture.plot();
    feedRun(fixture.window());
    openTraceAndDbc(fixture, folder);
    showSignal(fixture, 1);
    panesAction(fixture, "actionEqualPanes2")->trigger();
    plot->replot();
    QCPAxisRect* first = plot->axisRect(0);
    QCPAxisRect* second = plot->axisRect(1);

    // A channel by its name, dropped in the lower pane.
    QCheckBox* box = fixture.channelBox(1);
    const bool shown = box->isChecked();
    const QPoint onName(box->rect().right() - 4, box->rect().center().y());
    std::unique_ptr<QMimeData> channel = dragFrom(fixture, box, onName);
    QVERIFY(channel);
    QVERIFY(dropOn(plot, second->rect().center(), channel.get()));
    QCOMPARE(paneOf(plot->graph(1)), second);
    QCOMPARE(box->isChecked(), shown);
    QVERIFY(!box->isDown());

    // Outside every pane (the value labels, the gap between panes) it stays.
    channel = dragFrom(fixture, box, onName);
    QVERIFY(!dropOn(plot, QPoint(first->rect().left() - 20, first->rect().center().y()), channel.get()));
    QVERIFY(!dropOn(plot, QPoint(first->rect().center().x(), (first->rect().bottom() + second->rect().top()) / 2),
                    channel.get()));
    QCOMPARE(paneOf(plot->graph(1)), second);
    // Back up by the box itself, its indicator included.
    QStyleOptionButton option;
    option.initFrom(box);
    const QPoint onIndicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
    channel = dragFrom(fixture, box, onIndicator);
    QVERIFY(dropOn(plot, first->rect().center(), channel.get()));
    QCOMPARE(paneOf(plot->graph(1)), first);
    QCOMPARE(box->isChecked(), shown);

    // A signal row, by its name cell; elsewhere a press and move selects rows.
    QTableWidget* table = signalTable(fixture);
    QVERIFY(!dragFrom(fixture, table->viewport(), table->visualRect(table->model()->index(1, 0)).center()));
    const QPoint nameCell = table->visualRect(table->model()->index(1, 10)).center();
    std::unique_ptr<QMimeData> signal = dragFrom(fixture, table->viewport(), nameCell);
    QVERIFY(signal);
    QVERIFY(dropOn(plot, second->rect().center(), signal.get()));
    QCPGraph* signalCurve = plot->graph(plot->graphCount() - 1);
    QCOMPARE(paneOf(signalCurve), second);
    QCOMPARE(paneOf(plot->graph(1)), first);

    // A derived curve, from its line in the list.
    QListWidget* list = typeDerivedDefinition(fixture, QStringLiteral("twice = ch0 * 2"));
    QCOMPARE(list->count(), 1);
    std::unique_ptr<QMimeData> derived = dragFrom(fixture, list->viewport(), list->visualItemRect(list->item(0)).center());
    QVERIFY(derived);
    QVERIFY(dropOn(plot, second->rect().center(), derived.get()));
    QCPGraph* twice = nullptr;
    for (int i = 0; i < plot->graphCount(); ++i) {
        if (plot->graph(i)->name() == QLatin1String("twice"))
            twice = plot->graph(i);
    }
    QVERIFY(twice);
    QCOMPARE(paneOf(twice), second);

    // What is not a curve is refused.
    QMimeData text;
    text.setText(QStringLiteral("channel:1"));
    QVERIFY(!dropOn(plot, second->rect().center(), &text));
    QCOMPARE(paneOf(plot->graph(1)), first);
}
