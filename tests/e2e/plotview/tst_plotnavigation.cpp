/*
 * Checks how the plot's view moves: fitting, stepping back, zooming with the wheel, dragging and
 * following a live run. Each test builds its own window, feeds samples straight into it and
 * compares the axis ranges with values worked out from those samples. Actions that change the view
 * also leave a step for "Back", so several tests end by walking back to the ranges they started
 * from. Scrolling with live data happens some time after a sample arrives and is therefore waited
 * for, while fits and zooms are checked at once.
 */
#include "windowfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <qcustomplot.h>

#include <cmath>

using e2e::WindowFixture;

namespace {

// Engine speed (channel 0) far above the pressure (channel 1), one sample a second.
const int kEngine[] = {800, 1200, 2700, 2900, 2650};
// Small values next to large ones show which curves a fit has counted: one that included the
// hidden engine speed could not end near 20.
const int kPressure[] = {10, 30, 20, 15, 25};

// The first stamp, 1000 ms, becomes 0 s on the time axis, so the run spans 0..4 s.
void feedKnownRun(DataLoggerApp& window)
{
    for (int s = 0; s < 5; ++s)
        window.loggerDataReceived(unsigned(s), unsigned(1000 + 1000 * s), {kEngine[s], kPressure[s]});
}

// Never returns null: a missing action ends the program with its name in the message.
QAction* action(WindowFixture& fixture, const char* name)
{
    auto* found = fixture.window().findChild<QAction*>(QLatin1String(name));
    if (!found)
        qFatal("no action %s", name);
    return found;
}

// Bounds come out of floating-point sums such as 10 - 0.05 * 2890, so they are compared with a
// small tolerance and not for equality.
bool rangeIs(const QCPRange& range, double lower, double upper)
{
    return std::fabs(range.lower - lower) < 1e-9 && std::fabs(range.upper - upper) < 1e-9;
}

// Twelve digits let a failure message show small differences that the default of six would round
// away.
QString text(const QCPRange& range)
{
    return QStringLiteral("%1 .. %2").arg(range.lower, 0, 'g', 12).arg(range.upper, 0, 'g', 12);
}

void sendWheel(QCustomPlot* plot, const QPoint& at, Qt::KeyboardModifiers modifiers)
{
    // An angle delta of 120 is one notch of a common mouse wheel, turned away from the user; the
    // pixel delta stays empty, as such a wheel reports none.
    QWheelEvent wheel(at, plot->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
}

void drag(QCustomPlot* plot, const QPoint& from, const QPoint& to)
{
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, from);
    // Built by hand so that the move carries the held left button; without it the plot would see a
    // hover and not a drag.
    QMouseEvent move(QEvent::MouseMove, to, plot->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, to);
}

} // namespace

// The slots share no window or data, and init() resets the stored user state, so their order does
// not matter.
class PlotNavigationTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { e2e::resetUserState(); }

    void fitAllThenFitYThenBack();
    void homeKeyFitsAllAndPlacesNoTag();
    void shortcutsLeaveTheTagKeysAlone();
    void wheelZoomsOneAxis_data();
    void wheelZoomsOneAxis();
    void followLiveScrollsUntilThePlotIsDragged();
    void followLiveAfterADeviceRestart();
};

void PlotNavigationTest::fitAllThenFitYThenBack()
{
    WindowFixture fixture(false);
    feedKnownRun(fixture.window());
    QCustomPlot* plot = fixture.plot();

    action(fixture, "actionFitAll")->trigger();
    QVERIFY2(rangeIs(plot->xAxis->range(), 0, 4), qPrintable(text(plot->xAxis->range())));
    // 10 .. 2900 and five percent of the span on each side.
    QVERIFY2(rangeIs(plot->yAxis->range(), -134.5, 3044.5), qPrintable(text(plot->yAxis->range())));

    // Only the samples at 2 s are in view: 2700 and 20.
    plot->xAxis->setRange(1.5, 2.5);
    // Set from code, this range is no step of its own, but it is the view that the next fit saves
    // for "Back".
    plot->yAxis->setRange(0, 1024);
    action(fixture, "actionFitY")->trigger();
    QVERIFY(rangeIs(plot->xAxis->range(), 1.5, 2.5));
    // The span is 2700 - 20 = 2680 and five percent of it is 134, which gives 20 - 134 = -114 and
    // 2700 + 134 = 2834.
    QVERIFY2(rangeIs(plot->yAxis->range(), -114, 2834), qPrintable(text(plot->yAxis->range())));

    // Hidden channels do not count.
    fixture.channelBox(0)->setChecked(false);
    action(fixture, "actionFitY")->trigger();
    // One value, 20, is left in view. Its span is zero and five percent of it would give an empty
    // range, so the view takes one unit on each side.
    QVERIFY2(rangeIs(plot->yAxis->range(), 19, 21), qPrintable(text(plot->yAxis->range())));

    // Three fits were made, so three steps back follow, newest first.
    action(fixture, "actionBack")->trigger();
    QVERIFY(rangeIs(plot->yAxis->range(), -114, 2834));
    action(fixture, "actionBack")->trigger();
    QVERIFY(rangeIs(plot->yAxis->range(), 0, 1024));
    action(fixture, "actionBack")->trigger(); // the view before "Fit all"
    QVERIFY(rangeIs(plot->xAxis->range(), 0, 60));
    QVERIFY(rangeIs(plot->yAxis->range(), 0, 1024));
}

void PlotNavigationTest::homeKeyFitsAllAndPlacesNoTag()
{
    WindowFixture fixture(false);
    feedKnownRun(fixture.window());
    fixture.window().activateWindow();
    // Shortcuts work in the active window, so the key must not be sent before the desktop has
    // activated it.
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window()));
    fixture.plot()->setFocus();
    QTest::keyClick(&fixture.window(), Qt::Key_Home);
    QVERIFY2(rangeIs(fixture.plot()->xAxis->range(), 0, 4), qPrintable(text(fixture.plot()->xAxis->range())));
    // A tag would appear as a text item. Other kinds of item may be present, so the test looks at
    // the type and not at the count.
    for (int i = 0; i < fixture.plot()->itemCount(); ++i)
        QVERIFY(!qobject_cast<QCPItemText*>(fixture.plot()->item(i)));
}

void PlotNavigationTest::shortcutsLeaveTheTagKeysAlone()
{
    WindowFixture fixture(false);
    // Keys that place a tag when pressed during a run; the digits are added below.
    QList<int> tagKeys{Qt::Key_S, Qt::Key_L, Qt::Key_H, Qt::Key_P, Qt::Key_T, Qt::Key_W, Qt::Key_K,
                       Qt::Key_X, Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_Up, Qt::Key_Down};
    for (int digit = Qt::Key_0; digit <= Qt::Key_9; ++digit)
        tagKeys << digit;
    int shortcuts = 0;
    for (QAction* each : fixture.window().findChildren<QAction*>()) {
        for (const QKeySequence& sequence : each->shortcuts()) {
            ++shortcuts;
            // Tags ignore modifiers, so Ctrl+S would take "Engine stall" as well.
            const int key = sequence[0] & ~int(Qt::KeyboardModifierMask);
            QVERIFY2(!tagKeys.contains(key), qPrintable(each->text() + QLatin1Char(' ') + sequence.toString()));
        }
    }
    // The exact count also keeps the loop honest: had it found no shortcuts, it would have passed
    // without checking one.
    QCOMPARE(shortcuts, 5); // Home, Ctrl+Y, End, Backspace, Ctrl+Shift+E (export CAN frames)
}

void PlotNavigationTest::wheelZoomsOneAxis_data()
{
    QTest::addColumn<QString>("where");
    // Stored as a plain int, which the test data table takes without registering a type; the test
    // turns it back into modifiers.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("timeZoomed");
    QTest::addColumn<bool>("valuesZoomed");
    QTest::newRow("inside") << "inside" << int(Qt::NoModifier) << true << true;
    QTest::newRow("over the time axis") << "time axis" << int(Qt::NoModifier) << true << false;
    QTest::newRow("over the value axis") << "value axis" << int(Qt::NoModifier) << false << true;
    QTest::newRow("Ctrl: time only") << "inside" << int(Qt::ControlModifier) << true << false;
    QTest::newRow("Shift: values only") << "inside" << int(Qt::ShiftModifier) << false << true;
}

void PlotNavigationTest::wheelZoomsOneAxis()
{
    QFETCH(QString, where);
    QFETCH(int, modifiers);
    QFETCH(bool, timeZoomed);
    QFETCH(bool, valuesZoomed);
    WindowFixture fixture(false);
    fixture.window().resize(1366, 768);
    QCustomPlot* plot = fixture.plot();
    QTRY_VERIFY(plot->width() > 200 && plot->height() > 200);
    plot->replot();
    // The pointer positions are derived from this rectangle, so it is read after the window has
    // been resized and laid out.
    const QRect area = plot->axisRect()->rect();
    QPoint at = area.center();
    // The axis rectangle ends at the axis line, so ten pixels below or left of it is over the axis
    // and its labels.
    if (where == QLatin1String("time axis"))
        at = QPoint(area.center().x(), area.bottom() + 10);
    else if (where == QLatin1String("value axis"))
        at = QPoint(area.left() - 10, area.center().y());

    // Kept for two checks: the size after the zoom and the exact range after "Back".
    const QCPRange timeBefore = plot->xAxis->range();
    const QCPRange valuesBefore = plot->yAxis->range();
    sendWheel(plot, at, Qt::KeyboardModifiers(modifiers));
    // One notch in shows 0.85 of the range.
    QCOMPARE(qRound(plot->xAxis->range().size() * 100), qRound(timeBefore.size() * (timeZoomed ? 85 : 100)));
    // Both sides are scaled by 100 and rounded to compare whole numbers. A range of 0..1024 zoomed
    // by one notch has size 870.4, which gives 87040 on each side.
    QCOMPARE(qRound(plot->yAxis->range().size() * 100), qRound(valuesBefore.size() * (valuesZoomed ? 85 : 100)));
    QVERIFY(!action(fixture, "actionFollowLive")->isChecked());

    // A single step restores both axes, even where the wheel zoomed both at once.
    action(fixture, "actionBack")->trigger();
    QCOMPARE(plot->xAxis->range(), timeBefore);
    QCOMPARE(plot->yAxis->range(), valuesBefore);
}

void PlotNavigationTest::followLiveScrollsUntilThePlotIsDragged()
{
    WindowFixture fixture(false);
    fixture.window().resize(1366, 768);
    DataLoggerApp& window = fixture.window();
    QCustomPlot* plot = fixture.plot();
    QAction* follow = action(fixture, "actionFollowLive");
    // Starting a run switches following on without a click.
    window.loggerStarted();
    QVERIFY(follow->isChecked());

    // 75.5 s of a run in a 60 s wide view: the view ends at the newest sample.
    for (int s = 0; s <= 75; ++s)
        window.loggerDataReceived(unsigned(s), unsigned(5000 + 1000 * s), {s});
    // The newest stamp is 80500 and the first 5000, so the view ends at 75.5 s and starts 60 s
    // earlier, at 15.5 s.
    window.loggerDataReceived(76, 5000 + 75500, {76});
    QVERIFY2(e2e::waitFor([&] { return rangeIs(plot->xAxis->range(), 15.5, 75.5); }), qPrintable(text(plot->xAxis->range())));

    QTRY_VERIFY(plot->width() > 200);
    const QPoint centre = plot->axisRect()->rect().center();
    // Dragging to the right brings earlier times into view, so the upper end drops below the
    // newest sample.
    drag(plot, centre, centre + QPoint(150, 0));
    QVERIFY(!follow->isChecked());
    const QCPRange dragged = plot->xAxis->range();
    QVERIFY2(dragged.upper < 75.5 - 1, qPrintable(text(dragged)));
    // A drag shifts the view and must not stretch it.
    QCOMPARE(dragged.size(), 60.0);

    // New samples no longer move the view.
    window.loggerDataReceived(77, 5000 + 80000, {77});
    // Long enough for a delayed scroll to show itself; comparing at once would pass even if
    // following were still on.
    QTest::qWait(300);
    QCOMPARE(plot->xAxis->range(), dragged);

    // Back to the view the drag started from; one click follows again.
    action(fixture, "actionBack")->trigger();
    QVERIFY(rangeIs(plot->xAxis->range(), 15.5, 75.5));
    follow->trigger();
    QVERIFY(follow->isChecked());
    // The sample at 85000 - 5000 = 80 s arrived while following was off. Switching it on jumps
    // there without waiting for another sample.
    QVERIFY2(e2e::waitFor([&] { return rangeIs(plot->xAxis->range(), 20, 80); }), qPrintable(text(plot->xAxis->range())));
}

void PlotNavigationTest::followLiveAfterADeviceRestart()
{
    WindowFixture fixture(false);
    fixture.window().resize(1366, 768);
    DataLoggerApp& window = fixture.window();
    QCustomPlot* plot = fixture.plot();
    QAction* follow = action(fixture, "actionFollowLive");
    QVERIFY(!follow->isChecked());
    // Before a run starts there is nothing to follow, so the action is greyed out as well as
    // unchecked.
    QVERIFY(!follow->isEnabled());
    window.loggerStarted();
    QVERIFY(follow->isChecked());
    for (int s = 0; s <= 10; ++s)
        window.loggerDataReceived(unsigned(s), unsigned(3000000 + 1000 * s), {s});
    // The device restarts: its stamps begin again near zero, 2990 s before
    // the first sample of the run.
    for (int s = 0; s <= 5; ++s)
        window.loggerDataReceived(unsigned(11 + s), unsigned(10000 + 1000 * s), {s});
    // The last stamp is 15000 and the first was 3000000, so the newest sample sits at -2985 s. The
    // view follows the sample that arrived last, not the largest time, which would be 10 s. The
    // difference has to be signed, or it would wrap to a huge positive time.
    QVERIFY2(e2e::waitFor([&] { return rangeIs(plot->xAxis->range(), -2985.0 - 60, -2985.0); }),
             qPrintable(text(plot->xAxis->range())));
    auto* stop = window.findChild<QAbstractButton*>(QStringLiteral("stopLogging"));
    QVERIFY(stop);
    // A disabled button ignores clicks.
    stop->setEnabled(true); // offline: the button stands for the device's stop
    QTest::mouseClick(stop, Qt::LeftButton);
    // Stopping the run ends following too.
    QVERIFY(!follow->isChecked());
}

// Supplies main() with a QApplication, which the widgets need before the first window is built.
QTEST_MAIN(PlotNavigationTest)
#include "tst_plotnavigation.moc"
