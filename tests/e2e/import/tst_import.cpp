/*
 * Drives the window's log import end to end: CAN traces, data logs and blackbox recordings, alone,
 * repeated, cancelled, or mixed with live device data. Tests write an input into a temporary
 * folder, which is also the working directory where converted files land, and pass its path to
 * open(), which returns once the import is over. Whatever must happen during an import therefore
 * runs from timers, served by the events the import lets through, or from a writer thread feeding
 * a named pipe. Results are read from the status messages, the identifier list, the plot and the
 * files on disk. Live captures and run logs lie in another folder, so the tests can tell whether
 * the two kinds of file were mixed up.
 */
#include "responsepayloads.h"
#include "windowfixture.h"

#include "datalogwriter.h"
#include "logformat.h"
#include "sampletime.h"
#include "device.pb.h"

#include <QAction>
#include <QLabel>
#include <QRegularExpression>
#include <QStatusBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTimer>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using e2e::WindowFixture;

namespace {

QString fixture(const QString& name)
{
    return QStringLiteral(DATALOGGER_TEST_DATA_DIR "/logfiles/") + name;
}

QStringList listTexts(QListWidget* list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives the x positions of a channel's points in plot order, so one comparison covers values,
// order and duplicates.
QList<double> keys(QCustomPlot* plot, int channel)
{
    QList<double> result;
    for (const QCPGraphData& point : e2e::plottedSamples(plot, channel))
        result << point.key;
    return result;
}

QStringList captures()
{
    return e2e::filesIn(e2e::vornaqtelPath(), "can-*.candump");
}

QByteArray captureText(const QString& name)
{
    return e2e::readWholeFile(QDir(e2e::vornaqtelPath()).filePath(name));
}

// A named pipe that delivers `head` at once, then `block` every 10 ms until
// stopped or the reader goes away: an import that runs for a while.
class SlowPipe
{
public:
    SlowPipe(const QString& path, QByteArray head, QByteArray block) : path(path)
    {
        // The result is kept instead of checked here, since a constructor cannot fail a test; the
        // tests ask isCreated().
        created = mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        // A write to a pipe whose reader has gone raises SIGPIPE, which would end the whole test
        // program. Ignored, the write returns -1 and the loop below stops.
        std::signal(SIGPIPE, SIG_IGN);
        writer = std::thread([this, head, block] {
            // This open blocks until somebody opens the pipe for reading, which is why it happens
            // on a thread of its own.
            const int fd = ::open(QFile::encodeName(this->path).constData(), O_WRONLY);
            // Set even when the open failed: it says that the thread is past the blocking call,
            // which is what the destructor needs to know.
            opened = true;
            if (fd < 0)
                return;
            bool ok = ::write(fd, head.constData(), size_t(head.size())) == head.size();
            // The limit of 1000 rounds, 10 ms apart, ends the stream after some 10 s of pauses
            // even if nobody calls stop().
            for (int round = 0; ok && round < 1000 && !stopped; ++round) {
                ok = ::write(fd, block.constData(), size_t(block.size())) == block.size();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::close(fd);
        });
    }
    ~SlowPipe()
    {
        // The order matters: the flag is set first, so a writer released by the open below sends
        // its head and then ends instead of starting on the blocks. The reading end stays open
        // until the thread is joined, so that the head still has a reader.
        stop();
        // A writer still waiting for a reader to open the pipe is let go.
        const int fd = opened ? -1 : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        if (writer.joinable())
            writer.join();
        if (fd >= 0)
            ::close(fd);
    }
    bool isCreated() const { return created; }
    // Ends the stream after the block being written; safe while the import reads.
    void stop() { stopped = true; }

private:
    QString path;
    bool created = false;
    // Both flags are shared between the test's thread and the writer without a lock, hence atomic.
    std::atomic<bool> stopped{false};
    std::atomic<bool> opened{false};
    std::thread writer;
};

// Runs `action` once, the first time the import's progress dialog shows.
class WhileImporting : public QObject
{
public:
    // `action` runs once, when the progress dialog shows and `ready` holds.
    WhileImporting(WindowFixture& window, std::function<void(QProgressDialog*)> action,
                   std::function<bool()> ready = [] { return true; })
    {
        // The timer can only fire while the import processes events. That is enough, because the
        // dialog is visible only during that time.
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this, &window, action, ready] {
            auto* dialog = window.window().findChild<QProgressDialog*>();
            if (!done && dialog && dialog->isVisible() && ready()) {
                // Set before the action runs: an action that processes events can let the timer
                // fire again, and must not be started twice.
                done = true;
                action(dialog);
            }
        });
        timer.start();
    }
    bool done = false;

private:
    QTimer timer;
};

} // namespace

class ImportTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelledDialogChangesNothing();
    void opensCanTraces_data();
    void opensCanTraces();
    void secondImportDoublesFramesNotIds();
    void opensDataLog();
    void opensBlackbox();
    void slowImportShowsProgressAndCancels();
    void overlappingImportsMergeInOrder();
    void cancelledConversionKeepsWhatItConverted();
    void restartedDeviceKeepsPointsAndTagsTogether();
    void liveRestartKeepsPointsAndTagsTogether_data();
    void liveRestartKeepsPointsAndTagsTogether();
    void conversionLeavesTheCaptureAlone();
    void lateCaptureStartDuringImportKeepsFilesApart();
    void cancelledOrRefusedRecordingKeepsOriginAndCapture_data();
    void cancelledOrRefusedRecordingKeepsOriginAndCapture();
    void idsOfEveryImportedFrameAreListed();
    void summaryStaysBesideTheStatusLine();
    void unwritableFolderIsSaid();
    void specialFilesAreRefused_data();
    void specialFilesAreRefused();
    void fifoWithoutWriterCancels();
    void stalledWriterCancels();
    void candumpLogIsReadAsCandump();
    void dataLogImportedDuringARunLeavesItsFileAlone();
    void slowPipeDuringALiveRunKeepsTheWindowDrawing();

private:
    void open(WindowFixture& window, const QString& path);

    std::unique_ptr<QTemporaryDir> folder;
    QString previousCurrent;
    QStringList captions;
};

void ImportTest::init()
{
    // QTest calls init() and cleanup() around each test and each data row, so every one starts
    // with fresh user state and an empty folder.
    e2e::resetUserState();
    folder = std::make_unique<QTemporaryDir>();
    // Converted files land in the current directory.
    previousCurrent = QDir::currentPath();
    QDir::setCurrent(folder->path());
    captions.clear();
}

void ImportTest::cleanup()
{
    // The working directory is moved out of the temporary folder before that folder is deleted.
    QDir::setCurrent(previousCurrent);
    folder.reset();
}

void ImportTest::open(WindowFixture& window, const QString& path)
{
    // The chooser answers without showing a dialog. It keeps its own copy of the path, and adds
    // each question to captions so that a test can check what was asked.
    window.window().setFileChooser([this, path](const QString& caption, const QString& filter, bool save) {
        captions << caption + '|' + filter + '|' + (save ? "save" : "open");
        return path;
    });
    auto* action = window.window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"));
    QVERIFY(action);
    // trigger() runs the connected slot directly, so the import has ended when open() returns and
    // callers can check its results at once.
    action->trigger();
}

void ImportTest::cancelledDialogChangesNothing()
{
    WindowFixture window(false);
    // An empty path is what a file dialog gives when the user cancels it.
    open(window, QString());
    // Every ending the import reads first, so no readable file is hidden.
    QCOMPARE(captions, QStringList{"Open log file|" + logFileDialogFilter() + "|open"});
    QCOMPARE(window.widget<QListWidget>("canFrameIds")->count(), 0);
    QVERIFY(window.statusMessages().filter("Read").isEmpty());
    QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList());
}

void ImportTest::opensCanTraces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("ids");

    auto file = [](const QString& name) {
        QFile in(fixture(name));
        in.open(QIODevice::ReadOnly);
        return in.readAll();
    };
    // This format writes identifiers in decimal: 2015 is 0x7df and 256 is 0x100. The list shows
    // them in hex and in ascending order, not in file order.
    QTest::newRow("txt") << "t.txt" << QByteArray("12:00:00.000 -> X:ID=2015:L=1:01\n12:00:00.500 -> X:ID=256:L=2:0a:0b\n")
                         << "Read txt file. 2 canbus frames" << QStringList{"0x100", "0x7df"};
    QTest::newRow("candump") << "t.candump" << file("canutils.candump") << "Read candump file. 6 canbus frames"
                             << QStringList{"0x005", "0x123", "0x12345678", "0x7df"};
    QTest::newRow("trc") << "t.trc" << file("pcan-v11.trc") << "Read trc file. 2 canbus frames"
                         << QStringList{"0x18ff1234", "0x300"};
    // The identifier 1A is read as hex and shown padded to three digits, 0x01a.
    QTest::newRow("csv") << "t.csv"
                         << QByteArray("TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD\nR,1,1A,01,,,,,,,,.,1,0\n")
                         << "Read csv file. 1 canbus frames" << QStringList{"0x01a"};
    // An ASC file is converted to candump first and the result is read, so the summary speaks of a
    // candump file. Its 6 frames give 4 entries, because 0x123 and 0x12345678 occur twice.
    QTest::newRow("asc") << "t.asc" << file("canutils.asc") << "Read candump file. 6 canbus frames"
                         << QStringList{"0x005", "0x123", "0x12345678", "0x7df"};
    // Reported as candump too, but the test expects no converted file to be left behind for it.
    QTest::newRow("trace") << "t.trace" << file("pcan-v11.trace") << "Read candump file. 2 canbus frames"
                           << QStringList{"0x18ff1234", "0x300"};
}

void ImportTest::opensCanTraces()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, summary);
    QFETCH(QStringList, ids);
    const QString path = QDir(folder->path()).filePath(name);
    writeFile(path, content);
    WindowFixture window(false);
    open(window, path);
    QCOMPARE(window.lastStatus(), summary);
    QCOMPARE(listTexts(window.widget<QListWidget>("canFrameIds")), ids);

    const QStringList converted = e2e::filesIn(folder->path(), "asc-*.candump");
    if (name.endsWith(".asc")) {
        // The exact text pins down the conversion: two # signs mark the CAN FD frames, eight
        // digits an extended identifier, and a frame without data ends right after its #.
        QCOMPARE(converted.size(), 1);
        QCOMPARE(e2e::readWholeFile(QDir(folder->path()).filePath(converted[0])),
                 QByteArray("(0.000000) can1 123#deadbeef\n(0.100000) can2 12345678#0102\n(0.300000) can1 7df#\n"
                            "(0.400000) can1 123##1112233445566778899aabbcc\n(0.600000) can2 12345678##0aabb\n"
                            "(0.700000) can2   5#11\n"));
    } else {
        QVERIFY(converted.isEmpty());
    }
}

void ImportTest::secondImportDoublesFramesNotIds()
{
    const QString path = QDir(folder->path()).filePath("t.candump");
    writeFile(path, "(1.0) can0 7df#01\n(2.0) can0 100#02\n(3.0) can0 1a#03\n");
    WindowFixture window(false);
    open(window, path);
    open(window, path);
    // Both imports report their own 3 frames, while the list still has one entry for each
    // identifier.
    QCOMPARE(window.statusMessages().filter("Read candump file. 3 canbus frames").size(), 2);
    QCOMPARE(listTexts(window.widget<QListWidget>("canFrameIds")), (QStringList{"0x01a", "0x100", "0x7df"}));
}

void ImportTest::opensDataLog()
{
    QStringList labels;
    // Only the first 32 channels get names of their own; the other 96 carry the placeholder x,
    // whose boxes the test expects to be unchecked and hidden.
    for (int k = 0; k < 128; ++k)
        labels << (k < 32 ? QStringLiteral("ch%1").arg(k) : QStringLiteral("x"));
    QByteArray log = dataLogHeader(labels);
    // The times lie on both sides of 2^31, which is 2147483648. The second sample is 2147484500 -
    // 2147483000 = 1500 ms after the first, so its key must be 1.5.
    log += dataLogTagLine(2147483000, "start");
    std::vector<int> values(32, 7);
    log += dataLogLine(1, 2147483000u, values);
    log += dataLogLine(2, 2147484500u, values); // past 2^31: must not read as 0
    const QString path = QDir(folder->path()).filePath("run.TXT"); // upper case: a data log
    writeFile(path, log);

    WindowFixture window(false);
    open(window, path);
    QCustomPlot* plot = window.plot();
    QCOMPARE(e2e::plottedCount(plot, 0), 2);
    QCOMPARE(e2e::plottedCount(plot, 31), 2);
    // The lines hold 32 values, so channel 31 is the last one with points.
    QCOMPARE(e2e::plottedCount(plot, 32), 0);
    QCOMPARE(e2e::plottedSamples(plot, 31).at(1).key, 1.5);
    QCOMPARE(window.channelBox(5)->text(), QStringLiteral("ch5"));
    QVERIFY(!window.channelBox(40)->isChecked());
    QVERIFY(window.channelBox(40)->isHidden());
    QVERIFY(window.channelBox(3)->isChecked());
    QCOMPARE(window.widget<QListWidget>("canFrameIds")->count(), 0);
}

void ImportTest::opensBlackbox()
{
    device::BlackboxFileL recording;
    for (int i = 0; i < 3; ++i) {
        device::BlackboxFileLine line;
        // Gives 1000, 1100 and 1200 ms. The first key is expected at 1.0 and not at 0: a recording
        // is plotted by its own times, not from its first sample.
        line.set_time_ms(1000 + i * 100);
        for (int k = 0; k < 10; ++k)
            line.add_in_values(k);
        for (int j = 0; j < 6; ++j)
            line.add_out_values(100 + j);
        recording.add_log_lines(line.SerializeAsString());
    }
    device::BlackboxCandumpFileLine can;
    can.set_time_ms(12345);
    can.set_bus(2);
    can.set_can_id(0x7df);
    // Twelve bytes go in, and the converted line at the end is expected to hold the first eight.
    can.set_payload(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12));
    recording.add_can_lines(can.SerializeAsString());
    const QString path = QDir(folder->path()).filePath("box.qbb");
    writeFile(path, QByteArray::fromStdString(recording.SerializeAsString()));

    WindowFixture window(false);
    open(window, path);
    QVERIFY(window.statusMessages().contains("Read log file. 3 log points (10 IN/6 OUT), 1 canbus frames, 1"));
    // Inputs take channels 0 to 9 and outputs follow from 10, so In9 is channel 9, Out5 is channel
    // 15, and channel 16 stays empty.
    QCOMPARE(window.channelBox(9)->text(), QStringLiteral("In9"));
    QCOMPARE(window.channelBox(15)->text(), QStringLiteral("Out5"));
    QCOMPARE(e2e::plottedCount(window.plot(), 15), 3);
    QCOMPARE(e2e::plottedCount(window.plot(), 16), 0);
    QCOMPARE(e2e::plottedSamples(window.plot(), 0).at(0).key, 1.0);
    QCOMPARE(listTexts(window.widget<QListWidget>("canFrameIds")), QStringList{"0x7df"});
    const QStringList converted = e2e::filesIn(folder->path(), "canbb-*.candump");
    QCOMPARE(converted.size(), 1);
    // 12345 ms becomes 12.345000 s, and bus 2 becomes can2.
    QCOMPARE(e2e::readWholeFile(QDir(folder->path()).filePath(converted[0])),
             QByteArray("(12.345000) can2 7df#0102030405060708\n"));
}

void ImportTest::slowImportShowsProgressAndCancels()
{
    // A pipe that delivers frames slowly keeps the import running past the
    // half second after which the progress dialog appears.
    const QString path = QDir(folder->path()).filePath("slow.candump");
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // The cancelled import closes its end of the pipe while the thread may still be writing;
    // without this, the signal would end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        QByteArray block;
        for (int i = 0; i < 2000; ++i)
            block += "(1.000000) can0 123#0102030405060708\n";
        for (int round = 0; round < 1000 && !stop; ++round) {
            if (::write(fd, block.constData(), size_t(block.size())) < 0)
                break; // the reader closed its end
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(fd);
    });

    WindowFixture window(false);
    bool dialogSeen = false;
    QTimer clicker;
    clicker.setInterval(20);
    // open() below does not return until the import ends, so the click has to come from a timer
    // running inside it.
    connect(&clicker, &QTimer::timeout, [&] {
        auto* dialog = window.window().findChild<QProgressDialog*>();
        if (dialog && dialog->isVisible()) {
            dialogSeen = true;
            dialog->cancel();
        }
    });
    clicker.start();
    open(window, path);
    // The flag is set before the join, or the thread could go on for its remaining rounds.
    stop = true;
    writer.join();

    QVERIFY(dialogSeen);
    const QString summary = window.lastStatus();
    QVERIFY2(summary.startsWith("Read candump file. ") && summary.endsWith(
                 " canbus frames (import cancelled, the frames read so far were kept)"), qPrintable(summary));
    // Cancelling must keep what was read, so a count of zero would mean that the frames were
    // dropped.
    QVERIFY(!summary.startsWith("Read candump file. 0 "));
    QCOMPARE(listTexts(window.widget<QListWidget>("canFrameIds")), QStringList{"0x123"});
}

void ImportTest::overlappingImportsMergeInOrder()
{
    const QString first = QDir(folder->path()).filePath("first.log");
    const QString second = QDir(folder->path()).filePath("second.log");
    QByteArray log = dataLogHeader(QStringList());
    // The first value of a line equals its timestamp, which lets the loop at the end check that
    // each value still belongs to its key.
    for (quint32 t : {1000u, 2000u, 3000u, 4000u})
        log += dataLogLine(1, t, {int(t), -int(t)});
    writeFile(first, log);
    QByteArray between = dataLogHeader(QStringList());
    for (quint32 t : {1500u, 3500u, 2500u}) // out of order within the file, too
        between += dataLogLine(2, t, {int(t), 0});
    writeFile(second, between);

    WindowFixture window(false);
    open(window, first);
    open(window, first);
    open(window, second);
    QCustomPlot* plot = window.plot();
    // Time counts from the first sample, 1000 ms. The first file, opened twice, gives 0, 1, 2 and
    // 3 two times each; the second adds 0.5, 1.5 and 2.5: 11 points in ascending order, duplicates
    // kept.
    QCOMPARE(keys(plot, 0), (QList<double>{0, 0, 0.5, 1, 1, 1.5, 2, 2, 2.5, 3, 3}));
    QCOMPARE(keys(plot, 1).size(), 11);
    QCOMPARE(plot->graph(2)->dataCount(), 0);
    // Values stay with their keys through the merge.
    for (int i = 0; i < plot->graph(0)->dataCount(); ++i) {
        const QCPGraphData* point = plot->graph(0)->data()->at(i);
        // For example, the sample of 2500 ms has the key 1.5, and 1.5 * 1000 + 1000 gives back
        // 2500.
        QCOMPARE(point->value, point->key * 1000 + 1000);
    }
}

void ImportTest::cancelledConversionKeepsWhatItConverted()
{
    const QString path = QDir(folder->path()).filePath("slow.asc");
    // The head carries the ASC header lines, which are sent once; the frames follow in blocks of
    // 500 lines.
    SlowPipe pipe(path, "base hex  timestamps absolute\n",
                  QByteArray("   0.000000 2  7DF             Rx   d 1 0A\n").repeated(500));
    QVERIFY(pipe.isCreated());
    WindowFixture window(false);
    // Cancelled once some of it is converted, however slowly the machine reads.
    const auto someConverted = [this] {
        const QStringList files = e2e::filesIn(folder->path(), "asc-*.candump");
        return !files.isEmpty() && QFileInfo(QDir(folder->path()).filePath(files[0])).size() > 0;
    };
    WhileImporting canceller(window, [](QProgressDialog* dialog) { dialog->cancel(); }, someConverted);
    open(window, path);
    pipe.stop();
    QVERIFY(canceller.done);
    const QString summary = window.statusMessages().filter("Read candump file.").value(0);
    QVERIFY2(summary.endsWith(" canbus frames (import cancelled, the frames read so far were kept)"),
             qPrintable(summary));
    const QStringList converted = e2e::filesIn(folder->path(), "asc-*.candump");
    QCOMPARE(converted.size(), 1);
    const int lines = e2e::readWholeFile(QDir(folder->path()).filePath(converted[0])).count('\n');
    QVERIFY(lines > 0);
    // Split at spaces, the summary has Read, candump and file. as fields 0 to 2 and the count as
    // field 3. It must equal the lines in the converted file, so nothing is counted that was not
    // written.
    QCOMPARE(summary.section(' ', 3, 3).toInt(), lines);
}

void ImportTest::restartedDeviceKeepsPointsAndTagsTogether()
{
    const QString before = QDir(folder->path()).filePath("before.log");
    QByteArray log = dataLogHeader(QStringList());
    log += dataLogLine(1, 1000000u, {1});
    writeFile(before, log);
    const QString after = QDir(folder->path()).filePath("after.log");
    QByteArray restarted = dataLogHeader(QStringList());
    // The times start again far below the earlier file's 1000000 ms, as after a restart of the
    // device.
    restarted += dataLogLine(1, 500u, {2});
    restarted += dataLogLine(2, 1500u, {3});
    restarted += dataLogTagLine(1500, "Hard shift");
    writeFile(after, restarted);

    WindowFixture window(false);
    open(window, before);
    open(window, after);
    // The origin stays at 1000000 ms: 500 lies 999500 ms before it, giving -999.5, and 1500 gives
    // -998.5. The points of the second file therefore come first, and its tag at 1500 must fall on
    // the point of the same time.
    QCOMPARE(keys(window.plot(), 0), (QList<double>{-999.5, -998.5, 0}));
    QCOMPARE(e2e::tagTimes(window.plot()), QList<double>{-998.5});
}

void ImportTest::liveRestartKeepsPointsAndTagsTogether_data()
{
    QTest::addColumn<QList<quint32>>("stamps");
    QTest::addColumn<QList<double>>("xs");
    // A small backward step counts as negative time: 500 - 1000000 is -999500 ms. The keys are
    // listed in ascending order, so the later sample stands first.
    QTest::newRow("device restarted") << QList<quint32>{1000000u, 500u} << QList<double>{-999.5, 0};
    // Here the counter ran over: from 4294967000 to 2^32 are 296 ms, and 704 more make 1000 ms,
    // which is 1 s after the origin.
    QTest::newRow("counter wrapped past 2^32") << QList<quint32>{4294967000u, 704u} << QList<double>{0, 1};
    // 2147483647 is 2^31 - 1, the largest forward step that a signed 32-bit difference can hold.
    QTest::newRow("24 days on") << QList<quint32>{0u, 2147483647u} << QList<double>{0, 2147483.647};
}

void ImportTest::liveRestartKeepsPointsAndTagsTogether()
{
    QFETCH(QList<quint32>, stamps);
    QFETCH(QList<double>, xs);
    WindowFixture window(false);
    for (quint32 stamp : stamps)
        window.window().loggerDataReceived(1, stamp, {1});
    window.window().addTag("latest");
    QCOMPARE(keys(window.plot(), 0), xs);
    // The tag belongs to the latest sample, placed with the same origin, so its time must also be
    // one of the points' keys.
    QCOMPARE(e2e::tagTimes(window.plot()), QList<double>{sampleX(stamps.last(), stamps.first())});
    QVERIFY(xs.contains(e2e::tagTimes(window.plot()).value(0)));
}

void ImportTest::conversionLeavesTheCaptureAlone()
{
    WindowFixture window(false);
    QVERIFY(e2e::deliverResponse(window.window(), e2e::candumpStartPayload()));
    QCOMPARE(captures().size(), 1);
    QVERIFY(e2e::deliverResponse(window.window(), e2e::candumpFramePayload(1, 100, 0x123, false, false, false, "\x01")));
    // The import falls between two live frames, so an import that took over or closed the
    // capture's file would lose or misplace the second one.
    open(window, fixture("canutils.asc"));
    QVERIFY(e2e::deliverResponse(window.window(), e2e::candumpFramePayload(1, 200, 0x124, false, false, false, "\x02")));
    QCOMPARE(captures().size(), 1);
    const QByteArray capture = captureText(captures().first());
    QCOMPARE(capture.count('\n'), 2);
    QVERIFY(capture.contains("123#01") && capture.contains("124#02"));
    const QStringList converted = e2e::filesIn(folder->path(), "asc-*.candump");
    QCOMPARE(converted.size(), 1);
    // The 6 lines of the trace are in the converted file alone, as the 2 live frames are in the
    // capture alone.
    QCOMPARE(e2e::readWholeFile(QDir(folder->path()).filePath(converted[0])).count('\n'), 6);
}

void ImportTest::lateCaptureStartDuringImportKeepsFilesApart()
{
    // The device answers a capture start while the progress dialog keeps
    // events flowing, after the converted file was opened.
    const QString path = QDir(folder->path()).filePath("slow.asc");
    SlowPipe pipe(path, "date Thu Jan  1 00:00:12 1970\nbase hex  timestamps absolute\n",
                  QByteArray("   0.000000 2  7DF             Rx   d 1 0A\n").repeated(200));
    QVERIFY(pipe.isCreated());
    WindowFixture window(false);
    // The capture starts from inside the running import, with one live frame, and only then is the
    // pipe told to stop. The import thus ends by itself and not by a cancel.
    WhileImporting answer(window, [&](QProgressDialog*) {
        QVERIFY(e2e::deliverResponse(window.window(), e2e::candumpStartPayload()));
        QVERIFY(e2e::deliverResponse(window.window(), e2e::candumpFramePayload(1, 100, 0x123, false, false, false, "\x01")));
        pipe.stop();
    });
    open(window, path);
    QVERIFY(answer.done);
    QCOMPARE(captures().size(), 1);
    QCOMPARE(captureText(captures().first()).count('\n'), 1);
    const QStringList converted = e2e::filesIn(folder->path(), "asc-*.candump");
    QCOMPARE(converted.size(), 1);
    const QByteArray text = e2e::readWholeFile(QDir(folder->path()).filePath(converted[0]));
    const QString summary = window.statusMessages().filter("Read candump file.").value(0);
    // The whole text is compared: the count must match the converted file, and no note about
    // cancelling may follow it.
    QCOMPARE(summary, QStringLiteral("Read candump file. %1 canbus frames").arg(text.count('\n')));
    // At least one full block of 200 lines was converted, so the check for the live frame below
    // looks at a file with content.
    QVERIFY(text.count('\n') >= 200);
    QVERIFY(!text.contains("123#01"));
}

void ImportTest::cancelledOrRefusedRecordingKeepsOriginAndCapture_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled") << true;
    QTest::newRow("not found") << false;
}

void ImportTest::cancelledOrRefusedRecordingKeepsOriginAndCapture()
{
    QFETCH(bool, cancel);
    WindowFixture window(false);
    QVERIFY(e2e::deliverResponse(window.window(), e2e::candumpStartPayload()));
    window.window().loggerDataReceived(1, 5000u, {1}); // the origin: 5 s
    const QString path = QDir(folder->path()).filePath("box.qbb");
    std::unique_ptr<SlowPipe> pipe;
    std::unique_ptr<WhileImporting> canceller;
    if (cancel) {
        device::BlackboxFileLine line;
        // Far from the origin at 5000 ms, so a recording that moved the origin would show in the
        // keys checked below.
        line.set_time_ms(90000);
        line.add_in_values(1);
        device::BlackboxFileL recording;
        recording.add_log_lines(line.SerializeAsString());
        const QByteArray entry = QByteArray::fromStdString(recording.SerializeAsString());
        // Serialized protobuf messages set one after another parse as a single message with their
        // repeated fields joined, so repeating one entry makes a valid, growing recording.
        pipe = std::make_unique<SlowPipe>(path, entry, entry.repeated(1000));
        canceller = std::make_unique<WhileImporting>(window, [](QProgressDialog* dialog) { dialog->cancel(); });
    }
    open(window, path); // without the pipe: no such file
    if (pipe)
        pipe->stop();
    if (canceller)
        QVERIFY(canceller->done);
    // Both endings, cancelled and not found, must report exactly one summary for the recording.
    QVERIFY(window.statusMessages().filter("Read log file.").size() == 1);

    window.window().loggerDataReceived(2, 7000u, {2});
    window.window().addTag("after");
    // 7000 - 5000 is 2000 ms, so the sample after the import lands at 2. The origin is still that
    // of the live run, and the recording left no points behind.
    QCOMPARE(keys(window.plot(), 0), (QList<double>{0, 2}));
    QCOMPARE(e2e::tagTimes(window.plot()), QList<double>{2});
    QVERIFY(e2e::deliverResponse(window.window(), e2e::candumpFramePayload(1, 100, 0x123, false, false, false, "\x01")));
    QCOMPARE(captures().size(), 1);
    // A frame arriving after the import still goes to the capture that was open before it.
    QCOMPARE(captureText(captures().first()).count('\n'), 1);
    QCOMPARE(e2e::filesIn(folder->path(), "canbb-*.candump"), QStringList());
}

void ImportTest::idsOfEveryImportedFrameAreListed()
{
    // A recording without log lines lists nothing itself, but its frames are
    // in the list: the next import lists their identifiers too.
    device::BlackboxCandumpFileLine can;
    can.set_time_ms(1);
    // The largest unsigned 32-bit value. It must be written as can4294967295; passing through a
    // signed type would turn it into -1.
    can.set_bus(4294967295u);
    can.set_can_id(0x456);
    device::BlackboxFileL recording;
    recording.add_can_lines(can.SerializeAsString());
    const QString box = QDir(folder->path()).filePath("can.qbb");
    writeFile(box, QByteArray::fromStdString(recording.SerializeAsString()));
    const QString trace = QDir(folder->path()).filePath("t.candump");
    writeFile(trace, "(1.0) can0 7df#01\n");

    WindowFixture window(false);
    open(window, box);
    QCOMPARE(window.widget<QListWidget>("canFrameIds")->count(), 0);
    open(window, trace);
    QCOMPARE(listTexts(window.widget<QListWidget>("canFrameIds")), (QStringList{"0x456", "0x7df"}));
    const QStringList converted = e2e::filesIn(folder->path(), "canbb-*.candump");
    QCOMPARE(converted.size(), 1);
    // 1 ms becomes 0.001000 s, and without a payload nothing follows the #.
    QCOMPARE(e2e::readWholeFile(QDir(folder->path()).filePath(converted[0])),
             QByteArray("(0.001000) can4294967295 456#\n"));
}

void ImportTest::summaryStaysBesideTheStatusLine()
{
    const QString path = QDir(folder->path()).filePath("t.candump");
    writeFile(path, "(1.0) can0 7df#01\n(2.0) can0 100#02\n");
    WindowFixture window(false);
    open(window, path);
    // Live data replaces the status message at once, so the import's summary has to be found in a
    // label of the status bar instead.
    window.window().loggerDataReceived(1, 1000u, {1});
    QCOMPARE(window.lastStatus(), QStringLiteral("Received logger data 1000"));
    QStringList shown;
    for (QLabel* label : window.window().statusBar()->findChildren<QLabel*>())
        if (label->isVisible())
            shown << label->text();
    QVERIFY2(shown.contains("Read candump file. 2 canbus frames"), qPrintable(shown.join('|')));
}

void ImportTest::unwritableFolderIsSaid()
{
    // A working directory that was removed takes no new file, whoever runs this.
    const QString gone = QDir(folder->path()).filePath("gone");
    QVERIFY(QDir().mkpath(gone));
    QDir::setCurrent(gone);
    // The process stays in the folder while it is removed. Unlike missing write permission, this
    // also stops a test that runs as root.
    QVERIFY(QDir().rmdir(gone));
    WindowFixture window(false);
    open(window, fixture("canutils.asc"));
    // Left before the checks, so that a failing one does not end the test with the process still
    // in a removed folder.
    QDir::setCurrent(folder->path());
    QVERIFY2(!window.statusMessages().filter(QRegularExpression("^Cannot create the converted file .*asc-.*candump")).isEmpty(),
             qPrintable(window.statusMessages().join('|')));
    // Only the converted copy is lost: all 6 frames are still read.
    QVERIFY(window.statusMessages().contains("Read candump file. 6 canbus frames"));
}

void ImportTest::specialFilesAreRefused_data()
{
    QTest::addColumn<QString>("kind"); // made in the test's folder
    QTest::addColumn<QString>("said");
    QTest::newRow("folder") << "folder" << "a folder";
    QTest::newRow("device") << "device" << "a device";
}

void ImportTest::specialFilesAreRefused()
{
    // A device may never end and a folder holds no lines: refused before
    // they are opened.
    QFETCH(QString, kind);
    QString path = QDir(folder->path()).filePath(kind + ".log");
    // The folder gets a .log ending, so it is refused for what it is and not for its name.
    if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else
        path = "/dev/zero";
    WindowFixture window(false);
    open(window, path);
    QFETCH(QString, said);
    // The message gives only the last part of the path: for the device row it reads "zero is a
    // device, not a file: not opened".
    const QString message = QStringLiteral("%1 is %2, not a file: not opened").arg(QFileInfo(path).fileName(), said);
    QVERIFY2(window.statusMessages().contains(message), qPrintable(window.statusMessages().join('|')));
}

void ImportTest::fifoWithoutWriterCancels()
{
    // Opened the usual way, a FIFO waits in the kernel until a writer comes,
    // and the window with it: here the wait shows the progress dialog, and
    // its Cancel ends the import.
    const QString path = QDir(folder->path()).filePath("pipe.candump");
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    WindowFixture window(false);
    // Without a writer there is nothing to read, so the import can only end through this cancel,
    // and the summary must report 0 frames.
    WhileImporting canceller(window, [](QProgressDialog* dialog) { dialog->cancel(); });
    open(window, path);
    QVERIFY(canceller.done);
    QCOMPARE(window.lastStatus(),
             QStringLiteral("Read candump file. 0 canbus frames (import cancelled, the frames read so far were kept)"));
}

void ImportTest::stalledWriterCancels()
{
    // A writer that sends two frames and then nothing, its end still open:
    // a blocking read would wait in the kernel for ever.
    const QString path = QDir(folder->path()).filePath("stalled.candump");
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::atomic<bool> release{false};
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        const QByteArray head("(1.0) can0 123#01\n(2.0) can0 124#02\n");
        // Having sent its two lines, the thread keeps the pipe open until released. Closing it
        // would give the reader an end of file, and the import would finish without the cancel
        // under test.
        if (fd >= 0 && ::write(fd, head.constData(), size_t(head.size())) == head.size())
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(fd);
    });
    WindowFixture window(false);
    WhileImporting canceller(window, [](QProgressDialog* dialog) { dialog->cancel(); });
    open(window, path);
    // Set only after the import has returned, so it is the cancel that ended it; the join would
    // wait for ever without it.
    release = true;
    writer.join();
    QVERIFY(canceller.done);
    QCOMPARE(window.lastStatus(),
             QStringLiteral("Read candump file. 2 canbus frames (import cancelled, the frames read so far were kept)"));
}

void ImportTest::candumpLogIsReadAsCandump()
{
    // "candump -l" and python-can name their files .log, as the data log is named.
    const QString path = QDir(folder->path()).filePath("candump-2026-12-19_001122.log");
    writeFile(path, "(1700000000.000000) can0 7DF#0201\n(1700000000.500000) can0 100#02\n");
    WindowFixture window(false);
    open(window, path);
    // The notice comes before the summary, so it is looked for among all messages, while the last
    // status holds the summary.
    QVERIFY2(window.statusMessages().contains(
                 "candump-2026-12-19_001122.log: its content is that of a candump trace, read as such"),
             qPrintable(window.statusMessages().join('|')));
    QCOMPARE(window.lastStatus(), QStringLiteral("Read candump file. 2 canbus frames"));
    QCOMPARE(listTexts(window.widget<QListWidget>("canFrameIds")), (QStringList{"0x100", "0x7df"}));
}

void ImportTest::dataLogImportedDuringARunLeavesItsFileAlone()
{
    WindowFixture window(false);
    QVERIFY(e2e::deliverResponse(window.window(), e2e::loggerStartedPayload()));
    QVERIFY(e2e::deliverResponse(window.window(), e2e::loggerDataPayload(1, 2000, {5})));
    // Starting the logger opened a run file. Its lines are kept in before, to be compared after
    // the import.
    QStringList runFiles = e2e::filesIn(e2e::vornaqtelPath(), "*.log");
    QCOMPARE(runFiles.size(), 1);
    const QString live = QDir(e2e::vornaqtelPath()).filePath(runFiles.first());
    const QList<QByteArray> before = e2e::readLines(live);

    // Labels and tag all contain the word imported, so a single search finds any of them that
    // leaks into the run's file.
    QStringList labels{"imported0", "imported1"};
    QByteArray log = dataLogHeader(labels);
    log += dataLogTagLine(900, "imported tag");
    log += dataLogLine(1, 1000, {1, 2});
    const QString path = QDir(folder->path()).filePath("other.log");
    writeFile(path, log);
    open(window, path);
    QCOMPARE(e2e::tagTimes(window.plot()).size(), 1); // drawn
    // The run goes on after the import; this sample and the tag must still reach its own file.
    QVERIFY(e2e::deliverResponse(window.window(), e2e::loggerDataPayload(2, 3000, {6})));
    window.window().addTag("live tag");

    const QList<QByteArray> after = e2e::readLines(live);
    // The lines from before the import must be unchanged at the start of the file: new ones may
    // only be appended.
    QCOMPARE(after.mid(0, before.size()), before);
    for (const QByteArray& line : after.mid(before.size()))
        QVERIFY2(!line.contains("imported"), line.constData());
    QVERIFY(after.last().endsWith(";live tag"));
    // The next run's header still names the device's channels.
    QVERIFY(e2e::deliverResponse(window.window(), e2e::loggerStartedPayload()));
    runFiles = e2e::filesIn(e2e::vornaqtelPath(), "*.log");
    QCOMPARE(runFiles.size(), 2);
    for (const QString& file : runFiles) {
        const QList<QByteArray> lines = e2e::readLines(QDir(e2e::vornaqtelPath()).filePath(file));
        // A label taken over from the imported log would stand here in place of the first x.
        QVERIFY(!lines.isEmpty() && lines.first().startsWith("#;timestamp;x;x;"));
    }
}

QTEST_MAIN(ImportTest)
#include "tst_import.moc"

void ImportTest::slowPipeDuringALiveRunKeepsTheWindowDrawing()
{
    WindowFixture window;
    QVERIFY(window.connectDevice());
    QTest::mouseClick(window.widget<QPushButton>(QStringLiteral("startLogging")), Qt::LeftButton);
    QVERIFY(window.waitForStatus(QStringLiteral("Received logger started")));
    QTRY_VERIFY(e2e::plottedCount(window.plot(), 0) > 0);

    QByteArray block;
    for (int i = 0; i < 200; ++i)
        block += "(1.000000) can0 123#0102030405060708\n";
    SlowPipe pipe(QDir(folder->path()).filePath(QStringLiteral("slow.candump")), block, block);
    QVERIFY(pipe.isCreated());
    // Counts every repaint of the plot from here on; the watcher below takes differences of it.
    int replots = 0;
    connect(window.plot(), &QCustomPlot::afterReplot, this, [&replots] { ++replots; });

    // From the import's start on, before its dialog shows and after, the
    // window must go on drawing the run.
    int replotsAtShow = -1;
    qint64 liveAtShow = 0;
    int replotsWhileImporting = 0;
    qint64 liveWhileImporting = 0;
    QElapsedTimer sinceShow;
    QElapsedTimer sinceCancel;
    QTimer watcher;
    watcher.setInterval(20);
    connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = window.window().findChild<QProgressDialog*>();
        // A valid sinceCancel means that the click was made. Later ticks then do nothing, so the
        // figures are taken once and Cancel is pressed once.
        if (!dialog || !dialog->isVisible() || sinceCancel.isValid())
            return;
        if (replotsAtShow < 0) {
            replotsAtShow = replots;
            liveAtShow = e2e::plottedCount(window.plot(), 0);
            sinceShow.start();
        } else if (sinceShow.elapsed() >= 800) {
            replotsWhileImporting = replots - replotsAtShow;
            liveWhileImporting = e2e::plottedCount(window.plot(), 0) - liveAtShow;
            auto* cancel = dialog->findChild<QPushButton*>();
            QVERIFY(cancel);
            // Started before the click, so that the time the click itself takes is measured too.
            sinceCancel.start();
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    watcher.start();
    open(window, QDir(folder->path()).filePath(QStringLiteral("slow.candump")));
    // Read right after open() returns and before the pipe is stopped, so it covers only the time
    // from the click to the import's end. -1 stands for a click that never came.
    const qint64 cancelToEnd = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
    watcher.stop();
    pipe.stop();

    QVERIFY(sinceCancel.isValid());
    // Replots counted before the dialog showed: the window must not freeze in the first part of
    // the import either.
    QVERIFY2(replotsAtShow >= 2, qPrintable(QString::number(replotsAtShow)));
    QVERIFY2(replotsWhileImporting >= 3, qPrintable(QString::number(replotsWhileImporting)));
    // Repaints alone could show old data, so new samples must have arrived as well.
    QVERIFY2(liveWhileImporting > 0, qPrintable(QString::number(liveWhileImporting)));
    // At once: well within the second after which a reader is given up.
    QVERIFY2(cancelToEnd >= 0 && cancelToEnd < 700, qPrintable(QString::number(cancelToEnd)));
    // The run's own messages may follow the summary.
    QString summary;
    for (const QString& message : window.statusMessages())
        if (message.startsWith("Read candump file. "))
            summary = message;
    QVERIFY2(summary.endsWith(" canbus frames (import cancelled, the frames read so far were kept)"),
             qPrintable(summary));
    QVERIFY(!summary.startsWith("Read candump file. 0 "));
}
