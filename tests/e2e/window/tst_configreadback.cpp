/*
 * Tests what the window does with configuration blocks read back from the device: channel labels,
 * backup files, the log header and the automatic start. Most tests use a window without a device,
 * build a block with storedBlock and push it in through deliverResponse, so that checks run after
 * the window has applied it. Two tests connect to the simulated device and check the whole
 * exchange. Block 0 is the one that gets backed up, and blocks 0 and 6 together release the
 * automatic start.
 */
#include "responsepayloads.h"
#include "windowfixture.h"

#include "config.pb.h"
#include "device.pb.h"

#include <QCheckBox>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <qcustomplot.h>

using e2e::WindowFixture;

namespace {

constexpr int kLoggerStartCase = 100;
constexpr int kReadConfigurationCase = 151;
const QString kStartSent = QStringLiteral("Sent start request");

// Lays out a block as a four-byte length word, lowest byte first, then the message and any
// trailing bytes. A length of 300 (0x12C) is written as 2C 01 00 00. The length is a separate
// argument so that a test can make it disagree with the message.
std::string storedBlock(const config::ConfigData& data, quint32 length, const std::string& trailing = {})
{
    std::string payload;
    for (int i = 0; i < 4; ++i)
        payload += char((length >> (8 * i)) & 0xFF);
    return payload + data.SerializeAsString() + trailing;
}

// Writes the true message size; the trailing bytes are not counted in the length word.
std::string storedBlock(const config::ConfigData& data, const std::string& trailing = {})
{
    return storedBlock(data, quint32(data.ByteSizeLong()), trailing);
}

// A length word with every bit set, which the tests use as the mark of an erased block.
const std::string kErased("\xff\xff\xff\xff", 4);

void addInput(config::ConfigData& data, const std::string& name, int channel, int type, quint32 instance)
{
    config::Input* input = data.add_inputs();
    input->set_name(name);
    input->set_logger_channel(channel);
    // The type is passed as a plain number; the labels expected below show its effect, such as
    // type 0 with instance 3 giving "ADC3".
    input->set_type(config::InputType(type));
    input->set_instance(instance);
}

void addOutput(config::ConfigData& data, const std::string& name, int channel, int type, quint32 instance)
{
    config::Output* output = data.add_outputs();
    output->set_name(name);
    output->set_logger_channel(channel);
    output->set_type(config::OutputType(type));
    output->set_instance(instance);
}

// Covers the label rules in one message. Channels 2 and 7 have names, with a type that adds a
// prefix and one that adds none. Channel 10 is claimed by an input and an output. Channels -1 and
// 128 lie just outside 0..127 and must label nothing. The outputs have empty names, so their
// labels consist of type and instance alone.
config::ConfigData sampleConfiguration()
{
    config::ConfigData data;
    addInput(data, "Oil temp", 2, 0, 3);
    addInput(data, "Pump", 7, 13, 7);
    addInput(data, "Shared", 10, 1, 1);
    addInput(data, "not logged", -1, 0, 1);
    addInput(data, "beyond", 128, 0, 1);
    addOutput(data, "", 10, 0, 2);
    addOutput(data, "", 11, 9, 4);
    return data;
}

QStringList backupFiles(const QString& folder)
{
    return e2e::filesIn(folder, QStringLiteral("*.zmu"));
}

} // namespace

// Qt Test runs the private slots as tests, apart from init() and the _data slots, which supply
// rows to the test of the same name.
class ConfigReadbackTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so no backup or setting carries over
    // from one to the next.
    void init() { e2e::resetUserState(); }

    void connectingSavesBlockZeroAndNamesTheChannels();
    void blockLabelsTheChannelsAndTheNextFileHeader();
    void onlyBlockZeroIsBackedUp();
    void erasedBlockChangesNothing();
    void overlongLengthWordDecodesWhatIsPresent();
    void twoBackupsWithinOneSecondGiveTwoFiles();
    void shortPayloadIsNoConfiguration_data();
    void shortPayloadIsNoConfiguration();
    void autoStart_data();
    void autoStart();
    void autoStartAfterConnectingStartsOneRun();
};

void ConfigReadbackTest::connectingSavesBlockZeroAndNamesTheChannels()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    const QString backups = fixture.deviceFolder() + QStringLiteral("/extLoggerBackup");
    // The backup is written while the event loop runs, some time after "Connected", so the check
    // has to retry.
    QTRY_COMPARE(backupFiles(backups).size(), 1);
    const QString name = backupFiles(backups).first();
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d-\\d{6}\\.zmu$")).match(name).hasMatch());

    // The file holds block 0 exactly as the device sent it.
    QByteArray block0;
    for (const QByteArray& payload : fixture.device()->sentResponses()) {
        device::Response response;
        if (response.ParseFromArray(payload.constData(), payload.size()) && response.has_read_configuration()
            && response.read_configuration().block_number() == 0)
            block0 = QByteArray::fromStdString(response.read_configuration().payload());
    }
    // More than the length word must be there, otherwise the comparison below would prove little.
    QVERIFY(block0.size() > 4);
    QCOMPARE(e2e::readWholeFile(QDir(backups).filePath(name)), block0);

    // Counts the boxes that no longer show their default text. Which channels get names depends on
    // the simulated device, so one is enough.
    int named = 0;
    for (int i = 0; i < 128; ++i)
        named += fixture.channelBox(i)->text() != QStringLiteral("data %1").arg(i + 1);
    QVERIFY(named > 0);
    // Leaves time for a surplus second backup to appear before the files are counted again.
    QTest::qWait(100);
    QCOMPARE(backupFiles(backups).size(), 1);
}

// Uses block 6 to show that labels don't depend on the block being number 0. The labels of both
// blocks are then checked once more in the header of the log file that a logger start opens.
void ConfigReadbackTest::blockLabelsTheChannelsAndTheNextFileHeader()
{
    WindowFixture fixture(false);
    DataLoggerApp& window = fixture.window();
    QVERIFY(e2e::deliverResponse(window, e2e::readConfigurationPayload(1, 6, storedBlock(sampleConfiguration()))));

    QCOMPARE(fixture.channelBox(2)->text(), QStringLiteral("Oil temp (ADC3)"));
    QCOMPARE(fixture.channelBox(7)->text(), QStringLiteral("Pump (7)"));
    // Input and output on channel 10: the output comes later and wins.
    QCOMPARE(fixture.channelBox(10)->text(), QStringLiteral("PWM2"));
    QCOMPARE(fixture.channelBox(11)->text(), QStringLiteral("4"));
    QCOMPARE(fixture.channelBox(0)->text(), QStringLiteral("data 1"));
    QCOMPARE(fixture.channelBox(127)->text(), QStringLiteral("data 128"));
    // The graph keeps its name.
    QCOMPARE(fixture.plot()->graph(2)->name(), QStringLiteral("data 3"));

    // A second block replaces only the channels it names.
    config::ConfigData more;
    addInput(more, "Speed", 2, 1, 0);
    QVERIFY(e2e::deliverResponse(window, e2e::readConfigurationPayload(1, 6, storedBlock(more))));
    QCOMPARE(fixture.channelBox(2)->text(), QStringLiteral("Speed (Freq0)"));
    QCOMPARE(fixture.channelBox(7)->text(), QStringLiteral("Pump (7)"));

    QVERIFY(e2e::deliverResponse(window, e2e::loggerStartedPayload()));
    const QStringList logs = e2e::filesIn(e2e::vornaqtelPath(), QStringLiteral("*.log"));
    QCOMPARE(logs.size(), 1);
    // The header has one field per channel in channel order, each closed by a semicolon. Channels
    // without a configured label are written as "x", not as the "data N" shown in the panel.
    QByteArray expected = "#;timestamp;";
    for (int i = 0; i < 128; ++i) {
        const char* label = i == 2 ? "Speed (Freq0)" : i == 7 ? "Pump (7)" : i == 10 ? "PWM2" : i == 11 ? "4" : "x";
        expected += QByteArray(label) + ';';
    }
    // No data has been delivered yet, so the header must be the file's single line.
    QCOMPARE(e2e::readLines(QDir(e2e::vornaqtelPath()).filePath(logs.first())), QList<QByteArray>({expected}));
}

void ConfigReadbackTest::onlyBlockZeroIsBackedUp()
{
    WindowFixture fixture(false);
    // Forty bytes beyond the length word's count, to show that the backup isn't cut to the
    // message.
    const std::string block = storedBlock(sampleConfiguration(), std::string(40, '\xff'));
    // The same bytes go in as block 6 first and must leave no file, so the block number alone
    // makes the difference.
    QVERIFY(e2e::deliverResponse(fixture.window(), e2e::readConfigurationPayload(1, 6, block)));
    QVERIFY(backupFiles(e2e::vornaqtelPath()).isEmpty());
    QVERIFY(e2e::deliverResponse(fixture.window(), e2e::readConfigurationPayload(1, 0, block)));
    const QStringList files = backupFiles(e2e::vornaqtelPath());
    QCOMPARE(files.size(), 1);
    // The whole payload: length word, message and the bytes after it.
    QCOMPARE(e2e::readWholeFile(QDir(e2e::vornaqtelPath()).filePath(files.first())), QByteArray::fromStdString(block));
}

void ConfigReadbackTest::erasedBlockChangesNothing()
{
    WindowFixture fixture(false);
    // substr(4) removes the real length word, so a valid message follows the erased one. The
    // labels stay at their defaults only if the length word by itself stops the decoding.
    QVERIFY(e2e::deliverResponse(fixture.window(), e2e::readConfigurationPayload(1, 0, kErased + storedBlock(sampleConfiguration()).substr(4))));
    QVERIFY(backupFiles(e2e::vornaqtelPath()).isEmpty());
    for (int i = 0; i < 128; ++i)
        QCOMPARE(fixture.channelBox(i)->text(), QStringLiteral("data %1").arg(i + 1));
}

void ConfigReadbackTest::overlongLengthWordDecodesWhatIsPresent()
{
    WindowFixture fixture(false);
    // The length word claims 1000000 bytes, far more than follow. The labels must still come from
    // the bytes present, and the backup must keep the payload unchanged, wrong length word
    // included.
    const std::string block = storedBlock(sampleConfiguration(), 1000000);
    QVERIFY(e2e::deliverResponse(fixture.window(), e2e::readConfigurationPayload(1, 0, block)));
    QCOMPARE(fixture.channelBox(2)->text(), QStringLiteral("Oil temp (ADC3)"));
    QCOMPARE(fixture.channelBox(11)->text(), QStringLiteral("4"));
    const QStringList files = backupFiles(e2e::vornaqtelPath());
    QCOMPARE(files.size(), 1);
    QCOMPARE(e2e::readWholeFile(QDir(e2e::vornaqtelPath()).filePath(files.first())), QByteArray::fromStdString(block));
}

// Backup names carry the time in whole seconds, so two quick answers would normally ask for the
// same name. The second must neither replace the first nor get lost.
void ConfigReadbackTest::twoBackupsWithinOneSecondGiveTwoFiles()
{
    WindowFixture fixture(false);
    config::ConfigData second;
    addInput(second, "Second", 1, 0, 1);
    const std::string first = storedBlock(sampleConfiguration());
    const std::string later = storedBlock(second);
    QVERIFY(e2e::deliverResponse(fixture.window(), e2e::readConfigurationPayload(1, 0, first)));
    QVERIFY(e2e::deliverResponse(fixture.window(), e2e::readConfigurationPayload(1, 0, later)));
    QStringList files = backupFiles(e2e::vornaqtelPath());
    QCOMPARE(files.size(), 2);
    // Puts the files in order of writing. A name altered to avoid a clash is expected to be
    // longer, so the shorter one comes first. If the clock moved on between the two, the names are
    // equally long and sort by time.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    const QDir dir(e2e::vornaqtelPath());
    QCOMPARE(e2e::readWholeFile(dir.filePath(files.at(0))), QByteArray::fromStdString(first));
    QCOMPARE(e2e::readWholeFile(dir.filePath(files.at(1))), QByteArray::fromStdString(later));
}

// Each row is shorter than the four-byte length word, so there isn't even a length to read.
void ConfigReadbackTest::shortPayloadIsNoConfiguration_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("\x05", 1);
    // The explicit size is needed because the zero bytes would otherwise end the string after one
    // byte.
    QTest::newRow("three bytes") << QByteArray("\x01\x00\x00", 3);
}

void ConfigReadbackTest::shortPayloadIsNoConfiguration()
{
    QFETCH(QByteArray, payload);
    WindowFixture fixture(false);
    // Ticked before the first answer, so that a start would follow as soon as the window has seen
    // what it waits for.
    fixture.widget<QCheckBox>(QStringLiteral("autostart"))->setChecked(true);
    QVERIFY(e2e::deliverResponse(fixture.window(), e2e::readConfigurationPayload(1, 0, payload.toStdString())));
    QVERIFY(backupFiles(e2e::vornaqtelPath()).isEmpty());
    QCOMPARE(fixture.channelBox(0)->text(), QStringLiteral("data 1"));
    // Block 0 alone must not start a run; block 6 is still to come.
    QVERIFY(!fixture.statusMessages().contains(kStartSent));
    // It still answers block 0 for the auto start.
    QVERIFY(e2e::deliverResponse(fixture.window(), e2e::readConfigurationPayload(1, 6, payload.toStdString())));
    QCOMPARE(fixture.statusMessages().count(kStartSent), 1);
}

// blocks lists the block numbers in order of delivery, and startsAfterEach the total of start
// requests expected after each, so the two lists must be equally long. In "other block waits for
// both", 3, 0 and 3 leave the total at 0, 6 completes the pair and makes it 1, and the next 3
// makes it 2.
void ConfigReadbackTest::autoStart_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QList<int>>("blocks");
    QTest::addColumn<QList<int>>("startsAfterEach");
    QTest::newRow("6 then 0") << true << QList<int>{6, 0} << QList<int>{0, 1};
    QTest::newRow("0 then 6") << true << QList<int>{0, 6} << QList<int>{0, 1};
    // An erased block 0 changes no labels but still counts as an answer to the read.
    QTest::newRow("erased 0 then 6") << true << QList<int>{-0x100, 6} << QList<int>{0, 1};
    QTest::newRow("not ticked") << false << QList<int>{0, 6} << QList<int>{0, 0};
    QTest::newRow("other block waits for both") << true << QList<int>{3, 0, 3, 6, 3} << QList<int>{0, 0, 0, 1, 2};
    // A later connection: each answer starts a run once both have been seen.
    QTest::newRow("later connection") << true << QList<int>{0, 6, 0, 6} << QList<int>{0, 1, 2, 3};
}

void ConfigReadbackTest::autoStart()
{
    QFETCH(bool, ticked);
    QFETCH(QList<int>, blocks);
    QFETCH(QList<int>, startsAfterEach);
    WindowFixture fixture(false);
    fixture.widget<QCheckBox>(QStringLiteral("autostart"))->setChecked(ticked);
    for (int i = 0; i < blocks.size(); ++i) {
        // -0x100 stands for an erased block 0.
        const bool erased = blocks.at(i) == -0x100;
        QVERIFY(e2e::deliverResponse(fixture.window(), e2e::readConfigurationPayload(1, erased ? 0 : unsigned(blocks.at(i)),
                                           erased ? kErased : storedBlock(sampleConfiguration()))));
        // Checked after every block, so a start that comes too early fails at the block that
        // caused it.
        QCOMPARE(fixture.statusMessages().count(kStartSent), startsAfterEach.at(i));
    }
    if (!ticked) {
        // Ticking later starts nothing until the next answer.
        fixture.widget<QCheckBox>(QStringLiteral("autostart"))->setChecked(true);
        QCOMPARE(fixture.statusMessages().count(kStartSent), 0);
        // Blocks 0 and 6 were already seen while the box was unticked, so one more answer is
        // enough, even an erased one.
        QVERIFY(e2e::deliverResponse(fixture.window(), e2e::readConfigurationPayload(1, 6, kErased)));
        QCOMPARE(fixture.statusMessages().count(kStartSent), 1);
    }
}

// Runs the automatic start against the simulated device, with the box ticked through the stored
// settings instead of by hand.
void ConfigReadbackTest::autoStartAfterConnectingStartsOneRun()
{
    {
        // The inner scope destroys the settings object, which writes the value out before the
        // window reads it.
        auto settings = e2e::windowSettings();
        // 2 is the value of Qt::Checked, as the check on the box below confirms.
        settings->setValue(QStringLiteral("ui/autostart"), 2);
    }
    WindowFixture fixture;
    QCOMPARE(fixture.widget<QCheckBox>(QStringLiteral("autostart"))->checkState(), Qt::Checked);
    QVERIFY(fixture.connectDevice());
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started")));
    // Gives a second, unwanted start request time to reach the device before the requests are
    // counted.
    QTest::qWait(100);
    const QList<int> cases = fixture.device()->receivedCases();
    // Both configuration reads must reach the device ahead of the start. The counts after this
    // check that one start was sent, as seen by the device and by the window's status messages.
    QCOMPARE(cases.mid(0, 3), QList<int>({kReadConfigurationCase, kReadConfigurationCase, kLoggerStartCase}));
    QCOMPARE(cases.count(kLoggerStartCase), 1);
    QCOMPARE(fixture.statusMessages().count(kStartSent), 1);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ConfigReadbackTest)
#include "tst_configreadback.moc"
