/*
 * Checks logging runs from the start request to the finished file, with the simulated device as
 * the reference for what was sent. Runs over the link compare the device's own record of responses
 * with the log lines and the plotted points; runs without a device hand prepared payloads to the
 * window, so that file contents can be compared byte for byte. A "logger started" response opens a
 * new file with its header, data responses append a line and add points to the plot, and
 * disconnecting closes the file. The last tests make recording fail and check that the failure is
 * reported once for each file while the plot goes on.
 */
#include "responsepayloads.h"
#include "windowfixture.h"

#include "device.pb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <numeric>

#include <qcustomplot.h>

using e2e::WindowFixture;

namespace {

constexpr int kLoggerStartCase = 100;
constexpr int kLoggerStopCase = 101;
constexpr int kLoggerDataCase = 102;

// Keeps the order of sending, on which the line by line comparison with the file rests. Payloads
// that do not parse are left out.
QList<device::Response> parsedResponses(const QList<QByteArray>& payloads)
{
    QList<device::Response> responses;
    for (const QByteArray& payload : payloads) {
        device::Response response;
        if (response.ParseFromArray(payload.constData(), payload.size()))
            responses.append(response);
    }
    return responses;
}

// Parses the device's record again on each call, so the result grows while a run is going on. Take
// the final copy once the run has been stopped.
QList<device::DataloggerDataResp> dataResponses(SimulatedDevice& device)
{
    QList<device::DataloggerDataResp> data;
    for (const device::Response& response : parsedResponses(device.sentResponses())) {
        if (response.has_logger_data())
            data.append(response.logger_data());
    }
    return data;
}

// The data line as the file must hold it, spelled out here independently.
QByteArray expectedLine(const device::DataloggerDataResp& data)
{
    // Every field, the last one included, is followed by a semicolon: number 17, timestamp 250 and
    // values 512 and -3 give "17;250;512;-3;". With no values the line ends after the timestamp.
    QByteArray line = QByteArray::number(data.number()) + ';' + QByteArray::number(data.timestamp()) + ';';
    for (int value : data.values())
        line += QByteArray::number(value) + ';';
    return line;
}

QByteArray header(const QStringList& labels)
{
    // Closes with a semicolon like the data lines. The line break is not part of the result and is
    // added by callers that compare whole files.
    return "#;timestamp;" + labels.join(QLatin1Char(';')).toUtf8() + ';';
}

// The header has 128 labels however many channels a run records, and "x" stands for a channel
// without a name of its own.
QStringList unnamedLabels()
{
    QStringList labels;
    for (int i = 0; i < 128; ++i)
        labels.append(QStringLiteral("x"));
    return labels;
}

// Filters by request type, so that configuration reads and other traffic do not disturb the
// counts.
QList<device::Command> commandsOfCase(SimulatedDevice& device, int requestCase)
{
    QList<device::Command> commands;
    for (const QByteArray& payload : device.receivedCommands()) {
        device::Command command;
        if (command.ParseFromArray(payload.constData(), payload.size()) && command.req_case() == requestCase)
            commands.append(command);
    }
    return commands;
}

} // namespace

class LoggingRunTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { e2e::resetUserState(); }

    void runWithTheDeviceWritesEveryAnsweredSample();
    void passiveRunSendsNoDataRequests();
    void fileLinesAreExact();
    void twoRunsWithinOneSecondGiveTwoFiles();
    void secondStartKeepsOneDataPollTimer();
    void stopWithoutATimerOnlySendsStopRequests();
    void channelCountChoosesTheChannels_data();
    void channelCountChoosesTheChannels();
    void unopenableRecordingsAreReportedOnce();
    void fullDiskIsReportedOnceAndTheRunGoesOn();
};

void LoggingRunTest::runWithTheDeviceWritesEveryAnsweredSample()
{
    WindowFixture fixture;
    // Entry 3 selects all 128 channels; entries 0 and 2 stand for 32 and 96 in the other tests.
    fixture.widget<QComboBox>(QStringLiteral("channelCount"))->setCurrentIndex(3);
    fixture.widget<QSpinBox>(QStringLiteral("refreshRate"))->setValue(5);
    QVERIFY(fixture.connectDevice());
    SimulatedDevice& device = *fixture.device();

    fixture.widget<QPushButton>(QStringLiteral("startLogging"))->click();
    QCOMPARE(fixture.lastStatus(), QStringLiteral("Sent start request"));
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started")));
    // Enough samples that lost, doubled or swapped lines would show in the comparison below.
    QTRY_VERIFY(dataResponses(device).size() >= 30);
    fixture.widget<QPushButton>(QStringLiteral("stopLogging"))->click();
    QTRY_VERIFY(!commandsOfCase(device, kLoggerStopCase).isEmpty());
    // The device answers in order: once it has the stop request, every data
    // answer is on its way. Let them all arrive, then close the file.
    QTRY_COMPARE(e2e::plottedCount(fixture.plot(), 0), qint64(dataResponses(device).size()));
    fixture.widget<QPushButton>(QStringLiteral("pushButton_2"))->click();
    QCOMPARE(fixture.lastStatus(), QStringLiteral("Disconnected"));

    const QString logs = fixture.deviceFolder() + QStringLiteral("/extLoggerLogs");
    const QStringList files = e2e::filesIn(logs, QStringLiteral("*.log"));
    QCOMPARE(files.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d-\\d{6}\\.log$")).match(files.first()).hasMatch());
    const QString path = QDir(logs).filePath(files.first());

    // Channels named by the configuration carry their label, all others "x".
    QStringList labels = unnamedLabels();
    // A box that still shows "data 1" for index 0 has its default text and counts as unnamed; any
    // other text is the label expected in the header.
    for (int i = 0; i < 128; ++i) {
        const QString text = fixture.channelBox(i)->text();
        if (text != QStringLiteral("data %1").arg(i + 1))
            labels[i] = text;
    }
    // Makes sure that the configuration named at least one channel, so the header check covers
    // real labels too.
    QVERIFY(labels.count(QStringLiteral("x")) < 128);

    const QList<device::DataloggerDataResp> data = dataResponses(device);
    QList<QByteArray> expected{header(labels)};
    for (const device::DataloggerDataResp& sample : data) {
        QCOMPARE(sample.values_size(), 128);
        expected.append(expectedLine(sample));
    }
    // Comparing the whole list catches a lost, repeated, reordered or damaged line in one go.
    QCOMPARE(e2e::readLines(path), expected);
    QVERIFY(e2e::readWholeFile(path).endsWith("\n") && !e2e::readWholeFile(path).contains('\r'));

    const QList<device::Command> starts = commandsOfCase(device, kLoggerStartCase);
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.first().logger_start().channels_size(), 128);
    QCOMPARE(starts.first().logger_start().channels(127), 127u);
    QVERIFY(!starts.first().logger_start().passive());

    // Every sample is on the plot, on one time axis from the first sample.
    QCustomPlot* plot = fixture.plot();
    const quint32 first = data.first().timestamp();
    // The first and the last channel stand for all of them.
    for (int channel : {0, 127}) {
        const QVector<QCPGraphData> points = e2e::plottedSamples(plot, channel);
        QCOMPARE(points.size(), data.size());
        for (int i = 0; i < data.size(); ++i) {
            // The subtraction is done unsigned and then read as signed, so it holds when the
            // counter wraps: from 4294967000 to 704 is 1000 ms, which gives 1.0. A sample older
            // than the first one gets a negative key.
            const double key = double(qint32(data.at(i).timestamp() - first)) / 1000.0;
            QCOMPARE(points.at(i).key, key);
            QCOMPARE(points.at(i).value, double(data.at(i).values(channel)));
        }
    }
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 60));

    // Disconnecting closed the file: later samples reach the plot only.
    QVERIFY(e2e::deliverResponse(fixture.window(), e2e::loggerDataPayload(1, first + 1000, {1, 2})));
    QCOMPARE(e2e::readLines(path).size(), expected.size());
    QCOMPARE(e2e::plottedCount(plot, 0), qint64(data.size() + 1));
}

void LoggingRunTest::passiveRunSendsNoDataRequests()
{
    SimulatedDeviceOptions options;
    // The device sends samples unasked at this rate, which is what a passive run lives on.
    options.pushRateHz = 200;
    WindowFixture fixture(true, options);
    fixture.widget<QComboBox>(QStringLiteral("channelCount"))->setCurrentIndex(0);
    fixture.widget<QCheckBox>(QStringLiteral("passiveDatalogger"))->setChecked(true);
    QVERIFY(fixture.connectDevice());
    SimulatedDevice& device = *fixture.device();

    fixture.widget<QPushButton>(QStringLiteral("startLogging"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started")));
    // Channel 31 is the last of the 32 recorded, so its points show that samples arrive at full
    // width.
    QTRY_VERIFY(e2e::plottedCount(fixture.plot(), 31) >= 10);
    QVERIFY(commandsOfCase(device, kLoggerDataCase).isEmpty());
    const QList<device::Command> starts = commandsOfCase(device, kLoggerStartCase);
    QCOMPARE(starts.size(), 1);
    QVERIFY(starts.first().logger_start().passive());
    QCOMPARE(starts.first().logger_start().channels_size(), 32);

    const QString logs = fixture.deviceFolder() + QStringLiteral("/extLoggerLogs");
    const QStringList files = e2e::filesIn(logs, QStringLiteral("*.log"));
    QCOMPARE(files.size(), 1);
    // The header plus the ten samples awaited above. The file may lag behind the plot, so this is
    // awaited as well.
    QTRY_VERIFY(e2e::readLines(QDir(logs).filePath(files.first())).size() >= 11);
    // One past the last recorded channel, which must stay empty.
    QCOMPARE(e2e::plottedCount(fixture.plot(), 32), 0);
}

void LoggingRunTest::fileLinesAreExact()
{
    WindowFixture fixture(false);
    DataLoggerApp& window = fixture.window();
    QVERIFY(e2e::deliverResponse(window, e2e::loggerStartedPayload()));
    QCOMPARE(fixture.lastStatus(), QStringLiteral("Received logger started"));
    // Before any sample a tag carries -1 and stands at 0.
    window.addTag(QStringLiteral("Before"));
    QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(17, 250, {512, -3})));
    QCOMPARE(fixture.lastStatus(), QStringLiteral("Received logger data 250"));
    window.addTag(QStringLiteral("Hard shift"));
    // A sample without values still gets its line but adds no point to the plot. Its timestamp is
    // above 2147483647, so it also shows that the time is written unsigned.
    QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(18, 3000000000u, {})));
    // The time goes back from 3000000000 to 1250, and the line is written as it comes. The
    // smallest int is spelled as a subtraction because the literal 2147483648 does not fit an int.
    QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(19, 1250, {-5, 2147483647, -2147483647 - 1})));
    window.addTag(QStringLiteral("Öl"));

    const QStringList files = e2e::filesIn(e2e::vornaqtelPath(), QStringLiteral("*.log"));
    QCOMPARE(files.size(), 1);
    // The tag lines stand between the data lines in the order of the calls above, and the umlaut
    // is written as its two UTF-8 bytes.
    const QByteArray expected = header(unnamedLabels()) + "\n"
                                "$;-1;Before\n"
                                "17;250;512;-3;\n"
                                "$;250;Hard shift\n"
                                "18;3000000000;\n"
                                "19;1250;-5;2147483647;-2147483648;\n"
                                "$;1250;\xc3\x96l\n";
    QCOMPARE(e2e::readWholeFile(QDir(e2e::vornaqtelPath()).filePath(files.first())), expected);

    QCustomPlot* plot = fixture.plot();
    const QVector<QCPGraphData> channel0 = e2e::plottedSamples(plot, 0);
    // Three samples arrived, but the second had no values, so channel 0 has two points.
    QCOMPARE(channel0.size(), 2);
    QCOMPARE(channel0.at(0).key, 0.0);
    QCOMPARE(channel0.at(0).value, 512.0);
    QCOMPARE(e2e::plottedSamples(plot, 1).at(0).value, -3.0);
    // (1250 - 250) / 1000 = 1.0: the key is counted from the first sample, not from the one
    // before.
    QCOMPARE(channel0.at(1).key, 1.0);
    QCOMPARE(e2e::plottedSamples(plot, 2).at(0).value, -2147483648.0);
    QCOMPARE(e2e::plottedCount(plot, 3), 0);
}

void LoggingRunTest::twoRunsWithinOneSecondGiveTwoFiles()
{
    WindowFixture fixture(false);
    DataLoggerApp& window = fixture.window();
    QVERIFY(e2e::deliverResponse(window, e2e::loggerStartedPayload()));
    QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(1, 100, {11})));
    // A second start without a stop in between must end the first file and open another, even when
    // the time in the name is the same.
    QVERIFY(e2e::deliverResponse(window, e2e::loggerStartedPayload()));
    QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(2, 200, {22})));

    QStringList files = e2e::filesIn(e2e::vornaqtelPath(), QStringLiteral("*.log"));
    QCOMPARE(files.size(), 2);
    // "<time>.log" before "<time>-2.log", else time order.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        // Plain string order would put "-2.log" ahead of ".log", because "-" sorts before ".".
        // Comparing the length first keeps the earlier run in front.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    const QString firstName = files.at(0);
    QString secondName = files.at(1);
    // Within one second the later run gets the "-2" variant of the name.
    const QString stem = firstName.chopped(4);
    // The clock may have moved on to the next second between the two starts. The names then differ
    // by time and there is no suffix to check.
    if (secondName.startsWith(stem + QLatin1Char('-')))
        QCOMPARE(secondName, stem + QStringLiteral("-2.log"));
    const QByteArray head = header(unnamedLabels()) + "\n";
    const QDir dir(e2e::vornaqtelPath());
    QCOMPARE(e2e::readWholeFile(dir.filePath(firstName)), head + "1;100;11;\n");
    // The second file has a header of its own and just its own sample, so nothing leaked from one
    // run into the other.
    QCOMPARE(e2e::readWholeFile(dir.filePath(secondName)), head + "2;200;22;\n");
}

void LoggingRunTest::secondStartKeepsOneDataPollTimer()
{
    WindowFixture fixture;
    fixture.widget<QSpinBox>(QStringLiteral("refreshRate"))->setValue(50);
    QVERIFY(fixture.connectDevice());
    SimulatedDevice& device = *fixture.device();
    auto* start = fixture.widget<QPushButton>(QStringLiteral("startLogging"));
    start->click();
    // The first start has to be answered before the second click, so that the second one meets a
    // run already polling.
    QTRY_COMPARE(fixture.statusMessages().count(QStringLiteral("Received logger started")), 1);
    start->click();
    QTRY_COMPARE(fixture.statusMessages().count(QStringLiteral("Received logger started")), 2);
    // Leaves just the polls of the next second to be counted.
    device.clearReceived();
    QTest::qWait(1000);
    // One timer at 50 ms polls about 20 times a second, two would poll 40.
    const int polls = commandsOfCase(device, kLoggerDataCase).size();
    // The lower bound leaves room for a slow machine; the upper one stays well below the 40 polls
    // that two timers would make.
    QVERIFY2(polls >= 10 && polls <= 24, qPrintable(QString::number(polls)));
}

void LoggingRunTest::stopWithoutATimerOnlySendsStopRequests()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    SimulatedDevice& device = *fixture.device();
    // The configuration reads have to be in before the record is cleared, or a late one would turn
    // up among the stop requests.
    QTRY_COMPARE(device.receivedCases().size(), 2);
    device.clearReceived();
    auto* stop = fixture.widget<QPushButton>(QStringLiteral("stopLogging"));
    stop->click();
    stop->click();
    QTRY_COMPARE(device.receivedCases(), QList<int>({kLoggerStopCase, kLoggerStopCase}));
    // Time for a request that should not come. A poll sent after the stops would make the second
    // comparison fail.
    QTest::qWait(100);
    QCOMPARE(device.receivedCases(), QList<int>({kLoggerStopCase, kLoggerStopCase}));
}

void LoggingRunTest::channelCountChoosesTheChannels_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("channels");
    QTest::newRow("32") << 0 << 32;
    QTest::newRow("96") << 2 << 96;
    // An index of -1 means that nothing is selected in the combo, and the run then records 64
    // channels.
    QTest::newRow("no selection") << -1 << 64;
}

void LoggingRunTest::channelCountChoosesTheChannels()
{
    QFETCH(int, index);
    QFETCH(int, channels);
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    fixture.widget<QComboBox>(QStringLiteral("channelCount"))->setCurrentIndex(index);
    // The choice is stored as soon as it changes, before any run, and -1 is stored as it is.
    QCOMPARE(e2e::windowSettings()->value(QStringLiteral("ui/channelsCount")).toInt(), index);
    fixture.widget<QPushButton>(QStringLiteral("startLogging"))->click();
    QTRY_COMPARE(commandsOfCase(*fixture.device(), kLoggerStartCase).size(), 1);
    const device::DataloggerStart start = commandsOfCase(*fixture.device(), kLoggerStartCase).first().logger_start();
    QCOMPARE(start.channels_size(), channels);
    // The channels run from 0 upwards without gaps, so the count alone decides which ones are
    // recorded.
    for (int i = 0; i < channels; ++i)
        QCOMPARE(start.channels(i), quint32(i));
}

namespace {

int messagesStartingWith(const QStringList& messages, const QString& start)
{
    return int(std::count_if(messages.begin(), messages.end(),
                             [&](const QString& message) { return message.startsWith(start); }));
}

// Files written by this process may not grow beyond `bytes` while it lives:
// writes past it fail as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // leaves the write to fail with an error that the window can report.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // Starts from the current limits and lowers the soft one alone. An unprivileged process
        // cannot raise a hard limit again, so the destructor could not undo a change to that.
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts the old limit back at the end of the scope, also when a failed QVERIFY returns early.
    // SIGXFSZ stays ignored.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

} // namespace

void LoggingRunTest::unopenableRecordingsAreReportedOnce()
{
    WindowFixture fixture(false);
    DataLoggerApp& window = fixture.window();
    // The folder the recordings go to is gone (a removed medium).
    QVERIFY(QDir(e2e::vornaqtelPath()).removeRecursively());

    QVERIFY(e2e::deliverResponse(window, e2e::loggerStartedPayload()));
    // Five samples and a tag all want the file that could not be opened, yet a single message is
    // expected for it.
    for (unsigned int n = 1; n <= 5; ++n)
        QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(n, 100 * n, {int(n)})));
    window.addTag(QStringLiteral("Hard shift"));
    QVERIFY(e2e::deliverResponse(window, e2e::candumpStartPayload()));
    // The same for the capture file: five frames, one message. The byte string is given its length
    // explicitly, so the payload is exactly two bytes.
    for (int n = 0; n < 5; ++n)
        QVERIFY(e2e::deliverResponse(window, e2e::candumpFramePayload(1, 10 * n, 0x123, false, false, false, std::string("\x01\x02", 2))));

    const QStringList messages = fixture.statusMessages();
    // One message for the log and one for the capture; the two checks below tell them apart by
    // file name.
    QCOMPARE(messagesStartingWith(messages, QStringLiteral("Not recording: ")), 2);
    QVERIFY(messages.filter(QRegularExpression(QStringLiteral("^Not recording: .*\\.log cannot be opened$"))).size() == 1);
    QVERIFY(messages.filter(QRegularExpression(QStringLiteral("^Not recording: .*can-.*\\.candump cannot be opened$"))).size() == 1);
    // The run goes on on the plot.
    QCOMPARE(e2e::plottedCount(fixture.plot(), 0), 5);
    // Neither recording may bring the missing folder back by itself.
    QVERIFY(!QFileInfo::exists(e2e::vornaqtelPath()));

    // The next run that can be recorded says nothing about the old failure.
    QVERIFY(QDir().mkpath(e2e::vornaqtelPath()));
    // Drops the two earlier failures, so the count of 0 below speaks for the new run alone.
    fixture.clearStatus();
    QVERIFY(e2e::deliverResponse(window, e2e::loggerStartedPayload()));
    QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(6, 600, {6})));
    QCOMPARE(messagesStartingWith(fixture.statusMessages(), QStringLiteral("Not recording: ")), 0);
    QCOMPARE(e2e::filesIn(e2e::vornaqtelPath(), QStringLiteral("*.log")).size(), 1);
}

void LoggingRunTest::fullDiskIsReportedOnceAndTheRunGoesOn()
{
    WindowFixture fixture(false);
    DataLoggerApp& window = fixture.window();
    std::vector<int> values(128);
    // Fills the values with -64 to 63, so a line holds numbers with and without a sign and of
    // different lengths.
    std::iota(values.begin(), values.end(), -64);
    {
        // A data line takes about 436 bytes and the header 269, so 16384 bytes are used up at
        // around the 37th of the 100 samples. The inner scope lifts the limit before the results
        // are checked.
        const FileSizeLimit fullAt(16 * 1024);
        QVERIFY(e2e::deliverResponse(window, e2e::loggerStartedPayload()));
        for (unsigned int n = 1; n <= 100; ++n)
            QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(n, 10 * n, std::vector<int>(values))));
        // All 100 samples are on the plot, so the failed writes did not hold up the run.
        QCOMPARE(e2e::plottedCount(fixture.plot(), 127), 100);
    }
    const QStringList messages = fixture.statusMessages();
    QCOMPARE(messagesStartingWith(messages, QStringLiteral("Not recording: ")), 1);
    QVERIFY(messages.filter(QRegularExpression(QStringLiteral("^Not recording: .*\\.log cannot be written"))).size() == 1);

    // What reached the disk is whole lines, but for the one being written.
    const QStringList files = e2e::filesIn(e2e::vornaqtelPath(), QStringLiteral("*.log"));
    QCOMPARE(files.size(), 1);
    QList<QByteArray> lines = e2e::readLines(QDir(e2e::vornaqtelPath()).filePath(files.first()));
    QVERIFY(lines.size() > 2);
    // The limit can cut a line anywhere, so the last one is not compared.
    lines.removeLast();
    QVERIFY(lines.first().startsWith("#;timestamp;"));
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray expected = QByteArray::number(i) + ';' + QByteArray::number(10 * i) + ';';
        for (int value : values)
            expected += QByteArray::number(value) + ';';
        QCOMPARE(lines.at(i), expected);
    }
}

QTEST_MAIN(LoggingRunTest)
#include "tst_loggingrun.moc"
