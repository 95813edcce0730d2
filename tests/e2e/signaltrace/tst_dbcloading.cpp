/*
 * Drives the logger window through loading, ticking, reloading and removing the signals of a DBC
 * file, and checks the table, the curves, the status texts and the CSV export. A test first opens
 * a window and imports five known CAN frames, then keeps the default DBC path or sets its own and
 * clicks the load button. The choosers installed in the window read the test object's members when
 * they are called, so a test sets its answers before the click. Loading runs on a thread, so
 * results may be checked only once isLoadingDbc has turned false.
 */
#include "curvepoints.h"
#include "windowfixture.h"

#include <QStyledItemDelegate>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

using e2e::WindowFixture;
using signaltrace::curve;
using signaltrace::Point;
using signaltrace::writeFile;

namespace {

// Must match the caption the window passes for the DBC dialog; otherwise the chooser would answer
// with the candump trace.
const QString kDbcCaption = QStringLiteral("Load DBC file");

} // namespace

// Cells are addressed by logical column: 0 id, 1 start bit, 2 length, 3 factor, 4 offset, 5
// display code with its tick, 6 to 8 start, length and value of the page selector, 9 payload
// length with -1 for no limit, 10 name. Qt Test calls init and cleanup around every test function
// and every data row.
class DbcLoadingTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadsRowsShownOffAndDrawsTickedOnes();
    void keepsExactFactorsAndReportsWhatItSkipped();
    void loadsChosenMessages_data();
    void loadsChosenMessages();
    void pickerFindsAndLoadsChosenSignals();
    void reloadKeepsTicksAndRemoveTakesTheRows();
    void loadsNothingFromFilesThatAreNoDbc_data();
    void loadsNothingFromFilesThatAreNoDbc();

private:
    // A window without device, with frames of the fixture's messages imported.
    void openWindowWithFrames();
    void tick(int row, bool ticked);
    // Clicks "Load DBC" and waits until the file read on its thread is in.
    void clickLoadDbc();
    QTableWidget* table() const { return window->widget<QTableWidget>(QStringLiteral("canTraceFrames")); }
    // The first 128 graphs belong to the channels, so row 6 draws on graph 134. A row has its
    // graph even while it is unticked and the graph is empty.
    QCPGraph* rowGraph(int row) const { return window->plot()->graph(128 + row); }
    QStringList rowTexts(int row) const;

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<WindowFixture> window;
    QString chosenDbc;
    QString chosenSave; // what save dialogs answer
    QStringList offeredMessages; // what the message dialog was asked with
    QStringList chosenMessages;  // its answer; all offered when unset
    // A flag of its own, because an empty chosenMessages is a valid answer: the cancelled dialog.
    bool chooseAll = true;
};

void DbcLoadingTest::init()
{
    e2e::resetUserState();
    folder = std::make_unique<QTemporaryDir>();
    chosenDbc = QStringLiteral(DATALOGGER_TEST_DATA_DIR "/dbc/transmission.dbc");
    offeredMessages.clear();
    chosenMessages.clear();
    chooseAll = true;
}

void DbcLoadingTest::cleanup()
{
    // The window goes first, as it worked on files inside the folder.
    window.reset();
    folder.reset();
}

void DbcLoadingTest::openWindowWithFrames()
{
    window = std::make_unique<WindowFixture>(false);
    const QString trace = folder->filePath(QStringLiteral("trace.candump"));
    // The trace path is captured by value because the chooser outlives this function; chosenDbc is
    // read through this, so a test can change it after the window is open.
    window->window().setFileChooser([this, trace](const QString& caption, const QString&, bool save) {
        if (save)
            return chosenSave;
        return caption == kDbcCaption ? chosenDbc : trace;
    });
    window->window().setDbcMessageChooser([this](const QStringList& messages) {
        offeredMessages = messages;
        return chooseAll ? messages : chosenMessages;
    });
    // Gear 5 and 160 degC, then gear 6 and 170 degC; the extended frames
    // carry clutch A at 100 bar (page 0), then clutch B and a line pressure
    // of -10 bar (page 1).
    writeFile(trace, "(0.000000) can1 7DF#00\n"
                     "(0.100000) can1 100#05C8000000000000\n"
                     "(0.150000) can1 18FF00FE#0010270000000000\n"
                     "(0.200000) can1 100#06D2000000000000\n"
                     "(0.250000) can1 18FF00FE#01E803FF9C000000\n");
    auto* open = window->window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"));
    // QVERIFY returns from this helper only: the calling test goes on after a failure here.
    QVERIFY(open);
    open->trigger();
    QVERIFY(window->waitForStatus(QStringLiteral("Read candump file. 5 canbus frames")));
}

void DbcLoadingTest::clickLoadDbc()
{
    window->widget<QPushButton>(QStringLiteral("loadCanDbc"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->window().isLoadingDbc(), 20000);
}

void DbcLoadingTest::tick(int row, bool ticked)
{
    QAbstractItemModel* model = table()->model();
    // A true result only means that the model took the value. The window may take the tick back
    // afterwards, as it does for a row whose code is 0, so tests check checkState where it
    // matters.
    QVERIFY(model->setData(model->index(row, 5), ticked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
}

QStringList DbcLoadingTest::rowTexts(int row) const
{
    QStringList texts;
    for (int column = 0; column < 11; ++column)
        texts << (table()->item(row, column) ? table()->item(row, column)->text() : QStringLiteral("<none>"));
    return texts;
}

void DbcLoadingTest::loadsRowsShownOffAndDrawsTickedOnes()
{
    openWindowWithFrames();
    auto* load = window->widget<QPushButton>(QStringLiteral("loadCanDbc"));
    QVERIFY(load);
    QCOMPARE(load->text(), QStringLiteral("Load DBC"));
    auto* loadSignals = window->widget<QPushButton>(QStringLiteral("loadCanSignals"));
    QCOMPARE(load->parentWidget(), loadSignals->parentWidget());
    QVERIFY(e2e::waitFor([&] { return load->isVisible() && load->geometry().top() >= loadSignals->geometry().bottom(); }));

    window->clearStatus();
    clickLoadDbc();
    // Twelve signals are in the file; the one of the pseudo message is skipped, which leaves
    // eleven rows and eleven graphs.
    QCOMPARE(table()->rowCount(), 11);
    QCOMPARE(window->plot()->graphCount(), 128 + 11);
    QCOMPARE(rowTexts(1), (QStringList{"0x100", "8", "8", "1", "-40", "1", "0", "0", "0x0", "-1",
                                       QStringLiteral("TransmissionStatus.OilTemperature [\u00b0C]")}));
    // Signed big-endian signal, code 4: its 16 bits start at bit 24, and it counts only in frames
    // whose first byte is 1.
    QCOMPARE(rowTexts(8), (QStringList{"0x18ff00fe", "24", "16", "0.1", "0", "4", "0", "8", "0x1", "-1",
                                       "ClutchPressures.LinePressure [bar]"}));
    QCOMPARE(window->statusMessages().size(), 1);
    QVERIFY2(window->lastStatus().startsWith(QStringLiteral(
                 "Loaded 11 signals of transmission.dbc, shown off; 1 skipped, first VECTOR__INDEPENDENT_SIG_MSG.Spare")),
             qPrintable(window->lastStatus()));
    // Loaded rows start hidden: the code is filled in, but without the tick the graph stays empty.
    for (int row = 0; row < 11; ++row) {
        QCOMPARE(table()->item(row, 5)->checkState(), Qt::Unchecked);
        QVERIFY(curve(rowGraph(row)).isEmpty());
    }

    tick(1, true);
    // Byte 1 is 0xC8 = 200, then 0xD2 = 210, and the offset -40 gives 160 and 170. The middle
    // point repeats 160 at 0.2 s, which makes the curve a staircase: a value holds until the next
    // frame.
    QCOMPARE(curve(rowGraph(1)), (QList<Point>{{0.1, 160}, {0.2, 160}, {0.2, 170}}));
    tick(6, true); // clutch A: page 0 frames only
    // Bytes 10 27 read little-endian are 0x2710 = 10000, drawn as 100; one matching frame gives
    // one point and no step.
    QCOMPARE(curve(rowGraph(6)), (QList<Point>{{0.15, 100}}));
    tick(8, true); // big-endian signed, page 1
    // FF9C is -100 as a signed 16-bit value; times 0.1 this is -10.
    QCOMPARE(curve(rowGraph(8)), (QList<Point>{{0.25, -10}}));
    QVERIFY(curve(rowGraph(7)).size() == 0);

    tick(1, false);
    QVERIFY(curve(rowGraph(1)).isEmpty());
    // Unticking hides the curve but keeps the code, so the row remembers how to decode its bits.
    QCOMPARE(table()->item(1, 5)->text(), QStringLiteral("1"));

    // Typing a code still works on these rows, and keeps the tick in step.
    QAbstractItemModel* model = table()->model();
    QVERIFY(model->setData(model->index(0, 5), QStringLiteral("0")));
    QCOMPARE(table()->item(0, 5)->checkState(), Qt::Unchecked);
    tick(0, true); // code 0 draws nothing, so the tick does not hold
    QCOMPARE(table()->item(0, 5)->checkState(), Qt::Unchecked);
    QVERIFY(curve(rowGraph(0)).isEmpty());
    QVERIFY(model->setData(model->index(0, 5), QStringLiteral("1")));
    QCOMPARE(table()->item(0, 5)->checkState(), Qt::Checked);
    QCOMPARE(curve(rowGraph(0)), (QList<Point>{{0.1, 5}, {0.2, 5}, {0.2, 6}}));

    // Loading again appends the rows once more.
    clickLoadDbc();
    QCOMPARE(table()->rowCount(), 22);
    // Row 12 is row 1 of the second copy, as the first load holds rows 0 to 10.
    QCOMPARE(table()->item(12, 10)->text(), QStringLiteral("TransmissionStatus.OilTemperature [\u00b0C]"));
}

void DbcLoadingTest::keepsExactFactorsAndReportsWhatItSkipped()
{
    openWindowWithFrames();
    chosenDbc = folder->filePath(QStringLiteral("small.dbc"));
    writeFile(chosenDbc, "VERSION \"\"\r\n"
                         "BO_ 256 Status: 8 TCU\r\n"
                         " SG_ Broken : 0|8@7+ (1,0) [0|0] \"\" ECM\r\n"
                         " SG_ Ratio : 8|8@1+ (0.0039215686,0.001) [0|1] \"\" ECM\r\n"
                         " SG_ Huge : 0|72@1+ (1,0) [0|0] \"\" ECM\r\n");
    clickLoadDbc();
    QCOMPARE(table()->rowCount(), 1);
    QCOMPARE(table()->item(0, 3)->text(), QStringLiteral("0.0039215686"));
    QCOMPARE(table()->item(0, 4)->text(), QStringLiteral("0.001"));
    QCOMPARE(window->lastStatus(),
             QStringLiteral("Loaded 1 signals of small.dbc, shown off; 1 skipped, first Status.Huge: 72 bits long; "
                            "the table holds 1 to 64; 1 unreadable lines skipped, first line 3: signal Broken: "
                            "byte order is neither 0 nor 1"));
    QVERIFY(offeredMessages.isEmpty()); // a file of one message asks nothing
    tick(0, true);
    // Ratio reads byte 1, 0xC8 and then 0xD2. Points compare exactly, so the expected values are
    // written as the calculation rather than as rounded decimals.
    QCOMPARE(curve(rowGraph(0)),
             (QList<Point>{{0.1, 0xc8 * 0.0039215686 + 0.001}, {0.2, 0xc8 * 0.0039215686 + 0.001},
                           {0.2, 0xd2 * 0.0039215686 + 0.001}}));
}

void DbcLoadingTest::loadsChosenMessages_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("rowNames");
    QTest::newRow("one message") << QStringList{"SolenoidCurrent"}
                                 << QStringList{"SolenoidCurrent.CurrentA [A]", "SolenoidCurrent.CurrentB [A]"};
    // The pseudo message adds no row: its only signal is skipped, so the rows come from
    // ClutchPressures alone.
    QTest::newRow("two messages") << QStringList{"VECTOR__INDEPENDENT_SIG_MSG", "ClutchPressures"}
                                  << QStringList{"ClutchPressures.PressureSelect", "ClutchPressures.ClutchA [bar]",
                                                 "ClutchPressures.ClutchB [bar]",
                                                 "ClutchPressures.LinePressure [bar]"};
    // An empty choice is how the chooser reports a cancelled dialog.
    QTest::newRow("cancelled") << QStringList() << QStringList();
}

void DbcLoadingTest::loadsChosenMessages()
{
    QFETCH(QStringList, chosen);
    openWindowWithFrames();
    chooseAll = false;
    chosenMessages = chosen;
    window->clearStatus();
    clickLoadDbc();
    QCOMPARE(offeredMessages, (QStringList{"TransmissionStatus", "ClutchPressures", "SolenoidCurrent",
                                           "VECTOR__INDEPENDENT_SIG_MSG"}));
    QStringList names;
    for (int row = 0; row < table()->rowCount(); ++row)
        names << table()->item(row, 10)->text();
    QTEST(names, "rowNames");
    QCOMPARE(window->plot()->graphCount(), 128 + names.size());
    QCOMPARE(window->statusMessages().size(), chosen.isEmpty() ? 0 : 1);
    // The pseudo message's signal was chosen and skipped.
    if (chosen.contains(QStringLiteral("VECTOR__INDEPENDENT_SIG_MSG")))
        QVERIFY(window->lastStatus().contains(QStringLiteral("1 skipped")));
}

void DbcLoadingTest::pickerFindsAndLoadsChosenSignals()
{
    openWindowWithFrames();
    window->window().setDbcMessageChooser(nullptr);
    // Works the dialog once it is up, as a user does: everything comes
    // chosen; clear it, search, tick one signal, check a search by id.
    QStringList seen;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QStringLiteral("dbcPicker") || !dialog->isVisible())
            return;
        // Stopped first, so a further timeout cannot run these steps twice.
        answer.stop();
        auto* count = dialog->findChild<QLabel*>(QStringLiteral("dbcChosenCount"));
        auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("dbcSearch"));
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("dbcSignals"));
        // Without a parent index rowCount counts the top level, the four messages; the 12 signals
        // still include the one that loading would skip.
        seen << count->text() << QString::number(view->model()->rowCount());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dbcClear")), Qt::LeftButton);
        seen << count->text();
        QTest::keyClicks(search, QStringLiteral("current"));
        seen << QString::number(view->model()->rowCount());
        view->setFocus();
        // Home lands on the message row; two steps down pass CurrentA and reach CurrentB.
        QTest::keyClick(view, Qt::Key_Home);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Down);
        seen << view->currentIndex().data().toString();
        QTest::keyClick(view, Qt::Key_Space);
        seen << count->text();
        // Selecting the text makes the next keys replace the search. The filter then hides
        // SolenoidCurrent, yet its ticked signal must still be loaded on Ok.
        search->selectAll();
        QTest::keyClicks(search, QStringLiteral("0x100"));
        seen << QString::number(view->model()->rowCount()) << view->model()->index(0, 0).data().toString();
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // Started before the click, because the dialog is up while clickLoadDbc is still running and
    // nothing after that call could answer it.
    answer.start();
    clickLoadDbc();
    QCOMPARE(seen, (QStringList{"12 signals chosen", "4", "0 signals chosen", "1", "CurrentB", "1 signals chosen",
                                "1", "TransmissionStatus"}));
    QCOMPARE(table()->rowCount(), 1);
    QCOMPARE(table()->item(0, 10)->text(), QStringLiteral("SolenoidCurrent.CurrentB [A]"));
}

void DbcLoadingTest::reloadKeepsTicksAndRemoveTakesTheRows()
{
    openWindowWithFrames();
    chosenDbc = folder->filePath(QStringLiteral("status.dbc"));
    // Gear is bits 0 to 3 and has no unit, Temp is byte 1 with unit degC; the CM_ and VAL_ lines
    // feed the tooltips checked below.
    const QByteArray before = "BO_ 256 Status: 8 TCU\n SG_ Gear : 0|4@1+ (1,0) [0|0] \"\" X\n"
                              " SG_ Temp : 8|8@1+ (1,-40) [0|0] \"degC\" X\n"
                              "CM_ SG_ 256 Temp \"Sump\";\nVAL_ 256 Gear 5 \"Fifth\" 6 \"Sixth\";\n";
    writeFile(chosenDbc, before);
    clickLoadDbc();
    QCOMPARE(table()->rowCount(), 2);
    // The name comes first, the codes say what they mean, the tooltip what the DBC says.
    QCOMPARE(table()->horizontalHeader()->visualIndex(10), 0);
    auto* showDelegate = qobject_cast<QStyledItemDelegate*>(table()->itemDelegateForColumn(5));
    QVERIFY(showDelegate);
    QCOMPARE(showDelegate->displayText(QStringLiteral("3"), QLocale::c()),
             QStringLiteral("3 (signed)"));
    QCOMPARE(table()->item(1, 10)->toolTip(), QStringLiteral("Sump"));
    QCOMPARE(table()->item(0, 10)->toolTip(), QStringLiteral("5 Fifth, 6 Sixth"));
    tick(1, true);
    QCOMPARE(curve(rowGraph(1)), (QList<Point>{{0.1, 160}, {0.2, 160}, {0.2, 170}}));

    // The file changes its scale: the rows take it in place, the tick stays.
    writeFile(chosenDbc, QByteArray(before).replace("(1,-40)", "(2,0)"));
    window->widget<QPushButton>(QStringLiteral("reloadCanDbc"))->click();
    QTRY_VERIFY(!window->window().isLoadingDbc());
    QCOMPARE(table()->rowCount(), 2);
    QCOMPARE(table()->item(1, 3)->text(), QStringLiteral("2"));
    QCOMPARE(table()->item(1, 5)->checkState(), Qt::Checked);
    QCOMPARE(table()->item(0, 5)->checkState(), Qt::Unchecked);
    // The same raw bytes under the new scale: 200 * 2 = 400 and 210 * 2 = 420.
    QCOMPARE(curve(rowGraph(1)), (QList<Point>{{0.1, 400}, {0.2, 400}, {0.2, 420}}));
    QCOMPARE(window->lastStatus(), QStringLiteral("Reloaded 2 signals of status.dbc"));

    // The one curve shown names the value axis; the export holds it, named
    // as in the legend, with the frames' values and no step points.
    QCOMPARE(window->plot()->yAxis->label(), QStringLiteral("degC"));
    chosenSave = folder->filePath(QStringLiteral("view.csv"));
    auto* exportCsv = window->window().findChild<QAction*>(QStringLiteral("actionExportCsv"));
    QVERIFY(exportCsv);
    window->plot()->xAxis->setRange(0, 1);
    exportCsv->trigger();
    QCOMPARE(e2e::readWholeFile(chosenSave), QByteArray("timestamp,Status.Temp [degC]\n0.100,400\n0.200,420\n"));
    tick(0, true); // a curve without unit joins: the axis names none
    QCOMPARE(window->plot()->yAxis->label(), QString());
    // Values the DBC names are exported with their names.
    exportCsv->trigger();
    QCOMPARE(e2e::readWholeFile(chosenSave),
             QByteArray("timestamp,Status.Gear,Status.Temp [degC]\n0.100,5 (Fifth),400\n0.200,6 (Sixth),420\n"));

    // Hovering names the value by the DBC's value table.
    QCustomPlot* plot = window->plot();
    plot->xAxis->setRange(0, 1);
    plot->yAxis->setRange(0, 500);
    plot->replot();
    // 0.12 s lies between the frames, nearest to gear 5 at 0.1 s. On an axis of 0 to 500 a height
    // of 6 is almost on the gear curve and far from 400.
    const QPointF near(plot->xAxis->coordToPixel(0.12), plot->yAxis->coordToPixel(6));
    // No button is held, so the plot sees a hover and not a drag; sendEvent delivers it before
    // returning, so the label can be read at once.
    QMouseEvent move(QEvent::MouseMove, near, plot->mapToGlobal(near.toPoint()), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    QCOMPARE(window->widget<QLabel>(QStringLiteral("hoverReadout"))->text(),
             QStringLiteral("Status.Gear: 5 (Fifth) at 0.100 s"));
    // So does the cursor table, at cursor A (2 s: the last gear, 6).
    window->window().findChild<QAction*>(QStringLiteral("actionCursors"))->trigger();
    auto* cursorTable = window->widget<QTableWidget>(QStringLiteral("cursorReadout"));
    QTRY_VERIFY(cursorTable->rowCount() == 2);
    QStringList atA;
    for (int row = 0; row < cursorTable->rowCount(); ++row)
        atA << cursorTable->item(row, 0)->text() + QLatin1Char('=') + cursorTable->item(row, 1)->text();
    QVERIFY2(atA.contains(QStringLiteral("Status.Gear=6 (Sixth)")), qPrintable(atA.join(' ')));

    window->widget<QPushButton>(QStringLiteral("removeCanDbc"))->click();
    QCOMPARE(table()->rowCount(), 0);
    QCOMPARE(window->plot()->graphCount(), 128);
    QCOMPARE(window->lastStatus(), QStringLiteral("Removed 2 signals of status.dbc"));
}

void DbcLoadingTest::loadsNothingFromFilesThatAreNoDbc_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("status"); // empty: the dialog was cancelled
    QTest::newRow("signal file") << QByteArray("0x100;8;8;1;-40;1;0;0;0x0;-1;Oil\r\n")
                                 << "No signals loaded: x.dbc is not a DBC file";
    QTest::newRow("empty file") << QByteArray() << "No signals loaded: x.dbc is not a DBC file";
    // The bracketed texts are markers for the test body and are not written to a file.
    QTest::newRow("missing file") << QByteArray("<missing>") << "Could not read x.dbc";
    QTest::newRow("cancelled") << QByteArray("<cancel>") << QString();
}

void DbcLoadingTest::loadsNothingFromFilesThatAreNoDbc()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, status);
    openWindowWithFrames();
    chosenDbc = folder->filePath(QStringLiteral("x.dbc"));
    // An empty path plays the cancelled dialog; for <missing> the path is set but no file is
    // created, so opening it fails.
    if (contents == "<cancel>")
        chosenDbc.clear();
    else if (contents != "<missing>")
        writeFile(chosenDbc, contents);
    window->clearStatus();
    clickLoadDbc();
    QCOMPARE(table()->rowCount(), 0);
    QCOMPARE(window->plot()->graphCount(), 128);
    if (status.isEmpty()) {
        QVERIFY(window->statusMessages().isEmpty());
    } else {
        QCOMPARE(window->statusMessages().size(), 1);
        QVERIFY2(window->lastStatus().startsWith(status), qPrintable(window->lastStatus()));
    }
}

QTEST_MAIN(DbcLoadingTest)
#include "tst_dbcloading.moc"
