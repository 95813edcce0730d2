/*
 * Checks that the main window and its panels fit a 1366 x 768 screen, and that the channel search
 * limits what the select buttons act on. Each test builds its own window through WindowFixture and
 * finds controls by object name, so renaming a control in the window breaks these tests. Saved
 * user state is reset first, because the channel selection is written to the settings and would
 * otherwise carry over.
 */
#include "windowfixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <qcustomplot.h>

using e2e::WindowFixture;

namespace {

// Maps the widget's top-left corner into window coordinates, so widgets nested at different depths
// can be compared with the window's own rect. The window must be an ancestor of the widget.
QRect rectIn(const QWidget* widget, const QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Collects labels in channel index order, so callers can compare against an exact list and also
// catch a channel that should not be in it.
QStringList checkedLabels(WindowFixture& fixture, bool checked)
{
    QStringList labels;
    for (int i = 0; i < 128; ++i) {
        if (fixture.channelBox(i)->isChecked() == checked)
            labels << fixture.channelBox(i)->text();
    }
    return labels;
}

} // namespace

class WindowLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before each data row.
    void init() { e2e::resetUserState(); }

    void fitsALaptopScreenWithAllPanels_data();
    void fitsALaptopScreenWithAllPanels();
    void channelSearchSelectsWhatItFinds();
};

void WindowLayoutTest::fitsALaptopScreenWithAllPanels_data()
{
    QTest::addColumn<bool>("measuring");
    QTest::newRow("fresh window") << false;
    // Long channel names from the configuration, data, cursors and legend on.
    QTest::newRow("measuring") << true;
}

void WindowLayoutTest::fitsALaptopScreenWithAllPanels()
{
    QFETCH(bool, measuring);
    WindowFixture fixture(false);
    QMainWindow& window = fixture.window();
    if (measuring) {
        for (int i = 0; i < 128; ++i)
            fixture.channelBox(i)->setText(QStringLiteral("Output shaft speed, filtered (Freq%1)").arg(i));
        // Two samples with one value for each of the 128 channels, the second with a later
        // timestamp and other values.
        fixture.window().loggerDataReceived(0, 1000, std::vector<int>(128, 5));
        fixture.window().loggerDataReceived(1, 2000, std::vector<int>(128, 7));
        for (const char* name : {"actionCursors", "actionLegend"})
            fixture.window().findChild<QAction*>(QLatin1String(name))->trigger();
    }
    for (const char* name : {"dataSelectorShow", "virtualInputsShow", "canMsg"})
        QVERIFY(fixture.widget<QCheckBox>(QLatin1String(name))->isChecked());
    // Takes the larger value per dimension: a hint of 1200 x 700 and a minimum of 1300 x 600 would
    // give 1300 x 700.
    const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize());
    QVERIFY2(minimum.width() <= 1366 && minimum.height() <= 768,
             qPrintable(QStringLiteral("%1 x %2").arg(minimum.width()).arg(minimum.height())));

    window.resize(1366, 768);
    // A resize may take effect only once events are processed, so the size is polled before any
    // geometry is read.
    QTRY_COMPARE(window.size(), QSize(1366, 768));
    // Every control of the fixed rows lies wholly inside the window.
    for (const char* name : {"zmuSerialNumber", "pushButton_2", "plotToolBar", "calibrationStart", "mapTuner",
                             "candump", "faultStatus", "selectChannels", "startLogging", "stopLogging", "channelCount",
                             "refreshRate", "canTraceFrames", "canFrameIds", "addCanTrace", "saveCanSignals",
                             "loadCanSignals", "statusBar", "channelFilter", "selectAllChannels", "selectNoChannels",
                             "dataSeriesWidget"}) {
        auto* widget = fixture.widget<QWidget>(QLatin1String(name));
        QVERIFY2(widget && widget->isVisible(), name);
        // The whole rect must fit: a control 80 wide at x = 1300 ends at pixel 1379, past the last
        // one, 1365, and fails.
        QVERIFY2(window.rect().contains(rectIn(widget, &window)), name);
    }
    auto* tools = fixture.widget<QToolBar>(QStringLiteral("plotToolBar"));
    for (QAction* action : tools->actions()) {
        // A toolbar that is too narrow hides the buttons that don't fit behind its extension
        // button, so a hidden one means lack of room. Separators don't count.
        if (!action->isSeparator())
            QVERIFY2(tools->widgetForAction(action)->isVisible(), qPrintable(action->text()));
    }
    // The side panels scroll up and down when the screen is short: all reachable.
    auto* side = fixture.widget<QScrollArea>(QStringLiteral("addonsScroll"));
    for (const char* name : {"CanbusWidget", "canMsgSend", "virtualInputsWidget"}) {
        auto* widget = fixture.widget<QWidget>(QLatin1String(name));
        // Being visible here means shown, even if scrolled out of view, which is why lying inside
        // the scroll area is checked too.
        QVERIFY2(side->widget()->isAncestorOf(widget) && widget->isVisible(), name);
    }
    QVERIFY(side->widget()->width() <= side->viewport()->width()); // never sideways
}

void WindowLayoutTest::channelSearchSelectsWhatItFinds()
{
    WindowFixture fixture(false);
    auto* search = fixture.widget<QLineEdit>(QStringLiteral("channelFilter"));
    fixture.channelBox(40)->setText(QStringLiteral("Line pressure"));
    fixture.channelBox(41)->setText(QStringLiteral("Clutch PRESSURE"));
    search->setText(QStringLiteral("pressure"));
    QStringList found;
    for (int i = 0; i < 128; ++i) {
        // Looks at the box's own hidden flag, which doesn't depend on whether its parents are
        // shown.
        if (!fixture.channelBox(i)->isHidden())
            found << fixture.channelBox(i)->text();
    }
    // Both spellings match, so the search ignores case.
    QCOMPARE(found, QStringList({"Line pressure", "Clutch PRESSURE"}));

    fixture.widget<QPushButton>(QStringLiteral("selectNoChannels"))->click();
    // The other 126 channels stay checked: the button clears only those the search shows.
    QCOMPARE(checkedLabels(fixture, false), QStringList({"Line pressure", "Clutch PRESSURE"}));
    QVERIFY(!fixture.plot()->graph(40)->visible() && !fixture.plot()->graph(41)->visible());
    QVERIFY(fixture.plot()->graph(39)->visible());
    auto settings = e2e::windowSettings();
    QCOMPARE(settings->value(QStringLiteral("ui/channels/40/selected")).toBool(), false);
    QCOMPARE(settings->value(QStringLiteral("ui/channels/39/selected")).toBool(), true);

    search->clear();
    for (int i = 0; i < 128; ++i)
        QVERIFY(!fixture.channelBox(i)->isHidden());
    // A channel a data log marks unused ("x") stays out after a search.
    fixture.channelBox(50)->setText(QStringLiteral("x"));
    // Typed key by key, so the filter runs for each prefix, and "x" matches none of them.
    QTest::keyClicks(search, QStringLiteral("data"));
    search->clear();
    QVERIFY(fixture.channelBox(50)->isHidden());
    QVERIFY(!fixture.channelBox(51)->isHidden());
    fixture.widget<QPushButton>(QStringLiteral("mapTuner"))->click();
    search->setText(QStringLiteral("data 12"));
    fixture.widget<QPushButton>(QStringLiteral("selectAllChannels"))->click();
    // Matching is by substring, giving "data 12" and "data 120" to "data 128". Labels count from
    // 1, so "data 128" is index 127 in the settings key below.
    QCOMPARE(checkedLabels(fixture, true),
             QStringList({"data 12", "data 120", "data 121", "data 122", "data 123", "data 124", "data 125",
                          "data 126", "data 127", "data 128"}));
    QCOMPARE(e2e::windowSettings()->value(QStringLiteral("ui/channels/127/selected")).toBool(), true);

    // The search goes with the channel panel.
    fixture.widget<QCheckBox>(QStringLiteral("dataSelectorShow"))->setChecked(false);
    QVERIFY(fixture.widget<QWidget>(QStringLiteral("channelTools"))->isHidden());
    fixture.widget<QCheckBox>(QStringLiteral("dataSelectorShow"))->setChecked(true);
    QVERIFY(!fixture.widget<QWidget>(QStringLiteral("channelTools"))->isHidden());
}

QTEST_MAIN(WindowLayoutTest)
#include "tst_windowlayout.moc"
