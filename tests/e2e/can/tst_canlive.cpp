/*
 * Drives the real window against a simulated device and checks the CAN features from both ends:
 * what widgets, status line and files show, and what the device recorded as received and sent.
 * Each test builds its own WindowFixture, and most connect the device before touching a widget.
 * Expected capture text is rendered from the device's record of relayed frames, so files can be
 * compared byte for byte. Results that cross the link are polled for with a time limit, while
 * effects of a click or key inside the window are checked at once.
 */
#include "windowfixture.h"

#include "candumpline.h"
#include "device.pb.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <set>
#include <tuple>

using e2e::WindowFixture;

namespace {

// These numbers are looked up in the device's receivedCases() to count how many requests of one
// kind have reached it.
constexpr int kCandumpStartCase = 15;
constexpr int kCanSendCase = 30;
constexpr int kAdaptationStartCase = 160;
constexpr int kFaultCountCase = 170;
constexpr int kFaultListCase = 171;

// Finds hidden windows too, which the tests rely on before the capture window is first shown.
// Returns null when no window has the name. A pointer from here must be fetched again after
// recreateWindow().
QWidget* topLevel(const QString& objectName)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == objectName)
            return widget;
    return nullptr;
}

// Gives the model as the view has it, so a filter or pause in the window shows in its rows. Null
// when the window or its view does not exist.
QAbstractItemModel* candumpTable()
{
    QWidget* window = topLevel(QStringLiteral("CandumpWindow"));
    auto* view = window ? window->findChild<QTableView*>(QStringLiteral("tableView")) : nullptr;
    return view ? view->model() : nullptr;
}

QString logsFolder(const WindowFixture& fixture)
{
    return QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerLogs"));
}

// A new QDir is made for each call, so the listing is fresh and can be polled. A folder that does
// not exist gives an empty list.
QStringList captureFiles(const WindowFixture& fixture)
{
    return QDir(logsFolder(fixture)).entryList({QStringLiteral("can-*.candump")}, QDir::Files, QDir::Name);
}

QByteArray captureFile(const WindowFixture& fixture, const QString& name)
{
    return e2e::readWholeFile(QDir(logsFolder(fixture)).filePath(name));
}

// Counts line ends, so a last line still being written is not included.
int lineCount(const QByteArray& text)
{
    return text.count('\n');
}

// The frames the device relayed after it answered the n-th start request.
QList<device::CandumpFrame> framesSentAfterStart(SimulatedDevice& device, int start = 1)
{
    QList<device::CandumpFrame> frames;
    // With the responses start, A, B, start, C, a `start` of 1 gives A, B, C and 2 gives C. A
    // `start` of 0 also takes frames relayed before the first start answer.
    int starts = 0;
    for (const QByteArray& payload : device.sentResponses()) {
        device::Response response;
        if (!response.ParseFromArray(payload.constData(), payload.size()))
            continue;
        if (response.has_candump_start())
            ++starts;
        else if (response.has_candump_frame() && starts >= start)
            frames.append(response.candump_frame());
    }
    return frames;
}

// Joins the lines in the order the frames were relayed, so a comparison with a file catches a
// missing, doubled or reordered frame as well as a changed one.
QByteArray expectedLines(const QList<device::CandumpFrame>& frames)
{
    QByteArray lines;
    for (const device::CandumpFrame& f : frames)
        lines += candumpLine(int(f.bus()), int(f.time()), int(f.id()), f.extended(), f.fd(), f.brs(),
                             f.data().data(), f.data().size());
    return lines;
}

// Parses the device's whole record again on each call, so it can be polled and its size is the
// total since the fixture was made. Commands of other kinds and payloads that do not parse are
// left out.
QList<device::CanSendMessageReq> canSendRequests(SimulatedDevice& device)
{
    QList<device::CanSendMessageReq> requests;
    for (const QByteArray& payload : device.receivedCommands()) {
        device::Command command;
        if (command.ParseFromArray(payload.constData(), payload.size()) && command.has_can_send_message())
            requests.append(command.can_send_message());
    }
    return requests;
}

// Runs a can-utils tool on `path`; empty when the tool is not installed.
struct ToolRun {
    // Tells a tool that is not installed, which is a reason to skip, from one that ran and failed.
    bool found = false;
    // Stays -1 when the tool did not start, ran out of time or crashed, so a comparison with 0
    // fails in each of these cases.
    int exitCode = -1;
    QByteArray output;
};

ToolRun runTool(const QString& tool, const QStringList& arguments, const QString& stdinFile = QString())
{
    ToolRun run;
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return run;
    run.found = true;
    QProcess process;
    if (!stdinFile.isEmpty())
        process.setStandardInputFile(stdinFile);
    process.start(program, arguments);
    // After 20 seconds the result is returned as it stands; the QProcess destructor then kills the
    // tool if it still runs.
    if (!process.waitForFinished(20000))
        return run;
    // An exit code means something just after a normal exit, so a crash is mapped to -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    return run;
}

// Replaces the text of a form field as a user does: select all, delete, type.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    // Deleting is a key press of its own because typing an empty text sends no keys and would
    // leave the old content in place.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Picks a choice with the keyboard, so the box announces it as a user's pick.
void chooseIndex(QComboBox* box, int index)
{
    box->setFocus();
    // Each key press moves the choice by one, so `index` must be an existing entry for the loops
    // to end. When the box already stands there, no key is sent and no change is announced.
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

int count(const QList<int>& cases, int value)
{
    return int(std::count(cases.begin(), cases.end(), value));
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name without that ending then runs once per row.
class CanLiveTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and before each data row, so settings saved by one run, such as a
    // window size or a transmit list, do not decide the next.
    void init() { e2e::resetUserState(); }

    void captureHoldsEveryRelayedFrame();
    void captureStartsNeverOverwriteEarlierCaptures();
    void conversionLeavesTheCaptureRunning();
    void liveTableFiltersAndPausesWhileTheCaptureRuns();
    void sentMessageComesBackThroughTheRelay_data();
    void sentMessageComesBackThroughTheRelay();
    void typedFormReachesTheBusWhole_data();
    void typedFormReachesTheBusWhole();
    void typeChangeKeepsTheTypedId();
    void selectedRowShowsBitsAndDecodedSignals();
    void transmitListSendsAtItsPeriod();
    void faultCountsAndListShowUp();
    void adaptationAnswersAreLogged();
};

// Follows one capture from the button press to silence on the bus, then holds the device's record
// against the file, the live table and the output of can-utils.
void CanLiveTest::captureHoldsEveryRelayedFrame()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    QWidget* window = topLevel(QStringLiteral("CandumpWindow"));
    QVERIFY(window);
    // The capture window already exists at this point but is hidden; the button press below shows
    // it rather than creating it.
    QVERIFY(!window->isVisible());

    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    QVERIFY(window->isVisible());
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started")));
    QCOMPARE(captureFiles(fixture).size(), 1);
    const QString name = captureFiles(fixture).first();
    const QRegularExpression pattern(QStringLiteral("^can-\\d{4}\\.\\d{2}\\.\\d{2}-\\d{6}\\.candump$"));
    QVERIFY2(pattern.match(name).hasMatch(), qPrintable(name));
    // Without lines in the file, an empty capture and an empty record could agree further down and
    // the comparison would prove nothing.
    QVERIFY(e2e::waitFor([&] { return lineCount(captureFile(fixture, name)) >= 300; }));

    // Stop the traffic, then the file must hold exactly what was relayed.
    fixture.device()->setCanFramesPerSecond(0);
    QByteArray expected;
    // The expected text is built anew on each poll, because frames sent just before the rate
    // became 0 may still be joining the device's record or on their way to the file.
    QVERIFY(e2e::waitFor([&] {
        expected = expectedLines(framesSentAfterStart(*fixture.device()));
        return captureFile(fixture, name) == expected;
    }));
    QCOMPARE(captureFile(fixture, name), expected);

    // One row per identifier, kind and bus, in identifier order; extended
    // ids in eight digits.
    QAbstractItemModel* table = candumpTable();
    QVERIFY(table);
    // The tuple order gives the row order the table must have: identifier first, then standard
    // before extended, then bus. Repeated frames fall together in the set, as they share one row
    // in the table.
    std::set<std::tuple<quint32, bool, quint32>> rows;
    for (const device::CandumpFrame& frame : framesSentAfterStart(*fixture.device()))
        rows.insert({frame.id(), frame.extended(), frame.bus()});
    QCOMPARE(table->rowCount(), int(rows.size()));
    int row = 0;
    for (const auto& [id, extended, bus] : rows) {
        // The width tells the two kinds apart: identifier 0xc9 is headed 0x0c9 as a standard id
        // and 0x000000c9 as an extended one.
        QCOMPARE(table->headerData(row, Qt::Vertical).toString(),
                 QStringLiteral("0x%1").arg(id, extended ? 8 : 3, 16, QLatin1Char('0')));
        QCOMPARE(table->data(table->index(row, 9)).toString(), QStringLiteral("CAN%1").arg(bus));
        ++row;
    }
    const QStringList messages = fixture.statusMessages();
    QVERIFY(std::any_of(messages.begin(), messages.end(),
                        [](const QString& m) { return m.startsWith(QStringLiteral("Received can")); }));

    // can-utils read the file back: every line parses as a frame.
    const QString path = QDir(logsFolder(fixture)).filePath(name);
    // log2long reads the capture on its standard input, while log2asc is given the path and the
    // names of the buses to convert.
    const ToolRun long_ = runTool(QStringLiteral("log2long"), {}, path);
    const ToolRun asc = runTool(QStringLiteral("log2asc"), {QStringLiteral("-I"), path, QStringLiteral("can1"),
                                                            QStringLiteral("can2")});
    if (!long_.found || !asc.found)
        QSKIP("can-utils are not installed");
    QCOMPARE(long_.exitCode, 0);
    // log2long prints one line per frame it understood, so equal counts mean that no line of the
    // capture was passed over.
    QCOMPARE(lineCount(long_.output), lineCount(expected));
    QCOMPARE(asc.exitCode, 0);

    // Pressing again sends another start and keeps the window shown.
    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    QVERIFY(window->isVisible());
    // The first press accounts for one start request and this one for the second. The request
    // crosses the link, hence the polling.
    QTRY_COMPARE(count(fixture.device()->receivedCases(), kCandumpStartCase), 2);
}

// Puts files in the way of the names a new capture would choose, then starts two captures close
// together. Neither start may touch a file that was there before it, and no frame may be lost
// between the two.
void CanLiveTest::captureStartsNeverOverwriteEarlierCaptures()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    // Earlier captures under the names of this second and the next ones:
    // the start answer lands in one of them.
    QDir logs(logsFolder(fixture));
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray earlier("(1.000000) can1 123#11\n");
    QStringList taken;
    // Names carry the time to the second, so four of them cover the present second and the three
    // after it, whichever one the start answer arrives in.
    for (int s = 0; s < 4; ++s) {
        const QString name = QStringLiteral("can-%1.candump")
                                 .arg(now.addSecs(s).toString(QStringLiteral("yyyy.MM.dd-HHmmss")));
        QFile file(logs.filePath(name));
        // Opening a file does not create its folder, so this also needs the log folder to exist
        // once the device is connected.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
        taken << name;
    }

    auto* button = fixture.widget<QPushButton>(QStringLiteral("candump"));
    button->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started")));
    // Four files placed above and one new capture.
    QTRY_COMPARE(captureFiles(fixture).size(), 5);
    // Twenty lines in the new file show that it is the one being written, and give the later check
    // on the first capture something to lose.
    QVERIFY(e2e::waitFor([&] {
        for (const QString& name : captureFiles(fixture))
            if (!taken.contains(name) && lineCount(captureFile(fixture, name)) >= 20)
                return true;
        return false;
    }));

    // A second start right after: a further file, the running one keeps its lines.
    QStringList before = captureFiles(fixture);
    QString first;
    // Besides the names in `taken` the folder holds one file, the running capture.
    for (const QString& name : before)
        if (!taken.contains(name))
            first = name;
    // The message of the first start is still recorded; without clearing, the wait below would be
    // met before the second answer arrived.
    fixture.clearStatus();
    button->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started")));
    QTRY_COMPARE(captureFiles(fixture).size(), 6);
    // Had the second start reopened the same file, its earlier lines would be gone.
    QVERIFY(lineCount(captureFile(fixture, first)) >= 20);
    for (const QString& name : taken)
        QCOMPARE(captureFile(fixture, name), earlier);

    // The first file ends where the second begins: together they hold every frame.
    fixture.device()->setCanFramesPerSecond(0);
    QString second;
    // The listing in `before` was made ahead of the second start, so the one name missing from it
    // is the second capture.
    for (const QString& name : captureFiles(fixture))
        if (!before.contains(name))
            second = name;
    // If 50 frames follow the first start answer and 30 the second, the first file must hold 50
    // lines and the second 30. Comparing the joined files with the record since the first start
    // finds a frame dropped or doubled at the change.
    QVERIFY(e2e::waitFor([&] {
        return captureFile(fixture, second) == expectedLines(framesSentAfterStart(*fixture.device(), 2))
            && captureFile(fixture, first) + captureFile(fixture, second)
                   == expectedLines(framesSentAfterStart(*fixture.device(), 1));
    }));
}

// Opens a trace file while a capture is running. The two jobs must not share an output: the
// capture keeps just the relayed frames and the conversion gets a file of its own.
void CanLiveTest::conversionLeavesTheCaptureRunning()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started")));
    QTRY_COMPARE(captureFiles(fixture).size(), 1);
    const QString capture = captureFiles(fixture).first();
    QVERIFY(e2e::waitFor([&] { return lineCount(captureFile(fixture, capture)) >= 20; }));

    // An ASC trace opened meanwhile is converted into a file of its own.
    QTemporaryDir traces;
    const QString asc = traces.filePath(QStringLiteral("trace.asc"));
    {
        // The inner block ends the file's life, which closes it and puts its text on disk before
        // the window opens it.
        QFile file(asc);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("date Thu Jan  1 00:00:12 1970\n"
                   "base hex  timestamps absolute\n"
                   "   0.000000 1  7DF             Rx   d 4 0A 1B 2C 3D\n"
                   "   0.005000 2  18FEF100x       Rx   d 2 FF 00\n");
    }
    // The listing is made before the trace is opened, so the converted file can be told from older
    // files of the same kind. Both folders are searched, here and below.
    const QStringList before = e2e::filesBelow(QDir::homePath()) + e2e::filesBelow(QDir::currentPath());
    // Answers the window's request for a file without a dialog. The path is captured by reference,
    // so `asc` must live until the action has run.
    fixture.window().setFileChooser([&](const QString&, const QString&, bool) { return asc; });
    fixture.window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"))->trigger();

    // The capture goes on and holds exactly the relayed frames, none of the trace's.
    const int captured = lineCount(captureFile(fixture, capture));
    // Twenty more lines than at the time of opening show that the capture is still being written,
    // not just that its file is still there.
    QVERIFY(e2e::waitFor([&] { return lineCount(captureFile(fixture, capture)) >= captured + 20; }));
    QVERIFY(candumpTable()->rowCount() > 0);
    fixture.device()->setCanFramesPerSecond(0);
    QByteArray expected;
    QVERIFY(e2e::waitFor([&] {
        expected = expectedLines(framesSentAfterStart(*fixture.device()));
        return captureFile(fixture, capture) == expected;
    }));
    QCOMPARE(captureFile(fixture, capture), expected);
    QStringList converted;
    for (const QString& base : {QDir::homePath(), QDir::currentPath()})
        for (const QString& name : e2e::filesBelow(base))
            if (QFileInfo(name).fileName().startsWith(QLatin1String("asc-")) && !before.contains(name))
                converted << QDir(base).filePath(name);
    // More than one file would mean that the trace was converted twice, none that it was written
    // elsewhere or into the capture.
    QCOMPARE(converted.size(), 1);
    const QByteArray text = e2e::readWholeFile(converted.first());
    // The trace has two header lines and two frames; just the frames become lines.
    QCOMPARE(lineCount(text), 2);
    // The file lies outside the temporary folder, which removes its own content, so it has to be
    // deleted here.
    QFile::remove(converted.first());
}

// Checks that filter and pause act on the view alone. The capture file serves as the proof that
// frames still arrive while the table is narrowed or stands still.
void CanLiveTest::liveTableFiltersAndPausesWhileTheCaptureRuns()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started")));
    QWidget* window = topLevel(QStringLiteral("CandumpWindow"));
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Live CAN frames, one row per id"));
    QAbstractItemModel* table = candumpTable();
    QTRY_VERIFY(table->rowCount() >= 10);
    const QString capture = captureFiles(fixture).first();
    // Looks a row up by its header, since filtering moves rows. Column 11 holds the number of
    // frames; -1 stands for an absent row and is below any real count.
    const auto countOf = [&](const QString& header) {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->headerData(row, Qt::Vertical).toString() == header)
                return table->data(table->index(row, 11)).toLongLong();
        return qint64(-1);
    };

    // The filter narrows the view to one id, whose count keeps rising.
    auto* filter = window->findChild<QLineEdit*>(QStringLiteral("idFilter"));
    // The text is a range that includes both ends, so the rows for 0x0c9 and 0x100 remain. The row
    // count is checked without waiting, as each key press filters at once.
    QTest::keyClicks(filter, QStringLiteral("0c9-100"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->headerData(0, Qt::Vertical).toString(), QStringLiteral("0x0c9"));
    QCOMPARE(table->headerData(1, Qt::Vertical).toString(), QStringLiteral("0x100"));
    const qint64 filteredCount = countOf(QStringLiteral("0x100"));
    // The row must go on counting while the filter is set; a view frozen by filtering would also
    // show two rows.
    QTRY_VERIFY(countOf(QStringLiteral("0x100")) > filteredCount);
    // 0x100 is sent every few milliseconds: a period is shown.
    QVERIFY(table->data(table->index(1, 12)).toDouble() > 0);
    filter->clear();
    QVERIFY(table->rowCount() >= 10);

    // Paused, the table stands still while the capture file keeps growing.
    auto* pause = window->findChild<QPushButton*>(QStringLiteral("pause"));
    pause->click();
    // The values are read after the press, so frames shown before it do not disturb the
    // comparison.
    const int rows = table->rowCount();
    const qint64 pausedCount = countOf(QStringLiteral("0x100"));
    const int lines = lineCount(captureFile(fixture, capture));
    // A hundred new lines in the file rule out that the table is still simply because no traffic
    // came.
    QVERIFY(e2e::waitFor([&] { return lineCount(captureFile(fixture, capture)) >= lines + 100; }));
    QCOMPARE(table->rowCount(), rows);
    QCOMPARE(countOf(QStringLiteral("0x100")), pausedCount);

    // Resumed, it shows every frame counted meanwhile.
    pause->click();
    // There is no wait here: the press itself must bring the frames counted during the pause into
    // view, not the next frame to arrive.
    QVERIFY(countOf(QStringLiteral("0x100")) > pausedCount);

    // The size the user left the window at is the size it opens at next time.
    window->resize(1500, 700);
    fixture.recreateWindow();
    // The window found earlier belonged to the replaced main window, so it is looked up again
    // before its size is read.
    window = topLevel(QStringLiteral("CandumpWindow"));
    QVERIFY(window);
    QCOMPARE(window->size(), QSize(1500, 700));
}

// `text` is what is typed and `payload` the bytes it must become. Type 0 is standard and 1
// extended; mode 0 is classic and 1 FD.
void CanLiveTest::sentMessageComesBackThroughTheRelay_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("status");
    QTest::newRow("standard classic") << 1 << 0x5a5 << "11:22:33" << 0 << 0 << QByteArray::fromHex("112233")
                                      << "Received can1 frame #5a5";
    // An odd number of digits gets a zero in front, so 123 becomes 01 23. The status text pads
    // short ids to three places with spaces, which is why 7f has one before it.
    QTest::newRow("standard FD, odd digits") << 2 << 0x7f << "123" << 0 << 1 << QByteArray::fromHex("0123")
                                             << "Received can2 frame # 7f";
    QTest::newRow("extended classic") << 1 << 0xbeef << "1 22 33" << 1 << 0 << QByteArray::fromHex("012233")
                                      << "Received can1 frame #beef";
    // Nothing typed is a valid frame of length 0, and bus 0 is a valid bus.
    QTest::newRow("empty payload") << 0 << 0x1 << "" << 0 << 0 << QByteArray() << "Received can0 frame #  1";
    QTest::newRow("29-bit id") << 1 << 0x18fef100 << "ff00" << 1 << 0 << QByteArray::fromHex("ff00")
                               << "Received can1 frame #18fef100";
    // 128 digits make 64 bytes of 0x55, the most an FD frame carries, with the highest 29-bit
    // identifier.
    QTest::newRow("largest extended id, 64 bytes FD")
        << 2 << 0x1fffffff << QString(128, QLatin1Char('5')) << 1 << 1 << QByteArray(64, char(0x55))
        << "Received can2 frame #1fffffff";
    QTest::newRow("largest standard id, 8 bytes") << 1 << 0x7ff << "0102030405060708" << 0 << 0
                                                  << QByteArray::fromHex("0102030405060708")
                                                  << "Received can1 frame #7ff";
}

// Sends one message through the form and follows it to the device as a request and back to the
// window as a relayed frame, so both directions of the link are covered.
void CanLiveTest::sentMessageComesBackThroughTheRelay()
{
    QFETCH(int, bus);
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(int, mode);
    QFETCH(QByteArray, payload);
    QFETCH(QString, status);

    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    chooseIndex(fixture.widget<QComboBox>(QStringLiteral("canMsgType")), type);
    typeInto(fixture.widget<QLineEdit>(QStringLiteral("canNetId")), QString::number(bus));
    typeInto(fixture.widget<QLineEdit>(QStringLiteral("canMsgId")), QString::number(id, 16));
    typeInto(fixture.widget<QLineEdit>(QStringLiteral("canMsgData")), text);
    chooseIndex(fixture.widget<QComboBox>(QStringLiteral("canMsgMode")), mode);
    QTest::mouseClick(fixture.widget<QPushButton>(QStringLiteral("canMsgSend")), Qt::LeftButton);

    // The press returns before the device has the request, so the count is polled. Asking for
    // exactly one also catches a press that sends twice.
    QTRY_COMPARE(canSendRequests(*fixture.device()).size(), 1);
    const device::CanSendMessageReq request = canSendRequests(*fixture.device()).first();
    QCOMPARE(request.net_id(), bus);
    QCOMPARE(request.id(), quint32(id));
    QCOMPARE(QByteArray::fromStdString(request.data()), payload);
    QCOMPARE(request.extended(), type == 1);
    QCOMPARE(request.fd(), mode == 1);

    // The device puts it on its bus and relays it back: it reaches the table
    // and the status line, but no file, as no capture was started.
    QVERIFY(fixture.waitForStatus(status));
    QAbstractItemModel* table = candumpTable();
    QVERIFY(table);
    // No capture was requested, so the table must hold nothing but the message that came back.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->headerData(0, Qt::Vertical).toString(),
             QStringLiteral("0x%1").arg(id, type == 1 ? 8 : 3, 16, QLatin1Char('0')));
    QCOMPARE(table->data(table->index(0, 9)).toString(), QStringLiteral("CAN%1").arg(bus));
    // Column 8 is the payload length, here counted in bytes and not in typed digits.
    QCOMPARE(table->data(table->index(0, 8)).toInt(), payload.size());
    QVERIFY(captureFiles(fixture).isEmpty());

    // A second press sends a second request.
    fixture.widget<QPushButton>(QStringLiteral("canMsgSend"))->click();
    // The form keeps its content after sending, so the same message can go out again without
    // typing.
    QTRY_COMPARE(canSendRequests(*fixture.device()).size(), 2);
    QCOMPARE(count(fixture.device()->receivedCases(), kCanSendCase), 2);
}

// `typed` and `netId` are texts because some rows hold entries that are no numbers. `note` is the
// exact sentence the form must show, whether it sends or refuses.
void CanLiveTest::typedFormReachesTheBusWhole_data()
{
    QTest::addColumn<QString>("netId");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("data");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("note");
    // Marks rows that must send nothing. It lies above 0x1fffffff, the largest extended id, so it
    // cannot be mistaken for an id that was sent.
    const quint32 refused = 0xffffffff;
    QTest::newRow("29-bit id, extended") << "1" << "18FEF100" << 1 << 0 << "ff00" << quint32(0x18fef100)
                                         << QByteArray::fromHex("ff00")
                                         << "Sent id 0x18fef100 on Net ID 1, 2 data bytes";
    QTest::newRow("prefix, lower case") << "2" << "0x1fffffff" << 1 << 0 << "" << quint32(0x1fffffff)
                                        << QByteArray() << "Sent id 0x1fffffff on Net ID 2, 0 data bytes";
    QTest::newRow("standard") << "0" << "7df" << 0 << 0 << "0102" << quint32(0x7df) << QByteArray::fromHex("0102")
                              << "Sent id 0x7df on Net ID 0, 2 data bytes";
    // Eight digits are typed but the value is 0x7ff, so the range check must go by value and not
    // by length. The row also uses 10, the highest Net ID accepted.
    QTest::newRow("leading zeros are no digits too many")
        << "10" << "000007ff" << 0 << 0 << "" << quint32(0x7ff) << QByteArray()
        << "Sent id 0x7ff on Net ID 10, 0 data bytes";
    // A digit past the type's range is kept in the box and refuses the frame.
    QTest::newRow("800 as standard") << "1" << "800" << 0 << 0 << "01" << refused << QByteArray()
                                     << "Not sent: id 0x800 is beyond 0x7ff, the largest standard id";
    QTest::newRow("7ff0 as standard") << "1" << "7ff0" << 0 << 0 << "01" << refused << QByteArray()
                                      << "Not sent: id 0x7ff0 is beyond 0x7ff, the largest standard id";
    QTest::newRow("20000000 as extended") << "1" << "20000000" << 1 << 0 << "01" << refused << QByteArray()
                                          << "Not sent: id 0x20000000 is beyond 0x1fffffff, the largest extended id";
    QTest::newRow("nine digits as extended")
        << "1" << "1fffffff0" << 1 << 0 << "01" << refused << QByteArray()
        << "Not sent: id 0x1fffffff0 is beyond 0x1fffffff, the largest extended id";
    QTest::newRow("not hex") << "1" << "12g" << 0 << 0 << "01" << refused << QByteArray()
                             << "Not sent: MSG ID \"12g\" is not a hex number";
    QTest::newRow("Net ID 11") << "11" << "100" << 0 << 0 << "01" << refused << QByteArray()
                               << "Not sent: Net ID 11 is beyond 10";
    QTest::newRow("Net ID empty") << "" << "100" << 0 << 0 << "01" << refused << QByteArray()
                                  << "Not sent: Net ID \"\" is not a bus number";
    QTest::newRow("9 bytes classic") << "1" << "123" << 0 << 0 << "01 02 03 04 05 06 07 08 09" << refused
                                     << QByteArray() << "Not sent: 9 data bytes, a 2.0B frame carries at most 8";
    // 130 digits are 65 bytes, one more than fits.
    QTest::newRow("65 bytes FD") << "1" << "123" << 0 << 1 << QString(130, QLatin1Char('a')) << refused
                                 << QByteArray() << "Not sent: 65 data bytes, an FD frame carries at most 64";
    // Above 8 bytes an FD frame comes in the sizes 12, 16, 20, 24, 32, 48 and 64, so 9 typed bytes
    // are filled up with three zeros.
    QTest::newRow("9 bytes FD padded to 12")
        << "1" << "123" << 0 << 1 << "010203040506070809" << quint32(0x123)
        << QByteArray::fromHex("010203040506070809000000")
        << "Sent id 0x123 on Net ID 1, 12 data bytes (9 typed, padded with 0x00)";
    // 66 digits are 33 bytes of 0x11. The next size after 32 is 48, so 15 zeros follow.
    QTest::newRow("33 bytes FD padded to 48") << "1" << "123" << 1 << 1 << QString(66, QLatin1Char('1'))
                                              << quint32(0x123) << (QByteArray(33, 0x11) + QByteArray(15, 0))
                                              << "Sent id 0x123 on Net ID 1, 48 data bytes (33 typed, padded with 0x00)";
}

// Fills the form by keyboard and checks the note, then what the device received. One body serves
// accepted and refused rows, told apart by the id.
void CanLiveTest::typedFormReachesTheBusWhole()
{
    QFETCH(QString, netId);
    QFETCH(QString, typed);
    QFETCH(int, type);
    QFETCH(int, mode);
    QFETCH(QString, data);
    QFETCH(quint32, id);
    QFETCH(QByteArray, payload);
    QFETCH(QString, note);
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    auto* idBox = fixture.widget<QLineEdit>(QStringLiteral("canMsgId"));
    chooseIndex(fixture.widget<QComboBox>(QStringLiteral("canMsgType")), type);
    chooseIndex(fixture.widget<QComboBox>(QStringLiteral("canMsgMode")), mode);
    typeInto(fixture.widget<QLineEdit>(QStringLiteral("canNetId")), netId);
    typeInto(idBox, typed);
    typeInto(fixture.widget<QLineEdit>(QStringLiteral("canMsgData")), data);
    // The box must keep what was typed. If it dropped the last digit of 7ff0, the valid id 0x7ff
    // would go out in place of the one the user meant.
    QCOMPARE(idBox->text(), typed);
    auto* send = fixture.widget<QPushButton>(QStringLiteral("canMsgSend"));
    QTest::mouseClick(send, Qt::LeftButton);
    auto* noteLabel = fixture.widget<QLabel>(QStringLiteral("canSendNote"));
    // The note is read straight after the press, so it has to come from the form itself and not
    // from an answer of the device.
    QCOMPARE(noteLabel->text(), note);

    if (id == 0xffffffff) {
        // That nothing was sent cannot be polled for; the pause gives a wrongly sent request time
        // to reach the device.
        QTest::qWait(200);
        QCOMPARE(canSendRequests(*fixture.device()).size(), 0);
    } else {
        QTRY_COMPARE(canSendRequests(*fixture.device()).size(), 1);
        const device::CanSendMessageReq request = canSendRequests(*fixture.device()).first();
        QCOMPARE(request.id(), id);
        QCOMPARE(request.net_id(), netId.toInt());
        QCOMPARE(request.extended(), type == 1);
        QCOMPARE(request.fd(), mode == 1);
        // The payload is the padded one, so the device must receive the zeros that the note
        // mentions.
        QCOMPARE(QByteArray::fromStdString(request.data()), payload);
    }
    // Frame texts on the status line leave the note alone; an edit clears it.
    fixture.window().candump(1, 10, 0x321, false, false, false, std::string("\x01", 1));
    // Gives a status text that is shown with a delay time to appear before the note is checked.
    QTest::qWait(120);
    QCOMPARE(noteLabel->text(), note);
    // Moving the cursor is no edit; the digit typed next is the one that must clear the note.
    QTest::keyClick(idBox, Qt::Key_End);
    QTest::keyClicks(idBox, QStringLiteral("0"));
    QVERIFY(noteLabel->text().isEmpty());
}

// Types an extended id, then moves the type to standard and back. The id must survive both
// changes, since shortening it to fit would lose digits the user cannot get back by choosing
// extended again.
void CanLiveTest::typeChangeKeepsTheTypedId()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    auto* type = fixture.widget<QComboBox>(QStringLiteral("canMsgType"));
    auto* idBox = fixture.widget<QLineEdit>(QStringLiteral("canMsgId"));
    auto* send = fixture.widget<QPushButton>(QStringLiteral("canMsgSend"));
    auto* noteLabel = fixture.widget<QLabel>(QStringLiteral("canSendNote"));
    chooseIndex(type, 1);
    typeInto(idBox, QStringLiteral("18fef100"));
    chooseIndex(type, 0);
    QCOMPARE(idBox->text(), QStringLiteral("18fef100"));
    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(noteLabel->text(), QStringLiteral("Not sent: id 0x18fef100 is beyond 0x7ff, the largest standard id"));
    chooseIndex(type, 1);
    // Picking another type counts as an edit of the form, so the refusal no longer applies and
    // disappears.
    QVERIFY(noteLabel->text().isEmpty());
    QTest::mouseClick(send, Qt::LeftButton);
    // One request after two presses shows that the refused press sent nothing.
    QTRY_COMPARE(canSendRequests(*fixture.device()).size(), 1);
    QCOMPARE(canSendRequests(*fixture.device()).first().id(), quint32(0x18fef100));
    // Net ID and data were not touched in this test, so the note reports bus 0 and no bytes.
    QCOMPARE(noteLabel->text(), QStringLiteral("Sent id 0x18fef100 on Net ID 0, 0 data bytes"));
}

// Feeds frames straight into the window without connecting a device, so payloads, times and order
// are fixed and the decoded values can be worked out by hand.
void CanLiveTest::selectedRowShowsBitsAndDecodedSignals()
{
    QTemporaryDir folder;
    const QString signalFile = folder.filePath(QStringLiteral("signals.csv"));
    QFile file(signalFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Bytes 0..1 of 0x123 little-endian times 0.5 plus 1; byte 2 of 0x123;
    // a signal of another id, which the row must not show.
    file.write("0x123;0;16;0.5;1;1;0;0;0x0;-1;speed [km/h]\r\n0x123;16;8;1;0;1;0;0;0x0;-1;gear\r\n"
               "0x7df;0;8;1;0;1;0;0;0x0;-1;other\r\n");
    // The window reads the file by its path while this object still exists, so the text has to be
    // flushed by closing it first.
    file.close();
    WindowFixture fixture(false);
    // Hands out the signal file when the window asks for one to open, and an empty path when it
    // asks where to save.
    fixture.window().setFileChooser([&](const QString&, const QString&, bool save) {
        return save ? QString() : signalFile;
    });
    QTest::mouseClick(fixture.widget<QPushButton>(QStringLiteral("loadCanSignals")), Qt::LeftButton);

    fixture.window().candump(1, 10, 0x7df, false, false, false, std::string("\x01", 1));
    // The length is given because the payload contains a zero byte, at which a string built from
    // the bare literal would end. Two frames of this id are needed so that the bit view has an
    // earlier payload to compare with.
    fixture.window().candump(1, 20, 0x123, false, false, false, std::string("\x10\x00\x04", 3));
    fixture.window().candump(1, 30, 0x123, false, false, false, std::string("\x20\x00\x05", 3));
    QWidget* window = topLevel(QStringLiteral("CandumpWindow"));
    QVERIFY(window);
    window->show();
    // The click below aims at the position of a cell, which needs a window that is shown and laid
    // out.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* view = window->findChild<QTableView*>(QStringLiteral("tableView"));
    QTRY_COMPARE(view->model()->rowCount(), 2);
    // The row for 0x123 comes first although 0x7df arrived earlier: rows go by identifier.
    QCOMPARE(view->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("0x123"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 3)).center());

    auto* decoded = window->findChild<QLabel*>(QStringLiteral("decodedValues"));
    auto* bits = window->findChild<QLabel*>(QStringLiteral("bitView"));
    // Bytes 20 00 are 32 in little-endian order, and 32 * 0.5 + 1 = 17. Byte 2 is 5 with factor 1
    // and offset 0. The signal of 0x7df must not appear.
    QCOMPARE(decoded->text(), QStringLiteral("speed [km/h] = 17\ngear = 5"));
    // Byte 0 went from 0x10 to 0x20: bits 4 and 5 flipped.
    QVERIFY2(bits->text().contains(QStringLiteral("B0  00<b style=\"color:#d00000\">1</b><b style=\"color:#d00000\">0</b> 0000")),
             qPrintable(bits->text()));

    // A newer frame reaches the panel without a new click.
    fixture.window().candump(1, 40, 0x123, false, false, false, std::string("\x40\x00\x06", 3));
    // 0x40 is 64, and 64 * 0.5 + 1 = 33.
    QTRY_COMPARE(decoded->text(), QStringLiteral("speed [km/h] = 33\ngear = 6"));

    // A new capture starts the statistics anew; the payloads stay.
    QCOMPARE(view->model()->data(view->model()->index(0, 11)).toString(), QStringLiteral("3"));
    fixture.window().candumpStart();
    // The count falls from 3 to 0 while the row stays, and its first byte still reads 40 in hex
    // from the last frame.
    QCOMPARE(view->model()->data(view->model()->index(0, 11)).toString(), QStringLiteral("0"));
    QCOMPARE(view->model()->data(view->model()->index(0, 0)).toString(), QStringLiteral("40"));
}

namespace {

// The space key flips the check box of the current cell, so a second call on the same cell undoes
// the first.
void toggleCell(QTableWidget* table, int row, int column)
{
    table->setFocus();
    table->setCurrentCell(row, column);
    QTest::keyClick(table, Qt::Key_Space);
}

// Device times of the relayed frames of `id`: when the device put each sent
// request on its bus.
QList<int> relayedTimes(SimulatedDevice& device, quint32 id)
{
    QList<int> times;
    // A `start` of 0 is passed because the transmit test does not start a capture, so there is no
    // start answer to count from.
    for (const device::CandumpFrame& frame : framesSentAfterStart(device, 0))
        if (frame.id() == id)
            times << int(frame.time());
    return times;
}

} // namespace

// Builds one row of the transmit list by hand, lets it be refused, corrects it while it is ticked,
// measures its period on the device's clock and finally checks what survives a new window.
void CanLiveTest::transmitListSendsAtItsPeriod()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    // With the device's own traffic off, it has just the messages of this list to relay.
    fixture.device()->setCanFramesPerSecond(0);
    QWidget* window = topLevel(QStringLiteral("CandumpWindow"));
    QVERIFY(window);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("transmitTable"));
    auto* add = window->findChild<QPushButton*>(QStringLiteral("addTransmit"));
    QTabBar* tabs = window->findChild<QTabWidget*>(QStringLiteral("views"))->tabBar();
    // The table lies on the third tab, and its cells can be worked on by mouse and keyboard once
    // that tab is in front.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    QVERIFY(table->isVisible());
    QVERIFY(table && add);
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(table->rowCount(), 1);
    // The columns used here are 0 for sending on or off, 1 for the bus, 2 for the id, 3 for
    // extended, 5 for the data, 6 for the period in milliseconds and 7 for the state shown.
    e2e::typeIntoCell(table, 0, 1, QStringLiteral("1"));
    e2e::typeIntoCell(table, 0, 2, QStringLiteral("800"));
    e2e::typeIntoCell(table, 0, 5, QStringLiteral("01 02"));
    e2e::typeIntoCell(table, 0, 6, QStringLiteral("20"));
    toggleCell(table, 0, 0);
    // A standard type cannot carry 0x800: said in the row, nothing sent.
    QCOMPARE(table->item(0, 7)->text(), QStringLiteral("Not sent: id 0x800 is beyond 0x7ff, the largest standard id"));
    QTest::qWait(100);
    QCOMPARE(canSendRequests(*fixture.device()).size(), 0);
    // The row is still ticked from before, so making it extended is enough to start it; sending is
    // not switched on again.
    toggleCell(table, 0, 3);
    QCOMPARE(table->item(0, 7)->text(), QStringLiteral("Sending every 20 ms"));

    // 101 times enclose 100 periods. At 20 ms that takes about two seconds, well inside the limit
    // of ten.
    QVERIFY(e2e::waitFor([&] { return relayedTimes(*fixture.device(), 0x800).size() >= 101; }, 10000));
    toggleCell(table, 0, 0);
    const QList<int> times = relayedTimes(*fixture.device(), 0x800);
    // The mean is taken from first to last, so jitter of single sends cancels out. A span of 2000
    // ms gives 20.00; spans from 1900 to 2100 ms pass.
    const double meanPeriod = double(times[100] - times[0]) / 100;
    qInfo("mean period over 100 sends: %.2f ms", meanPeriod);
    QVERIFY2(std::abs(meanPeriod - 20) <= 1, qPrintable(QString::number(meanPeriod)));
    const device::CanSendMessageReq request = canSendRequests(*fixture.device()).first();
    QCOMPARE(request.id(), quint32(0x800));
    QVERIFY(request.extended());
    QCOMPARE(request.net_id(), 1);
    QCOMPARE(QByteArray::fromStdString(request.data()), QByteArray::fromHex("0102"));
    // Unticked: it stops.
    QTest::qWait(100);
    // Counted after a short wait, so requests already under way when the row was unticked are
    // included. The next 200 ms would hold ten more if it still ran.
    const int sent = canSendRequests(*fixture.device()).size();
    QTest::qWait(200);
    QCOMPARE(canSendRequests(*fixture.device()).size(), sent);

    // Kept with the settings, switched off until ticked again.
    toggleCell(table, 0, 0);
    // The row has just been ticked again, so finding it unticked afterwards shows that the new
    // window does not resume sending by itself.
    fixture.recreateWindow();
    window = topLevel(QStringLiteral("CandumpWindow"));
    table = window->findChild<QTableWidget*>(QStringLiteral("transmitTable"));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("800"));
    QCOMPARE(table->item(0, 3)->checkState(), Qt::Checked);
    QCOMPARE(table->item(0, 6)->text(), QStringLiteral("20"));
    QCOMPARE(table->item(0, 0)->checkState(), Qt::Unchecked);
}

// Covers the fault button's text, the polling behind it and the list window, which asks the device
// just when its refresh button is pressed.
void CanLiveTest::faultCountsAndListShowUp()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    auto* faultStatus = fixture.widget<QPushButton>(QStringLiteral("faultStatus"));
    QCOMPARE(faultStatus->text(), QStringLiteral("Faults: 0/0"));
    // Passed to the window directly, so the text is checked without the device. A negative count
    // is shown as it is.
    fixture.window().faultGetFaultCountResp(-3, 7);
    QCOMPARE(faultStatus->text(), QStringLiteral("Faults: -3/7"));
    // Time enough for a poll to show up, if one ran before logging was started.
    QTest::qWait(450);
    QCOMPARE(count(fixture.device()->receivedCases(), kFaultCountCase), 0);

    // The first confirmed logging run starts the poll; it keeps running after "Stop".
    fixture.widget<QPushButton>(QStringLiteral("startLogging"))->click();
    // These numbers come from the device's answer to a poll and replace the ones set by hand
    // above.
    QTRY_COMPARE(faultStatus->text(), QStringLiteral("Faults: 3/4"));
    fixture.widget<QPushButton>(QStringLiteral("stopLogging"))->click();
    // Polls have already been counted by now, so the check asks for two more than at this moment
    // rather than for a fixed total.
    const int polls = count(fixture.device()->receivedCases(), kFaultCountCase);
    QTRY_VERIFY(count(fixture.device()->receivedCases(), kFaultCountCase) >= polls + 2);

    faultStatus->click();
    QWidget* display = topLevel(QStringLiteral("FaultsDisplay"));
    QVERIFY(display);
    QVERIFY(display->isVisible());
    auto* list = display->findChild<QTableWidget*>(QStringLiteral("faultList"));
    // Opening the window must neither fill the list nor send a request; both checks stand before
    // the refresh.
    QCOMPARE(list->rowCount(), 0);
    QCOMPARE(count(fixture.device()->receivedCases(), kFaultListCase), 0);

    display->findChild<QPushButton*>(QStringLiteral("refreshButton"))->click();
    QTRY_COMPARE(list->rowCount(), 4);
    QCOMPARE(count(fixture.device()->receivedCases(), kFaultListCase), 1);
    // A cell without an item reads as an empty text, so a row can be compared as a whole even when
    // its last column was left unset.
    const auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < 6; ++c)
            cells << (list->item(r, c) ? list->item(r, c)->text() : QString());
        return cells;
    };
    // The texts are compared letter for letter, so they follow the spelling the window uses.
    QCOMPARE(row(0), QStringList({"Fault", "Continuous", "3", "17", "12", ""}));
    QCOMPARE(row(1), QStringList({"Warning", "Intermitten", "5", "2", "4", ""}));
    QCOMPARE(row(2), QStringList({"Fault", "RunFault", "7", "40", "1", ""}));
    QCOMPARE(row(3), QStringList({"Warning", "Inactive", "3", "9", "12", ""}));
}

// Presses the calibration button and reads the course of the run from the status messages, then
// hands the window a status value it does not know.
void CanLiveTest::adaptationAnswersAreLogged()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    // Messages from connecting are dropped, so the positions looked up below belong to this run.
    fixture.clearStatus();
    fixture.widget<QPushButton>(QStringLiteral("calibrationStart"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Adptation Idle"), 6000));
    QCOMPARE(count(fixture.device()->receivedCases(), kAdaptationStartCase), 1);

    const QStringList messages = fixture.statusMessages();
    const int start = messages.indexOf(QStringLiteral("Adptation start response"));
    const int busy = messages.indexOf(QStringLiteral("Adptation Busy"));
    const int idle = messages.indexOf(QStringLiteral("Adptation Idle"));
    // A message that is absent has position -1. Since the start must be at 0 or later and the
    // others after it, this one condition also proves that all three were logged.
    QVERIFY2(start >= 0 && start < busy && busy < idle, qPrintable(messages.join(QStringLiteral(" | "))));
    QVERIFY(fixture.widget<QPushButton>(QStringLiteral("calibrationStart"))->isEnabled());

    // A status outside the two known ones is not logged.
    fixture.clearStatus();
    // The value is handed over by a direct call, so the list can be checked at once; nothing has
    // to cross the link.
    fixture.window().adaptationStatus(IControlerAdaptationResponse::AdaptationStatus(7));
    QVERIFY(fixture.statusMessages().isEmpty());
}

// Supplies main() with the application object the widgets need. The generated include below
// belongs at the end of the file because it refers to the class, which is declared here and not in
// a header.
QTEST_MAIN(CanLiveTest)
#include "tst_canlive.moc"
