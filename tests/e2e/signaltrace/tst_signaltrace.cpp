/*
 * Edits the rows of the signal table cell by cell, as a user would, and checks the curves the
 * window draws from imported CAN frames, plus saving and loading the row definitions. Most tests
 * import three known frames first; one defines its rows before any frame is there. File dialogs
 * are answered by a chooser that reads the test object's path members when it is called, so a path
 * is set before the click that opens the dialog. Row n draws on graph 128 + n, after the 128
 * channel graphs.
 */
#include "curvepoints.h"
#include "windowfixture.h"

#include <QAction>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

using e2e::WindowFixture;
using signaltrace::curve;
using signaltrace::Point;
using signaltrace::writeFile;

// Columns used here: 0 hexadecimal id, 1 start bit, 2 length, 3 multiplier, 4 offset, 5 "Show"
// code (0 hides, 1 reads little-endian, 2 big-endian), 7 and 8 length and value of a selector, 9
// payload length or -1, 10 name.
class SignalTraceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editedRowDrawsStaircase();
    void rowsDefinedBeforeAnImportDrawItsFrames();
    void badCellTextsKeepTheCurve();
    void savesAndLoadsDefinitions();
    void cancelledDialogsDoNothing();

private:
    // A window without device, with frames of id 0x100 carrying 1 then 5 at
    // 0.1 s and 0.2 s (and one frame of another id) imported from a capture file.
    void openWindowWithFrames();
    // Types `text` into a cell as the table's editor commits it.
    void type(int row, int column, const QString& text);
    QTableWidget* table() const { return window->widget<QTableWidget>(QStringLiteral("canTraceFrames")); }
    void click(const char* button) { window->widget<QPushButton>(QLatin1String(button))->click(); }

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<WindowFixture> window;
    QString chosenSignalFile; // what the signal file dialogs answer
    QString chosenImport;
};

void SignalTraceTest::init()
{
    e2e::resetUserState();
    folder = std::make_unique<QTemporaryDir>();
    chosenSignalFile.clear();
    chosenImport.clear();
}

void SignalTraceTest::cleanup()
{
    window.reset();
    folder.reset();
}

void SignalTraceTest::openWindowWithFrames()
{
    window = std::make_unique<WindowFixture>(false);
    window->window().setFileChooser([this](const QString& caption, const QString& filter, bool) {
        // The import and the signal file dialogs share one caption, so the filter tells them
        // apart; any other dialog gets an empty path, as if cancelled.
        if (caption != QStringLiteral("Open log file"))
            return QString();
        return filter == QStringLiteral("CSV Files (*.csv)") ? chosenSignalFile : chosenImport;
    });
    chosenImport = folder->filePath(QStringLiteral("trace.candump"));
    writeFile(chosenImport, "(0.000000) can1 200#ff\n"
                            "(0.100000) can1 100#01\n"
                            "(0.200000) can1 100#0500\n");
    auto* open = window->window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"));
    QVERIFY(open);
    open->trigger();
    QVERIFY(window->waitForStatus(QStringLiteral("Read candump file. 3 canbus frames")));
}

void SignalTraceTest::type(int row, int column, const QString& text)
{
    // Without a role, setData edits the cell's text; true means the model took it, not that the
    // window keeps it, since bad texts are put back afterwards.
    QAbstractItemModel* model = table()->model();
    QVERIFY(model->setData(model->index(row, column), text));
}

void SignalTraceTest::rowsDefinedBeforeAnImportDrawItsFrames()
{
    // Built here rather than by openWindowWithFrames, because the rows must exist before any frame
    // is imported.
    window = std::make_unique<WindowFixture>(false);
    window->window().setFileChooser([this](const QString&, const QString&, bool) { return chosenImport; });
    click("addCanTrace");
    click("addCanTrace");
    for (const auto& cell : {std::make_pair(0, "100"), {1, "0"}, {2, "8"}, {3, "1"}, {5, "1"}})
        type(0, cell.first, QLatin1String(cell.second));
    type(1, 0, QStringLiteral("100")); // defined, but "Show" is 0: not drawn
    type(1, 2, QStringLiteral("8"));
    type(1, 3, QStringLiteral("1"));
    QCustomPlot* plot = window->plot();
    QVERIFY(plot->graph(128)->data()->isEmpty());

    chosenImport = folder->filePath(QStringLiteral("trace.candump"));
    writeFile(chosenImport, "(0.000000) can1 200#ff\n(0.100000) can1 100#01\n(0.200000) can1 100#05\n");
    window->window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"))->trigger();
    QVERIFY(window->waitForStatus(QStringLiteral("Read candump file. 3 canbus frames")));
    QCOMPARE(curve(plot->graph(128)), (QList<Point>{{0.1, 1}, {0.2, 1}, {0.2, 5}}));
    QVERIFY(plot->graph(129)->data()->isEmpty());

    // A second import adds its frames to the same curve.
    writeFile(chosenImport, "(0.000000) can1 200#ff\n(0.300000) can1 100#07\n");
    window->window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"))->trigger();
    QVERIFY(window->waitForStatus(QStringLiteral("Read candump file. 2 canbus frames")));
    // The new frame first repeats 5 at 0.3 s and then steps to 7, so the staircase goes on across
    // imports. The rewritten file lacks the earlier frames, so they cannot come in twice.
    QCOMPARE(curve(plot->graph(128)), (QList<Point>{{0.1, 1}, {0.2, 1}, {0.2, 5}, {0.3, 5}, {0.3, 7}}));
}

void SignalTraceTest::editedRowDrawsStaircase()
{
    openWindowWithFrames();
    QCustomPlot* plot = window->plot();
    const int graphsBefore = plot->graphCount();
    QCOMPARE(graphsBefore, 128);

    click("addCanTrace");
    click("addCanTrace");
    QCOMPARE(table()->rowCount(), 2);
    QCOMPARE(plot->graphCount(), 130);
    // The colour rule counted on from graph 128, so no channel colour repeats.
    QCOMPARE(plot->graph(128)->pen().color(), QColor(164, 186, 199));
    QCOMPARE(plot->graph(129)->pen().color(), QColor(184, 142, 193));

    window->clearStatus();
    type(0, 0, QStringLiteral("100"));
    QVERIFY(window->statusMessages().contains(QStringLiteral("row: 0, col: 0, val: 100")));
    type(0, 1, QStringLiteral("0"));
    type(0, 2, QStringLiteral("8"));
    type(0, 5, QStringLiteral("1"));
    // The multiplier is still 0: a flat line at 0.
    QCOMPARE(curve(plot->graph(128)), (QList<Point>{{0.1, 0}, {0.2, 0}, {0.2, 0}}));

    type(0, 3, QStringLiteral("1"));
    // Each frame after the first adds two points at its time, the old value and the new one.
    QCOMPARE(curve(plot->graph(128)), (QList<Point>{{0.1, 1}, {0.2, 1}, {0.2, 5}}));
    QCOMPARE(table()->item(0, 3)->text(), QStringLiteral("1"));

    type(0, 4, QStringLiteral("0.5"));
    type(0, 9, QStringLiteral("2")); // only the two-byte frame
    // 5 * 1 + 0.5 = 5.5; with the one-byte frame filtered out there is no earlier value to step
    // from.
    QCOMPARE(curve(plot->graph(128)), (QList<Point>{{0.2, 5.5}}));
    type(0, 9, QStringLiteral("-1"));

    // Big-endian over both bytes: 0x0100 and 0x0500 (the first frame has one byte).
    type(0, 2, QStringLiteral("16"));
    type(0, 5, QStringLiteral("2"));
    // The byte the first frame lacks counts as 0: 01 gives 0x0100 = 256 and 05 00 gives 0x0500 =
    // 1280, each plus the offset 0.5.
    QCOMPARE(curve(plot->graph(128)), (QList<Point>{{0.1, 256.5}, {0.2, 256.5}, {0.2, 1280.5}}));

    // The other row stays empty; a name changes nothing.
    type(0, 10, QStringLiteral("Speed"));
    QVERIFY(plot->graph(129)->data()->isEmpty());
    QCOMPARE(curve(plot->graph(128)).size(), 3);
}

void SignalTraceTest::badCellTextsKeepTheCurve()
{
    openWindowWithFrames();
    click("addCanTrace");
    type(0, 0, QStringLiteral("0x100"));
    type(0, 2, QStringLiteral("8"));
    type(0, 3, QStringLiteral("1"));
    type(0, 5, QStringLiteral("1"));
    const QList<Point> drawn{{0.1, 1}, {0.2, 1}, {0.2, 5}};
    QCOMPARE(curve(window->plot()->graph(128)), drawn);

    // A text that is no number and a number beyond 32 bits both leave the cell at 0.
    type(0, 1, QStringLiteral("abc"));
    QCOMPARE(table()->item(0, 1)->text(), QStringLiteral("0"));
    type(0, 1, QStringLiteral("99999999999"));
    QCOMPARE(table()->item(0, 1)->text(), QStringLiteral("0"));
    type(0, 0, QStringLiteral("0x0100"));
    QCOMPARE(table()->item(0, 0)->text(), QStringLiteral("0x100"));
    type(0, 8, QStringLiteral("zz"));
    QCOMPARE(table()->item(0, 8)->text(), QStringLiteral("0x0"));

    // Bits beyond the payload: not computed, the old curve stays.
    type(0, 2, QStringLiteral("16")); // the same values, little-endian
    // Little-endian 01 is 1 and 05 00 is 0x0005 = 5, so sixteen bits draw the same points as
    // eight.
    QCOMPARE(curve(window->plot()->graph(128)), drawn);
    type(0, 1, QStringLiteral("500"));
    QCOMPARE(curve(window->plot()->graph(128)), drawn);
    type(0, 2, QStringLiteral("65"));
    QCOMPARE(curve(window->plot()->graph(128)), drawn);

    // Hidden: the curve goes.
    type(0, 1, QStringLiteral("0"));
    type(0, 2, QStringLiteral("8"));
    type(0, 5, QStringLiteral("0"));
    QVERIFY(window->plot()->graph(128)->data()->isEmpty());
}

void SignalTraceTest::savesAndLoadsDefinitions()
{
    openWindowWithFrames();
    click("addCanTrace");
    click("addCanTrace");
    type(0, 0, QStringLiteral("1a3"));
    type(0, 1, QStringLiteral("8"));
    type(0, 2, QStringLiteral("16"));
    type(0, 3, QStringLiteral("0.1"));
    type(0, 4, QStringLiteral("-40"));
    type(0, 5, QStringLiteral("1"));
    type(0, 10, QStringLiteral("Engine speed"));
    type(1, 0, QStringLiteral("100"));
    type(1, 3, QStringLiteral("0.0123456789"));
    type(1, 7, QStringLiteral("4"));
    // A negative hexadecimal value is kept as 64-bit two's complement: -0x7b = -123 becomes
    // 0xffffffffffffff85.
    type(1, 8, QStringLiteral("-7b"));
    type(1, 9, QStringLiteral("8"));

    // Each row has eleven fields; untouched cells are saved with their defaults, and an empty name
    // leaves the last semicolon at the line end.
    const QByteArray saved = "0x1a3;8;16;0.1;-40;1;0;0;0x0;-1;Engine speed\r\n"
                             "0x100;0;0;0.0123456789;0;0;0;4;0xffffffffffffff85;8;\r\n";
    chosenSignalFile = folder->filePath(QStringLiteral("signals.csv"));
    click("saveCanSignals");
    QCOMPARE(e2e::readWholeFile(chosenSignalFile), saved);

    // Loading appends the rows, in their normal forms, without drawing them.
    window->clearStatus();
    click("loadCanSignals");
    QCOMPARE(table()->rowCount(), 4);
    QCOMPARE(window->plot()->graphCount(), 132);
    QCOMPARE(window->plot()->graph(131)->pen().color(), QColor(199, 31, 139));
    const QStringList row3{"0x100", "0", "0", "0.0123456789", "0", "0", "0", "4", "0xffffffffffffff85", "8", ""};
    for (int column = 0; column < 11; ++column)
        QCOMPARE(table()->item(3, column)->text(), row3.at(column));
    // The loaded value is reported in two texts, once without the prefix and once in its normal
    // form with it.
    QVERIFY(window->statusMessages().contains(QStringLiteral("row: 3, col: 8, val: ffffffffffffff85")));
    QVERIFY(window->statusMessages().contains(QStringLiteral("row: 3, col: 8, val: 0xffffffffffffff85")));
    QVERIFY(window->plot()->graph(130)->data()->isEmpty());

    // A loaded row draws once its "Show" changes.
    type(2, 5, QStringLiteral("2"));
    QVERIFY(window->plot()->graph(130)->data()->isEmpty()); // id 0x1a3: no frames
    // Back to id 0x100 and byte 0: 1 * 0.1 - 40 = -39.9 and 5 * 0.1 - 40 = -39.5. Within one byte,
    // code 2 reads the same as code 1.
    type(2, 0, QStringLiteral("100"));
    type(2, 1, QStringLiteral("0"));
    type(2, 2, QStringLiteral("8"));
    QCOMPARE(curve(window->plot()->graph(130)), (QList<Point>{{0.1, -39.9}, {0.2, -39.9}, {0.2, -39.5}}));

    // All four rows save back; the loaded ones byte for byte as they were.
    click("saveCanSignals");
    const QByteArray again = e2e::readWholeFile(chosenSignalFile);
    QVERIFY(again.endsWith("0x100;0;0;0.0123456789;0;0;0;4;0xffffffffffffff85;8;\r\n"));
    QCOMPARE(again.count("\r\n"), 4);

    // A file with lines the rows cannot take says so.
    writeFile(chosenSignalFile, "0x5;1;2\r\n0x7df;0;8;1;0;1;0;0;0x0;-1;ok\r\n");
    click("loadCanSignals");
    QCOMPARE(table()->rowCount(), 5);
    QCOMPARE(table()->item(4, 10)->text(), QStringLiteral("ok"));
    QCOMPARE(window->lastStatus(), QStringLiteral("Skipped 1 unreadable lines of %1").arg(chosenSignalFile));
}

void SignalTraceTest::cancelledDialogsDoNothing()
{
    openWindowWithFrames();
    click("addCanTrace");
    // An empty path is what a cancelled dialog returns; neither click may write a file or add a
    // row.
    chosenSignalFile.clear();
    click("saveCanSignals");
    click("loadCanSignals");
    QCOMPARE(table()->rowCount(), 1);
    QVERIFY(QDir(folder->path()).entryList({QStringLiteral("*.csv")}).isEmpty());

    // An empty table saves an empty file; an empty file loads nothing.
    window.reset();
    window = std::make_unique<WindowFixture>(false);
    window->window().setFileChooser([this](const QString&, const QString&, bool) { return chosenSignalFile; });
    chosenSignalFile = folder->filePath(QStringLiteral("empty.csv"));
    click("saveCanSignals");
    QCOMPARE(e2e::readWholeFile(chosenSignalFile), QByteArray());
    click("loadCanSignals");
    QCOMPARE(table()->rowCount(), 0);
}

QTEST_MAIN(SignalTraceTest)
#include "tst_signaltrace.moc"
