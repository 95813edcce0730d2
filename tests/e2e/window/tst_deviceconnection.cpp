/*
 * Drives the main window against simulated serial devices and checks how a connection is made,
 * lost and taken up again, and which folders it leaves on disk. Each test builds a WindowFixture,
 * acts through the window's widgets or by plugging and unplugging a device, then reads back status
 * texts, widget state, received commands and the folder tree. The folder checks compare whole
 * listings, so they depend on init resetting the user state before each test function and data
 * row. Window and device work through the event loop: results that arrive later are awaited with
 * the QTRY macros, and plain comparisons follow once things have settled.
 */
#include "windowfixture.h"

#include "device.pb.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

using e2e::WindowFixture;

namespace {

// Expected in receivedCases() once for each configuration read, so a connect that makes two reads
// shows it twice.
constexpr int kReadConfigurationCase = 151;

// Keeps the order of arrival and drops payloads that do not parse or carry another request. A
// result of {0, 6} therefore proves which blocks were read and in what order, but not that nothing
// else was sent; the comparison of receivedCases() covers that.
QList<unsigned> requestedBlocks(const QList<QByteArray>& commands)
{
    QList<unsigned> blocks;
    for (const QByteArray& payload : commands) {
        device::Command command;
        if (command.ParseFromArray(payload.constData(), payload.size()) && command.has_read_configuration())
            blocks.append(command.read_configuration().block());
    }
    return blocks;
}

// Every folder named `name` below the test's home.
QStringList foldersNamed(const QString& name)
{
    // The search starts at the home folder rather than at the application's own one, so that a
    // folder made a few levels too high is found as well.
    QStringList found;
    // Hidden is needed because a name such as ".._.._evil" starts with a dot: without the flag
    // such a folder would be neither listed nor searched. The name filter applies to the results
    // and not to the descent, so deeper matches are found below folders with other names.
    QDirIterator it(QDir::homePath(), {name}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir::cleanPath(it.next()));
    return found;
}

} // namespace

// A slot ending in _data is not a test of its own. Qt Test calls it to fill the table for the slot
// of the same name, which then runs once per row with init before each run.
class DeviceConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { e2e::resetUserState(); }

    void connectSendsTheTwoConfigReadsAndMakesTheFolders();
    void noDeviceFailsToConnect();
    void unplugDisconnectsByItself();
    void portListShowsDevicesAndBootloadersInOrder();
    void hostileSerialNumberStaysInsideVornaqtel_data();
    void hostileSerialNumberStaysInsideVornaqtel();
    void emptySerialNumberPutsTheFoldersUnderVornaqtel();
    void unattendedStartConnectsAndRecords_data();
    void unattendedStartConnectsAndRecords();
    void unattendedRunStartsAgainWhenTheDeviceIsBack();
};

void DeviceConnectionTest::connectSendsTheTwoConfigReadsAndMakesTheFolders()
{
    WindowFixture fixture;
    auto* ports = fixture.widget<QComboBox>(QStringLiteral("zmuSerialNumber"));
    // The combo is filled from the event loop after the window exists, so the count is awaited
    // before the item texts are read.
    QTRY_COMPARE(ports->count(), 1);
    QCOMPARE(ports->itemText(0), QStringLiteral("SIM00001 ZMU"));
    QCOMPARE(ports->itemData(0).toInt(), 0);

    QVERIFY(fixture.connectDevice());
    auto* button = fixture.widget<QPushButton>(QStringLiteral("pushButton_2"));
    QCOMPARE(button->text(), QStringLiteral("Disconnect"));
    // The requests reach the device some time after the click. Once both cases are there, the
    // payloads can be compared without a further wait.
    QTRY_COMPARE(fixture.device()->receivedCases(), QList<int>({kReadConfigurationCase, kReadConfigurationCase}));
    QCOMPARE(requestedBlocks(fixture.device()->receivedCommands()), QList<unsigned>({0u, 6u}));

    const QDir device(fixture.deviceFolder());
    QVERIFY(device.exists(QStringLiteral("extLoggerBackup")));
    QVERIFY(device.exists(QStringLiteral("extLoggerLogs")));

    // Disconnect and connect again: nothing new is made, both requests go out again.
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Connect"));
    QCOMPARE(fixture.lastStatus(), QStringLiteral("Disconnected"));
    // Taken while disconnected, so that any entry added by the second connect, for example a
    // second folder for the same serial number, makes the later comparison fail.
    const QStringList before = QDir(e2e::vornaqtelPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Without this the two requests of the first connect would already satisfy the count of 2
    // awaited below.
    fixture.device()->clearReceived();
    QVERIFY(fixture.connectDevice());
    QTRY_COMPARE(fixture.device()->receivedCases().size(), 2);
    QCOMPARE(QDir(e2e::vornaqtelPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(QDir(fixture.deviceFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("extLoggerBackup"), QStringLiteral("extLoggerLogs")}));
}

void DeviceConnectionTest::noDeviceFailsToConnect()
{
    WindowFixture fixture(false);
    // Longer than two refreshes of the port list at 100 ms, so an empty combo means that nothing
    // was found and not that nothing was looked for yet.
    QTest::qWait(250);
    QCOMPARE(fixture.widget<QComboBox>(QStringLiteral("zmuSerialNumber"))->count(), 0);
    fixture.widget<QPushButton>(QStringLiteral("pushButton_2"))->click();
    QCOMPARE(fixture.lastStatus(), QStringLiteral("Failed to connect"));
    QCOMPARE(fixture.widget<QPushButton>(QStringLiteral("pushButton_2"))->text(), QStringLiteral("Connect"));
}

void DeviceConnectionTest::unplugDisconnectsByItself()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    // Drops the messages of the connect, so the count of "Disconnected" at the end covers the
    // unplug alone.
    fixture.clearStatus();
    fixture.device()->unplug();
    // The port list is refreshed every 100 ms.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.lastStatus(), QStringLiteral("Disconnected"), 1000);
    QCOMPARE(fixture.widget<QPushButton>(QStringLiteral("pushButton_2"))->text(), QStringLiteral("Connect"));
    QCOMPARE(fixture.widget<QComboBox>(QStringLiteral("zmuSerialNumber"))->count(), 0);
    QCOMPARE(fixture.statusMessages().count(QStringLiteral("Disconnected")), 1);

    // Plugged in again, it connects as before.
    fixture.device()->clearReceived();
    fixture.device()->replug();
    QVERIFY(fixture.connectDevice());
    QTRY_COMPARE(fixture.device()->receivedCases(), QList<int>({kReadConfigurationCase, kReadConfigurationCase}));
}

void DeviceConnectionTest::portListShowsDevicesAndBootloadersInOrder()
{
    WindowFixture fixture(false);
    auto* ports = fixture.widget<QComboBox>(QStringLiteral("zmuSerialNumber"));
    // Builds a port with both ids set. The system location is "/dev/" plus the name, and that
    // longer form is what removePort is given further down.
    const auto port = [](const QString& path, quint16 vendor, quint16 product, const QString& serial) {
        SerialPortInfo info;
        info.setPortName(path).setSystemLocation(QStringLiteral("/dev/") + path).setSerialNumber(serial);
        info.setVendorIdentifier(vendor).setProductIdentifier(product);
        return info;
    };
    // Five ports are added, and vendor and product must both fit for one to be listed. Vendor
    // 0x04D8 with product 0xEEF0 gives the serial number plus " ZMU", the same vendor with 0xEEEF
    // gives the bare serial number, and a match in just one of the two ids gives no entry.
    fixture.ports().addPort(port(QStringLiteral("ttyACM0"), 0x04D8, 0xEEF0, QStringLiteral("A1")));
    fixture.ports().addPort(port(QStringLiteral("ttyACM1"), 0x04D8, 0x1234, QStringLiteral("other product")));
    fixture.ports().addPort(port(QStringLiteral("ttyACM2"), 0x1234, 0xEEF0, QStringLiteral("other vendor")));
    // Neither id is set here, as opposed to set to a value that does not match.
    SerialPortInfo noIds;
    noIds.setPortName(QStringLiteral("ttyS0")).setSystemLocation(QStringLiteral("/dev/ttyS0"));
    fixture.ports().addPort(noIds);
    fixture.ports().addPort(port(QStringLiteral("ttyACM3"), 0x04D8, 0xEEEF, QStringLiteral("B2")));
    QTRY_COMPARE(ports->count(), 2);
    QCOMPARE(ports->itemText(0), QStringLiteral("A1 ZMU"));
    QCOMPARE(ports->itemText(1), QStringLiteral("B2"));
    // B2 is the fifth port added but the second one listed, and its item data is 1: the number
    // counts the listed entries, not all ports.
    QCOMPARE(ports->itemData(1).toInt(), 1);

    // An unchanged list leaves the combo and its selection alone.
    ports->setCurrentIndex(1);
    // Spans at least two refreshes, so a rebuild without a change would have reset the selection
    // by now.
    QTest::qWait(250);
    QCOMPARE(ports->currentIndex(), 1);

    // A changed list is rebuilt and the selection returns to the first item.
    fixture.ports().removePort(QStringLiteral("/dev/ttyACM0"));
    // Removal and addition happen without a return to the event loop in between, so the window
    // sees them as one change, from A1, B2 to B2, C3. The count stays at 2 throughout, which is
    // why the text of the second item is awaited instead.
    fixture.ports().addPort(port(QStringLiteral("ttyACM4"), 0x04D8, 0xEEF0, QStringLiteral("C3")));
    QTRY_COMPARE(ports->itemText(1), QStringLiteral("C3 ZMU"));
    QCOMPARE(ports->itemText(0), QStringLiteral("B2"));
    QCOMPARE(ports->currentIndex(), 0);
}

void DeviceConnectionTest::hostileSerialNumberStaysInsideVornaqtel_data()
{
    QTest::addColumn<QString>("serialNumber");
    QTest::addColumn<QString>("folder");
    // Each separator becomes one underscore and the dots stay, since ".." within a longer name no
    // longer leads anywhere: "../../evil" turns into ".._.._evil".
    QTest::newRow("parent path") << QStringLiteral("../../evil") << QStringLiteral(".._.._evil");
    QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a_b");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral("a_b");
    // A name that is just "." or ".." would mean the folder itself or its parent even without a
    // separator, so here the dots are replaced too.
    QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("__");
    QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("_");
    // One underscore per character: the line feed gives the first, the tab and the byte 0x01 give
    // the last two.
    QTest::newRow("control characters") << QStringLiteral("ab\ncd\t\x01") << QStringLiteral("ab_cd__");
    QTest::newRow("absolute") << QStringLiteral("/tmp/evil") << QStringLiteral("_tmp_evil");
}

void DeviceConnectionTest::hostileSerialNumberStaysInsideVornaqtel()
{
    QFETCH(QString, serialNumber);
    QFETCH(QString, folder);
    SimulatedDeviceOptions options;
    options.serialNumber = serialNumber;
    // The serial number has to be in the options before the fixture is built, because the device
    // is created there.
    WindowFixture fixture(true, options);
    QVERIFY(fixture.connectDevice());

    const QDir vornaqtel(e2e::vornaqtelPath());
    // Hidden is included since ".._.._evil" begins with a dot and would otherwise be missing from
    // the listing. Comparing the whole list also rules out a second folder beside the expected
    // one.
    QCOMPARE(vornaqtel.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({folder}));
    QVERIFY(QDir(vornaqtel.filePath(folder)).exists(QStringLiteral("extLoggerBackup")));
    QVERIFY(QDir(vornaqtel.filePath(folder)).exists(QStringLiteral("extLoggerLogs")));
    // The configuration backup lands in the device's own folder too.
    QTRY_COMPARE(QDir(vornaqtel.filePath(folder + QStringLiteral("/extLoggerBackup"))).entryList(QDir::Files).size(), 1);
    // Cleaned in the same way as the results of foldersNamed, so that the paths can be compared as
    // strings.
    const QString deviceFolder = QDir::cleanPath(vornaqtel.filePath(folder));
    QCOMPARE(foldersNamed(QStringLiteral("extLoggerBackup")), QStringList({deviceFolder + QStringLiteral("/extLoggerBackup")}));
    QCOMPARE(foldersNamed(QStringLiteral("extLoggerLogs")), QStringList({deviceFolder + QStringLiteral("/extLoggerLogs")}));
    // The filter matches whole names, so "_tmp_evil" does not count as "evil".
    QVERIFY(foldersNamed(QStringLiteral("evil")).isEmpty());
}

void DeviceConnectionTest::emptySerialNumberPutsTheFoldersUnderVornaqtel()
{
    SimulatedDeviceOptions options;
    options.serialNumber = QString();
    WindowFixture fixture(true, options);
    auto* ports = fixture.widget<QComboBox>(QStringLiteral("zmuSerialNumber"));
    QTRY_COMPARE(ports->count(), 1);
    // The label is the serial number followed by " ZMU", so with no serial number the leading
    // space remains.
    QCOMPARE(ports->itemText(0), QStringLiteral(" ZMU"));
    QVERIFY(fixture.connectDevice());
    // With no serial number there is no folder level for the device, and the two logger folders
    // stand directly in the application's folder.
    QCOMPARE(QDir(e2e::vornaqtelPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("extLoggerBackup"), QStringLiteral("extLoggerLogs")}));
}

void DeviceConnectionTest::unattendedStartConnectsAndRecords_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("pluggedLater");
    QTest::addColumn<QString>("expectedFolder");
    // An empty serial asks for the first device listed. A given one asks for that device, whether
    // it is there at the start or appears later.
    QTest::newRow("first listed device") << QString() << false << QStringLiteral("SIM00001");
    QTest::newRow("by serial, another one listed") << QStringLiteral("SIM00002") << false << QStringLiteral("SIM00002");
    QTest::newRow("by serial, plugged in later") << QStringLiteral("SIM00002") << true << QStringLiteral("SIM00002");
}

void DeviceConnectionTest::unattendedStartConnectsAndRecords()
{
    QFETCH(QString, serial);
    QFETCH(bool, pluggedLater);
    QFETCH(QString, expectedFolder);
    WindowFixture fixture;
    SimulatedDeviceOptions secondOptions;
    secondOptions.serialNumber = QStringLiteral("SIM00002");
    // Declared after the fixture, so it is destroyed first, while the port list it points to still
    // exists. It counts as plugged in once start() is called.
    SimulatedDevice second(&fixture.ports(), secondOptions);
    if (!pluggedLater)
        QVERIFY(second.start());

    fixture.window().connectWhenListed(serial, true, true);
    if (pluggedLater) {
        // Waits for its device, without taking another one.
        QTest::qWait(500);
        QCOMPARE(fixture.widget<QPushButton>(QStringLiteral("pushButton_2"))->text(), QStringLiteral("Connect"));
        QVERIFY(second.start());
    }
    QVERIFY(fixture.waitForStatus(QStringLiteral("Connected")));
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started")));
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started")));

    const QString logs = QDir(e2e::vornaqtelPath()).filePath(expectedFolder + QStringLiteral("/extLoggerLogs"));
    QTRY_COMPARE(e2e::filesIn(logs, QStringLiteral("*.log")).size(), 1);
    QTRY_COMPARE(e2e::filesIn(logs, QStringLiteral("can-*.candump")).size(), 1);
    // The device that was not asked for must not have received a single request, not even a
    // configuration read. For SIM00001 that is the second device, otherwise the fixture's own.
    SimulatedDevice& other = expectedFolder == QLatin1String("SIM00001") ? second : *fixture.device();
    QVERIFY(other.receivedCases().isEmpty());
}

void DeviceConnectionTest::unattendedRunStartsAgainWhenTheDeviceIsBack()
{
    WindowFixture fixture;
    SimulatedDevice& device = *fixture.device();
    fixture.window().connectWhenListed(QStringLiteral("SIM00001"), true, true);
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started")));
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started")));
    const QString logs = QDir(e2e::vornaqtelPath()).filePath(QStringLiteral("SIM00001/extLoggerLogs"));
    QTRY_COMPARE(e2e::filesIn(logs, QStringLiteral("*.log")).size(), 1);
    const QString firstLog = QDir(logs).filePath(e2e::filesIn(logs, QStringLiteral("*.log")).first());
    // More than two lines means the header and at least two lines after it, so the file has real
    // content before the device is pulled.
    QTRY_VERIFY(e2e::readLines(firstLog).size() > 2);

    device.unplug();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Recording stopped: the device is gone"), 3000));
    QVERIFY(fixture.waitForStatus(QStringLiteral("The device is gone; waiting for it to come back"), 3000));
    // Read after the end of the recording has been reported, so this is the finished content that
    // the last comparison holds the file to.
    const QByteArray closed = e2e::readWholeFile(firstLog);
    device.replug();
    QVERIFY(fixture.waitForStatus(QStringLiteral("The device is back: a new run and capture begin"), 10000));
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started")));
    // New files; the old ones are left as they were.
    QTRY_COMPARE(e2e::filesIn(logs, QStringLiteral("*.log")).size(), 2);
    QTRY_COMPARE(e2e::filesIn(logs, QStringLiteral("can-*.candump")).size(), 2);
    // Gives the new run time to write, so that samples going to the old file by mistake would show
    // in the comparison.
    QTest::qWait(300);
    QCOMPARE(e2e::readWholeFile(firstLog), closed);
}

QTEST_MAIN(DeviceConnectionTest)
#include "tst_deviceconnection.moc"
