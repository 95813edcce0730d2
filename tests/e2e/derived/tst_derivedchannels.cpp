/*
 * Types channel definitions of the form "name = expression" into the window and checks what
 * becomes of them in the list, the plot, the cursor readout, the settings and the CSV export. The
 * tests open a window, mostly import a small log with known values, and then compare exported rows
 * with numbers worked out from it; one also compares the export with the command-line program's
 * output. The member chosen is what the window's file chooser returns, so it has to be set before
 * an action that opens or exports a file is triggered.
 */
#include "windowfixture.h"

#include "../../unit/clirun.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

using e2e::WindowFixture;

namespace {

// Ends the program when the name is unknown, so callers can trigger the result without a null
// check.
QAction* action(WindowFixture& fixture, const char* name)
{
    auto* found = fixture.window().findChild<QAction*>(QLatin1String(name));
    if (!found)
        qFatal("no action %s", name);
    return found;
}

// A data log of engine and turbine speed, a quarter second apart, with a
// sample that lacks the turbine speed and a stretch where the turbine runs
// faster than the engine.
QByteArray knownLog()
{
    // Two named channels and 126 fillers make 128 labels in the header.
    QByteArray log = "#;timestamp;Engine speed;Turbine speed;";
    for (int k = 2; k < 128; ++k)
        log += "x;";
    log += "\n";
    const int engine[] = {800, 1250, 1700, 2210, 2600, 2400, 2000, 1900};
    const int turbine[] = {0, 400, 1500, 2000, 0, 2450, 2100, 1890};
    for (int i = 0; i < 8; ++i) {
        // The time is in milliseconds: i = 3 gives "3;5750;2210;2000;", which the export shows at
        // 0.750 because its times count from the first sample.
        log += QByteArray::number(i) + ';' + QByteArray::number(5000 + 250 * i) + ';' + QByteArray::number(engine[i]) + ';';
        // Sample 4, at 1.0 s, ends after the engine speed; the 0 in the turbine table at that
        // place is never written.
        if (i != 4)
            log += QByteArray::number(turbine[i]) + ';';
        log += '\n';
    }
    return log;
}

// A cell without an item reads "(none)", which keeps it apart from an item with empty text and
// avoids using a null pointer.
QStringList readoutRow(QTableWidget* table, int row)
{
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << (table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("(none)"));
    return cells;
}

} // namespace

class DerivedChannelsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typedDefinitionIsMeasuredAndExportedAsTheCliWrites();
    void wrongDefinitionSaysWhereAndAddsNothing();
    void storedDefinitionWaitsForItsLabels();
    void liveValuesEqualTheWorkedOutAgain();
    void editAndRemove();
    void signalRowsTakeTheSampleAtOrBefore();

private:
    void openWindow();
    void importLog();
    void typeDefinition(const QString& text);
    // Looked up anew on each call, so it still finds the right widget after recreateWindow(). It
    // needs openWindow() to have run, as does edit().
    QListWidget* list() const { return window->widget<QListWidget>(QStringLiteral("derivedList")); }
    QLineEdit* edit() const { return window->widget<QLineEdit>(QStringLiteral("derivedDefinition")); }
    QByteArray exportCsv();

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<WindowFixture> window;
    // Path handed out by the file chooser. exportCsv() overwrites it, so an import after an export
    // has to set it again.
    QString chosen;
    QString logPath;
};

void DerivedChannelsTest::init()
{
    e2e::resetUserState();
    folder = std::make_unique<QTemporaryDir>();
    logPath = folder->filePath(QStringLiteral("run.log"));
    // The local file object closes at the end of init(), which puts the log on disk before a test
    // imports it.
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write(knownLog());
}

void DerivedChannelsTest::cleanup()
{
    // The window goes first, so the folder is not deleted under a window that has been working
    // with files in it.
    window.reset();
    folder.reset();
}

void DerivedChannelsTest::openWindow()
{
    window = std::make_unique<WindowFixture>(false);
    // Reads chosen at the moment of the call, so a test need not install a new chooser for each
    // file.
    window->window().setFileChooser([this](const QString&, const QString&, bool) { return chosen; });
    window->window().resize(1366, 900);
}

void DerivedChannelsTest::importLog()
{
    chosen = logPath;
    action(*window, "actionOpen_with_Timestamp")->trigger();
    // Waits for both the label and all eight samples, since definitions typed afterwards refer to
    // the labels and the checks to the values.
    QTRY_COMPARE(window->channelBox(1)->text(), QStringLiteral("Turbine speed"));
    QTRY_COMPARE(e2e::plottedCount(window->plot(), 0), qint64(8));
}

void DerivedChannelsTest::typeDefinition(const QString& text)
{
    edit()->setFocus();
    // Removes what a row selection or a refused definition may have left in the field.
    edit()->clear();
    QTest::keyClicks(edit(), text);
    QTest::keyClick(edit(), Qt::Key_Return);
}

QByteArray DerivedChannelsTest::exportCsv()
{
    chosen = folder->filePath(QStringLiteral("export.csv"));
    action(*window, "actionExportCsv")->trigger();
    return e2e::readWholeFile(chosen);
}

void DerivedChannelsTest::typedDefinitionIsMeasuredAndExportedAsTheCliWrites()
{
    openWindow();
    importLog();
    // New curves are appended after the existing graphs: slip is found at this index and ratio at
    // the next one.
    const int graphsBefore = window->plot()->graphCount();
    typeDefinition(QStringLiteral("slip = Engine speed - Turbine speed"));
    typeDefinition(QStringLiteral("ratio = Engine speed / Turbine speed"));
    typeDefinition(QStringLiteral("accel = lowpass(rate(ch0), 0.5)"));
    QCOMPARE(list()->count(), 3);
    QCOMPARE(list()->item(0)->text(), QStringLiteral("slip = Engine speed - Turbine speed"));
    QVERIFY(edit()->text().isEmpty());
    QCOMPARE(window->plot()->graphCount(), graphsBefore + 3);
    QCPGraph* slip = window->plot()->graph(graphsBefore);
    QCOMPARE(slip->name(), QStringLiteral("slip"));
    QVERIFY(slip->pen().color() != window->plot()->graph(0)->pen().color());

    // Cursors at 0.5 s and 1.0 s (a third and two thirds of 0..1.5 s).
    window->plot()->xAxis->setRange(0, 1.5);
    action(*window, "actionCursors")->trigger();
    auto* readout = window->widget<QTableWidget>(QStringLiteral("cursorReadout"));
    // Two log channels and three derived ones give five rows, with slip in row 2. Its value at 0.5
    // s is 1700 - 1500 = 200 and at 0.75 s 2210 - 2000 = 210; the difference is 10 and the mean of
    // the two is 205.
    QTRY_COMPARE(readout->rowCount(), 5);
    // At 1.0 s the turbine speed is missing: the slip's last value is that of 0.75 s.
    QCOMPARE(readoutRow(readout, 2), QStringList({"slip", "200", "210", "10", "200", "210", "205"}));

    // The CLI gives the same numbers for the same definitions.
    window->plot()->xAxis->setRange(0, 60);
    action(*window, "actionCursors")->trigger();
    const QByteArray exported = exportCsv();
    const clirun::Run cli = clirun::cli({QStringLiteral("samples"), logPath, QStringLiteral("--derive"),
                                         QStringLiteral("slip = Engine speed - Turbine speed"), QStringLiteral("--derive"),
                                         QStringLiteral("ratio = Engine speed / Turbine speed"),
                                         QStringLiteral("--derive"), QStringLiteral("accel = lowpass(rate(ch0), 0.5)")});
    QCOMPARE(cli.exitCode, 0);
    // Compared byte for byte, so column order, number format and line ends have to agree too.
    QCOMPARE(exported, cli.out);
    // Worked out by hand: 800-0 has no ratio (division by zero); the sample without turbine speed has neither.
    const QList<QByteArray> lines = exported.split('\n');
    QCOMPARE(lines.value(0), QByteArray("timestamp,Engine speed,Turbine speed,slip,ratio,accel"));
    QVERIFY2(lines.value(1).startsWith("0.000,800,0,800,,"), lines.value(1).constData());
    // 1250 - 400 = 850 and 1250 / 400 = 3.125. The text after the last comma, the accel value, is
    // left to the comparison with the CLI.
    QVERIFY2(lines.value(2).startsWith("0.250,1250,400,850,3.125,"), lines.value(2).constData());
    QVERIFY2(lines.value(5).startsWith("1.000,2600,,,,"), lines.value(5).constData());

    // Its box hides a curve, which then leaves the export.
    QListWidgetItem* ratioItem = list()->item(1);
    const QRect box = list()->visualItemRect(ratioItem);
    // The row's rectangle is in viewport coordinates, so the click goes to the viewport; ten
    // pixels from the left edge hits the check box and not the text.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(box.left() + 10, box.center().y()));
    QTRY_COMPARE(ratioItem->checkState(), Qt::Unchecked);
    QVERIFY(!window->plot()->graph(graphsBefore + 1)->visible());
    QVERIFY(exportCsv().startsWith("timestamp,Engine speed,Turbine speed,slip,accel\n"));

    // Saved with the settings: a new window lists them, the hidden one hidden.
    window->recreateWindow();
    QCOMPARE(list()->count(), 3);
    // The definition is 31 characters long. Only that part is compared, because an item can carry
    // a note after it when its channel is not computed.
    QCOMPARE(list()->item(2)->text().left(31), QStringLiteral("accel = lowpass(rate(ch0), 0.5)"));
    QCOMPARE(list()->item(0)->checkState(), Qt::Checked);
    QCOMPARE(list()->item(1)->checkState(), Qt::Unchecked);
}

void DerivedChannelsTest::wrongDefinitionSaysWhereAndAddsNothing()
{
    openWindow();
    importLog();
    const int graphsBefore = window->plot()->graphCount();
    typeDefinition(QStringLiteral("slip = Engine speed - Turbin"));
    auto* problem = window->widget<QLabel>(QStringLiteral("derivedProblem"));
    QVERIFY(problem->isVisibleTo(&window->window()));
    // Positions count from 1 over the whole typed line: "slip = Engine speed - " takes 22
    // characters, so the unknown name starts at 23.
    QCOMPARE(problem->text(), QStringLiteral("at position 23: unknown channel \"Turbin\""));
    QCOMPARE(list()->count(), 0);
    QCOMPARE(window->plot()->graphCount(), graphsBefore);
    // The text stays to be mended.
    QTest::keyClicks(edit(), QStringLiteral("e speed"));
    QTest::keyClick(edit(), Qt::Key_Return);
    QCOMPARE(list()->count(), 1);
    QVERIFY(!problem->isVisibleTo(&window->window()));
}

void DerivedChannelsTest::storedDefinitionWaitsForItsLabels()
{
    {
        // Written and synced before the window is opened, so that the window finds the definition
        // when it starts.
        auto settings = e2e::windowSettings();
        settings->setValue(QStringLiteral("ui/derived/definitions"),
                           QStringList{QStringLiteral("slip = Engine speed - Turbine speed")});
        settings->sync();
    }
    openWindow();
    QCOMPARE(list()->count(), 1);
    // Without a log there are no such labels, yet the definition stays listed with the reason.
    // "slip = " takes seven characters, hence position 8.
    QVERIFY2(list()->item(0)->text().contains(QStringLiteral("not computed: at position 8: unknown channel \"Engine speed\"")),
             qPrintable(list()->item(0)->text()));
    importLog();
    QTRY_COMPARE(list()->item(0)->text(), QStringLiteral("slip = Engine speed - Turbine speed"));
    // The export is repeated on each try until the column is there; its first value is 800 - 0 =
    // 800.
    QTRY_VERIFY(exportCsv().startsWith("timestamp,Engine speed,Turbine speed,slip\n0.000,800,0,800\n"));
}

void DerivedChannelsTest::liveValuesEqualTheWorkedOutAgain()
{
    openWindow();
    // Most of these functions depend on earlier samples, so values worked out as samples arrive go
    // wrong if any state is lost between them.
    const QString expression = QStringLiteral("integral(ch0 - ch1) + mean(rate(ch1), 0.3) + if(ch0 > 2 * ch1, delta(ch0), 0)");
    typeDefinition(QStringLiteral("live = ") + expression);
    QCOMPARE(list()->count(), 1);
    // Every fifth response repeats the time of the one before.
    for (int i = 0; i < 200; ++i)
        window->window().loggerDataReceived(unsigned(i), unsigned(1000 + 10 * i - (i % 5 == 4 ? 10 : 0)),
                                            {int(1000 + 300 * std::sin(i * 0.1)), (i * 37) % 101});
    // Defined only now, with all 200 samples present, so it is worked out from the stored data,
    // whereas "live" existed before the first sample.
    typeDefinition(QStringLiteral("again = ") + expression);
    const QList<QByteArray> lines = exportCsv().split('\n');
    QCOMPARE(lines.value(0), QByteArray("timestamp,data 1,data 2,live,again"));
    // The header, 200 rows and the empty piece after the last newline. Samples that share a time
    // therefore still get a row each.
    QCOMPARE(lines.size(), 202);
    int values = 0;
    for (int i = 1; i <= 200; ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        QCOMPARE(fields.size(), 5);
        // Compared as text, so a value missing on one side only fails as well.
        QCOMPARE(fields[3], fields[4]);
        values += fields[3].isEmpty() ? 0 : 1;
    }
    // Two empty fields are equal too; this keeps the test from passing on columns that are mostly
    // blank.
    QVERIFY(values >= 150);
}

void DerivedChannelsTest::editAndRemove()
{
    openWindow();
    importLog();
    typeDefinition(QStringLiteral("slip = ch0 - ch1"));
    typeDefinition(QStringLiteral("sum = ch0 + ch1"));
    list()->setCurrentRow(0);
    // Selecting a row puts its definition into the edit field, ready to be changed.
    QCOMPARE(edit()->text(), QStringLiteral("slip = ch0 - ch1"));
    edit()->selectAll();
    QTest::keyClicks(edit(), QStringLiteral("slip = ch1 - ch0"));
    // Apply replaces the selected definition instead of adding one: row 0 changes, and slip at
    // time 0 becomes 0 - 800 = -800.
    QTest::mouseClick(window->widget<QPushButton>(QStringLiteral("derivedApply")), Qt::LeftButton);
    QCOMPARE(list()->item(0)->text(), QStringLiteral("slip = ch1 - ch0"));
    QVERIFY(exportCsv().startsWith("timestamp,Engine speed,Turbine speed,slip,sum\n0.000,800,0,-800,800\n"));

    action(*window, "actionLegend")->trigger();
    // Two log channels and two derived ones.
    QTRY_COMPARE(window->plot()->legend->itemCount(), 4);
    list()->setCurrentRow(1);
    QTest::mouseClick(window->widget<QPushButton>(QStringLiteral("derivedRemove")), Qt::LeftButton);
    QCOMPARE(list()->count(), 1);
    // Drawn at once, before the legend is laid out anew: no entry is left for the removed curve.
    window->plot()->replot();
    QCOMPARE(window->plot()->legend->itemCount(), 3);
    QVERIFY(exportCsv().startsWith("timestamp,Engine speed,Turbine speed,slip\n"));
    // The removal and the earlier edit have both reached the settings while the window is still
    // open.
    QCOMPARE(e2e::windowSettings()->value(QStringLiteral("ui/derived/definitions")).toStringList(),
             QStringList{QStringLiteral("slip = ch1 - ch0")});
}

void DerivedChannelsTest::signalRowsTakeTheSampleAtOrBefore()
{
    openWindow();
    importLog();
    // Frames of id 0x100 carrying 1 at 0.1 s and 5 at 0.2 s; a signal row reads their first byte.
    chosen = folder->filePath(QStringLiteral("trace.candump"));
    QFile trace(chosen);
    QVERIFY(trace.open(QIODevice::WriteOnly));
    // The frame of id 200 puts the start of the trace at 0 but gives the signal no value, so Gear
    // begins at 0.1 s.
    trace.write("(0.000000) can1 200#ff\n(0.100000) can1 100#01\n(0.200000) can1 100#05\n");
    // Closed before the import, so that the written frames are on disk when the window reads them.
    trace.close();
    action(*window, "actionOpen_with_Timestamp")->trigger();
    QVERIFY(window->waitForStatus(QStringLiteral("Read candump file. 3 canbus frames")));
    QTest::mouseClick(window->widget<QPushButton>(QStringLiteral("addCanTrace")), Qt::LeftButton);
    auto* table = window->widget<QTableWidget>(QStringLiteral("canTraceFrames"));
    // Pairs of column and text for row 0. Column 0 takes the id, column 10 the label that the
    // definition below uses, and column 3 a factor, as the later edit to 10 shows.
    for (const auto& cell : {std::make_pair(0, "100"), {1, "0"}, {2, "8"}, {3, "1"}, {5, "1"}, {10, "Gear"}})
        e2e::typeIntoCell(table, 0, cell.first, QLatin1String(cell.second));

    typeDefinition(QStringLiteral("mix = Engine speed + Gear"));
    QCOMPARE(list()->count(), 1);
    // At 0.000 mix is empty, as Gear has no sample yet. At 0.100 it is 800 + 1 = 801, with the
    // engine speed held from time 0, and at 0.250 it is 1250 + 5 = 1255, with Gear held from
    // 0.200.
    QCOMPARE(list()->item(0)->text(), QStringLiteral("mix = Engine speed + Gear"));
    // A value at every time of either input, each input at its sample at or before it.
    // The signal row's own column holds a value per frame.
    QVERIFY(exportCsv().startsWith("timestamp,Engine speed,Turbine speed,mix,Gear\n"
                                   "0.000,800,0,,\n0.100,,,801,1\n0.200,,,805,5\n0.250,1250,400,1255,\n"
                                   "0.500,1700,1500,1705,\n"));

    // The signal row edited: the derived channel follows.
    e2e::typeIntoCell(table, 0, 3, QStringLiteral("10"));
    // With the factor 10 Gear reads 10 and 50, so mix becomes 800 + 10 = 810, 800 + 50 = 850 and
    // 1250 + 50 = 1300. The definition itself is not typed again.
    QTRY_VERIFY(exportCsv().startsWith("timestamp,Engine speed,Turbine speed,mix,Gear\n"
                                       "0.000,800,0,,\n0.100,,,810,10\n0.200,,,850,50\n0.250,1250,400,1300,\n"));
}

QTEST_MAIN(DerivedChannelsTest)
#include "tst_derivedchannels.moc"
