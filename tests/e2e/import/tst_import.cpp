#include "windowfixture.h"

#include "datalogwriter.h"
#include "device.pb.h"

#include <QAction>
#include <QProgressDialog>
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

private:
    void open(WindowFixture& window, const QString& path);

    std::unique_ptr<QTemporaryDir> folder;
    QString previousCurrent;
    QStringList captions;
};

void ImportTest::init()
{
    e2e::resetUserState();
    folder = std::make_unique<QTemporaryDir>();
    // Converted files land in the current directory.
    previousCurrent = QDir::currentPath();
    QDir::setCurrent(folder->path());
    captions.clear();
}

void ImportTest::cleanup()
{
    QDir::setCurrent(previousCurrent);
    folder.reset();
}

void ImportTest::open(WindowFixture& window, const QString& path)
{
    window.window().setFileChooser([this, path](const QString& caption, const QString& filter, bool save) {
        captions << caption + '|' + filter + '|' + (save ? "save" : "open");
        return path;
    });
    auto* action = window.window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"));
    QVERIFY(action);
    action->trigger();
}

void ImportTest::cancelledDialogChangesNothing()
{
    WindowFixture window(false);
    open(window, QString());
    QCOMPARE(captions, QStringList{"Open log file|Log Files (*.log);; Any File (*.*)|open"});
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
    QTest::newRow("txt") << "t.txt" << QByteArray("12:00:00.000 -> X:ID=2015:L=1:01\n12:00:00.500 -> X:ID=256:L=2:0a:0b\n")
                         << "Read txt file. 2 canbus frames" << QStringList{"0x100", "0x7df"};
    QTest::newRow("candump") << "t.candump" << file("canutils.candump") << "Read candump file. 6 canbus frames"
                             << QStringList{"0x005", "0x123", "0x12345678", "0x7df"};
    QTest::newRow("trc") << "t.trc" << file("pcan-v11.trc") << "Read trc file. 2 canbus frames"
                         << QStringList{"0x18ff1234", "0x300"};
    QTest::newRow("csv") << "t.csv"
                         << QByteArray("TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD\nR,1,1A,01,,,,,,,,.,1,0\n")
                         << "Read csv file. 1 canbus frames" << QStringList{"0x01a"};
    QTest::newRow("asc") << "t.asc" << file("canutils.asc") << "Read candump file. 6 canbus frames"
                         << QStringList{"0x005", "0x123", "0x12345678", "0x7df"};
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
        QCOMPARE(converted.size(), 1);
        QCOMPARE(e2e::readWholeFile(QDir(folder->path()).filePath(converted[0])),
                 QByteArray("(0.000000) can1 123#deadbeef\n(0.100000) can2 12345678#0102\n(0.300000) can1 7df#\n"
                            "(0.400000) can1 123#112233445566778899aabbcc\n(0.600000) can2 12345678#aabb\n"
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
    QCOMPARE(window.statusMessages().filter("Read candump file. 3 canbus frames").size(), 2);
    QCOMPARE(listTexts(window.widget<QListWidget>("canFrameIds")), (QStringList{"0x01a", "0x100", "0x7df"}));
}

void ImportTest::opensDataLog()
{
    QStringList labels;
    for (int k = 0; k < 128; ++k)
        labels << (k < 32 ? QStringLiteral("ch%1").arg(k) : QStringLiteral("x"));
    QByteArray log = dataLogHeader(labels);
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
    can.set_payload(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12));
    recording.add_can_lines(can.SerializeAsString());
    const QString path = QDir(folder->path()).filePath("box.qbb");
    writeFile(path, QByteArray::fromStdString(recording.SerializeAsString()));

    WindowFixture window(false);
    open(window, path);
    QVERIFY(window.statusMessages().contains("Read log file. 3 log points (10 IN/6 OUT), 1 canbus frames, 1"));
    QCOMPARE(window.channelBox(9)->text(), QStringLiteral("In9"));
    QCOMPARE(window.channelBox(15)->text(), QStringLiteral("Out5"));
    QCOMPARE(e2e::plottedCount(window.plot(), 15), 3);
    QCOMPARE(e2e::plottedCount(window.plot(), 16), 0);
    QCOMPARE(e2e::plottedSamples(window.plot(), 0).at(0).key, 1.0);
    QCOMPARE(listTexts(window.widget<QListWidget>("canFrameIds")), QStringList{"0x7df"});
    const QStringList converted = e2e::filesIn(folder->path(), "canbb-*.candump");
    QCOMPARE(converted.size(), 1);
    QCOMPARE(e2e::readWholeFile(QDir(folder->path()).filePath(converted[0])),
             QByteArray("(12.345000) can2 7df#0102030405060708\n"));
}

void ImportTest::slowImportShowsProgressAndCancels()
{
    // A pipe that delivers frames slowly keeps the import running past the
    // half second after which the progress dialog appears.
    const QString path = QDir(folder->path()).filePath("slow.candump");
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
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
    connect(&clicker, &QTimer::timeout, [&] {
        auto* dialog = window.window().findChild<QProgressDialog*>();
        if (dialog && dialog->isVisible()) {
            dialogSeen = true;
            dialog->cancel();
        }
    });
    clicker.start();
    open(window, path);
    stop = true;
    writer.join();

    QVERIFY(dialogSeen);
    const QString summary = window.lastStatus();
    QVERIFY2(summary.startsWith("Read candump file. ") && summary.endsWith(
                 " canbus frames (import cancelled, the frames read so far were kept)"), qPrintable(summary));
    QVERIFY(!summary.startsWith("Read candump file. 0 "));
    QCOMPARE(listTexts(window.widget<QListWidget>("canFrameIds")), QStringList{"0x123"});
}

QTEST_MAIN(ImportTest)
#include "tst_import.moc"
