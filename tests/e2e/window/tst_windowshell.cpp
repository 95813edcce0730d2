/*
 * Starts the real DataLoggerApp window through e2e::WindowFixture and checks it from outside,
 * finding its controls by object name. Stored state is the thread through most tests: values under
 * "ui/..." keys are written either by a window or directly through e2e::windowSettings(), and the
 * next window has to read them while it starts. Settings must therefore be seeded before the
 * fixture is built. recreateWindow() closes that loop within one test, and init() wipes the state
 * between tests.
 */
#include "windowfixture.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

using e2e::WindowFixture;

class WindowShellTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function, so settings stored by one test cannot become
    // the starting values of the next.
    void init() { e2e::resetUserState(); }

    void firstStartShowsTheDefaults();
    void closingAndStartingAgainRestoresWhatWasLeft();
    void maximizedStateIsRestored();
    void unreadableValuesFallBack();
    void restoredControlsRunTheirSlots();
    void formHasTheControls();
    void buttonsWithoutHandlersDoNothing();
};

void WindowShellTest::firstStartShowsTheDefaults()
{
    WindowFixture fixture(false);
    DataLoggerApp& window = fixture.window();
    QCOMPARE(window.objectName(), QStringLiteral("DataLoggerApp"));
    QCOMPARE(window.windowTitle(), QStringLiteral("DataLoggerApp"));
    QVERIFY(!window.windowIcon().isNull());
    // Nine tenths of the screen, centred; never below what the controls need,
    // nor off the screen's top left.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // expandedTo() takes the larger value per dimension. A 1920x1080 screen gives 1728x972; were
    // the minimum hint 1800 wide, the result would be 1800x972.
    QCOMPARE(window.size(), (screen.size() * 0.9).expandedTo(window.minimumSizeHint()));
    // With a screen 800 wide and a window 1000 wide, the centre 399 minus 500 gives -101, and the
    // clamp puts the window at the left edge instead.
    QCOMPARE(window.pos(), QPoint(std::max(screen.left(), screen.center().x() - window.width() / 2),
                                  std::max(screen.top(), screen.center().y() - window.height() / 2)));
    QVERIFY(!window.isMaximized());
    QCOMPARE(fixture.widget<QComboBox>(QStringLiteral("channelCount"))->currentText(), QStringLiteral("64 channels"));
    QCOMPARE(fixture.widget<QSpinBox>(QStringLiteral("refreshRate"))->value(), 1);
    QCOMPARE(fixture.widget<QCheckBox>(QStringLiteral("autostart"))->checkState(), Qt::Unchecked);
    QCOMPARE(fixture.widget<QPushButton>(QStringLiteral("pushButton_2"))->text(), QStringLiteral("Connect"));
    QVERIFY(QDir(e2e::vornaqtelPath()).exists());

    // The status line shows what the window reports.
    emit window.addLog(QStringLiteral("hello"));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("hello"));
}

// The values set here all differ from the first-start defaults (25 against 1, index 3 against 0,
// checked against unchecked), so a restart that merely fell back to defaults would fail.
void WindowShellTest::closingAndStartingAgainRestoresWhatWasLeft()
{
    WindowFixture fixture(false);
    // A window cannot be made smaller than its minimum, so the size is built on the hint rather
    // than fixed. The odd extra pixels keep it distinct from the minimum itself.
    const QSize size = fixture.window().minimumSizeHint() + QSize(41, 23);
    fixture.window().resize(size);
    fixture.window().move(50, 70);
    fixture.widget<QSpinBox>(QStringLiteral("refreshRate"))->setValue(25);
    fixture.widget<QComboBox>(QStringLiteral("channelCount"))->setCurrentIndex(3);
    fixture.widget<QCheckBox>(QStringLiteral("autostart"))->setChecked(true);
    // The window system may apply a resize late. Restarting before it has arrived could store the
    // old size.
    QTRY_COMPARE(fixture.window().size(), size);

    fixture.recreateWindow();
    QCOMPARE(fixture.window().size(), size);
    QCOMPARE(fixture.window().pos(), QPoint(50, 70));
    QCOMPARE(fixture.widget<QSpinBox>(QStringLiteral("refreshRate"))->value(), 25);
    QCOMPARE(fixture.widget<QComboBox>(QStringLiteral("channelCount"))->currentIndex(), 3);
    QCOMPARE(fixture.widget<QCheckBox>(QStringLiteral("autostart"))->checkState(), Qt::Checked);
}

void WindowShellTest::maximizedStateIsRestored()
{
    // Seeded before the fixture exists, because the window takes the key into account while
    // starting.
    e2e::windowSettings()->setValue(QStringLiteral("ui/isMaximized"), true);
    WindowFixture fixture(false);
    // Maximizing is confirmed by the window system asynchronously, hence the polling here and
    // after showNormal().
    QTRY_VERIFY(fixture.window().isMaximized());
    fixture.recreateWindow();
    QTRY_VERIFY(fixture.window().isMaximized());
    fixture.window().showNormal();
    QTRY_VERIFY(!fixture.window().isMaximized());
    fixture.recreateWindow();
    QVERIFY(!fixture.window().isMaximized());
    QCOMPARE(e2e::windowSettings()->value(QStringLiteral("ui/isMaximized")).toBool(), false);
}

// Takes the splitter state of an untouched start as the reference, then starts again on values of
// the wrong type and expects the same defaults.
void WindowShellTest::unreadableValuesFallBack()
{
    QByteArray defaultSplitter;
    {
        WindowFixture fixture(false);
        defaultSplitter = fixture.widget<QSplitter>(QStringLiteral("splitter"))->saveState();
    }
    // The first fixture has gone out of scope by now, so whatever it stored on closing is wiped as
    // well.
    e2e::resetUserState();
    {
        auto settings = e2e::windowSettings();
        settings->setValue(QStringLiteral("ui/refreshRate"), QStringLiteral("fast"));
        settings->setValue(QStringLiteral("ui/channelsCount"), QStringLiteral("many"));
        // QSplitter::restoreState() rejects data without its own marker and leaves the sections as
        // they were.
        settings->setValue(QStringLiteral("ui/channelLayout"), QByteArray("not a splitter state"));
        settings->setValue(QStringLiteral("ui/size"), QStringLiteral("big"));
    }
    WindowFixture fixture(false);
    // 1 is the default and also the spin box's minimum, so a failed conversion to 0 would be
    // raised to it too.
    QCOMPARE(fixture.widget<QSpinBox>(QStringLiteral("refreshRate"))->value(), 1);
    QCOMPARE(fixture.widget<QComboBox>(QStringLiteral("channelCount"))->currentIndex(), 0);
    // saveState() includes the section sizes, so this also relies on the window coming up at its
    // usual size despite the unreadable "ui/size".
    QCOMPARE(fixture.widget<QSplitter>(QStringLiteral("splitter"))->saveState(), defaultSplitter);
}

// Restoring a value goes through the control, whose change slot writes back to the settings. The
// stored 7 therefore ends up as -1 after a start.
void WindowShellTest::restoredControlsRunTheirSlots()
{
    {
        auto settings = e2e::windowSettings();
        settings->setValue(QStringLiteral("ui/channelsCount"), 7);
        // The check state is stored as its Qt number: 2 is Qt::Checked, and the 0 expected at the
        // end is Qt::Unchecked.
        settings->setValue(QStringLiteral("ui/autostart"), 2);
    }
    WindowFixture fixture(false);
    // No such item: the combo has no selection, and its slot stores that.
    QCOMPARE(fixture.widget<QComboBox>(QStringLiteral("channelCount"))->currentIndex(), -1);
    QCOMPARE(e2e::windowSettings()->value(QStringLiteral("ui/channelsCount")).toInt(), -1);
    QCOMPARE(fixture.widget<QCheckBox>(QStringLiteral("autostart"))->checkState(), Qt::Checked);
    fixture.widget<QCheckBox>(QStringLiteral("autostart"))->setChecked(false);
    QCOMPARE(e2e::windowSettings()->value(QStringLiteral("ui/autostart")).toInt(), 0);
}

void WindowShellTest::formHasTheControls()
{
    WindowFixture fixture(false);
    auto* toolRow = fixture.window().findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout_2"));
    QVERIFY(toolRow);
    QStringList names;
    // Walks the row in layout order, so a moved control fails as well as a missing one.
    // itemAt(i)->widget() is null for a spacer or a nested layout, so the row may contain nothing
    // but widgets.
    for (int i = 0; i < toolRow->count(); ++i)
        names.append(toolRow->itemAt(i)->widget()->objectName());
    QCOMPARE(names, QStringList({"selectChannels", "startLogging", "stopLogging", "channelCount", "passiveDatalogger",
                                 "dataSelectorShow", "virtualInputsShow", "canMsg", "autostart", "refreshRate"}));
    // The last four tool buttons share the first row with the port choice and
    // the plot's tools, so neither row is wider than a laptop screen.
    auto* portRow = fixture.window().findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout"));
    QVERIFY(portRow);
    names.clear();
    for (int i = 0; i < portRow->count(); ++i)
        names.append(portRow->itemAt(i)->widget()->objectName());
    QCOMPARE(names, QStringList({"zmuSerialNumber", "pushButton_2", "plotToolBar", "calibrationStart", "mapTuner",
                                 "candump", "faultStatus"}));
    auto* rate = fixture.widget<QSpinBox>(QStringLiteral("refreshRate"));
    QCOMPARE(rate->minimum(), 1);
    QCOMPARE(rate->maximum(), 2000);
    QCOMPARE(rate->singleStep(), 5);
    QCOMPARE(rate->suffix(), QStringLiteral("ms"));
    auto* candump = fixture.widget<QPushButton>(QStringLiteral("candump"));
    QVERIFY(candump->isCheckable() && !candump->isChecked() && !candump->isFlat());
    QCOMPARE(fixture.widget<QPushButton>(QStringLiteral("mapTuner"))->text(), QStringLiteral("Deselect All"));
    QCOMPARE(fixture.widget<QPushButton>(QStringLiteral("faultStatus"))->text(), QStringLiteral("Faults: 0/0"));

    auto* trace = fixture.widget<QTableWidget>(QStringLiteral("canTraceFrames"));
    QCOMPARE(trace->columnCount(), 11);
    QCOMPARE(trace->rowCount(), 0);
    QStringList titles;
    // QCOMPARE leaves the function on failure, so the loop is reached only with 11 columns.
    for (int column = 0; column < 11; ++column)
        titles.append(trace->horizontalHeaderItem(column)->text());
    QCOMPARE(titles, QStringList({"Frame", "Offset", "Length", "Multiplier", "Add", "Show", "Mux offset",
                                  "Mux length", "Mux value", "FrameLength", "Name"}));
    QCOMPARE(fixture.widget<QListWidget>(QStringLiteral("canFrameIds"))->maximumWidth(), 200);

    auto* file = fixture.window().findChild<QMenu*>(QStringLiteral("menuFile"));
    QVERIFY(file);
    QCOMPARE(file->title(), QStringLiteral("File"));
    QStringList actions;
    // A separator is an action too, with empty text, which gives the "" among the expected
    // entries.
    for (QAction* action : file->actions())
        actions.append(action->text());
    // After a separator, the exports.
    QCOMPARE(actions, QStringList({"Open", "Open with Timestamp", "", "Export plot as PNG…", "Export plot as PDF…",
                                   "Export CSV…", "Export CAN frames as…"}));
    QVERIFY(fixture.window().findChild<QToolBar*>(QStringLiteral("mainToolBar")));
}

// click() and trigger() run connected slots before they return, so a message from a handler would
// already be in statusMessages() at the check.
void WindowShellTest::buttonsWithoutHandlersDoNothing()
{
    WindowFixture fixture(false);
    fixture.widget<QPushButton>(QStringLiteral("selectChannels"))->click();
    fixture.widget<QPushButton>(QStringLiteral("pushButton_4"))->click();
    fixture.window().findChild<QAction*>(QStringLiteral("actionOpen"))->trigger();
    QVERIFY(fixture.statusMessages().isEmpty());
}

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_MAIN(WindowShellTest)
#include "tst_windowshell.moc"
