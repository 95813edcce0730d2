// Answers whose contents look like frames, sent among the device's own
// streams in small pieces: none of them is cut apart, none opens a file, and
// the last one is in its file as soon as it has arrived.
#include "responsepayloads.h"
#include "sentlines.h"
#include "windowfixture.h"

#include "candumpline.h"
#include "datalogwriter.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTest>

using e2e::WindowFixture;

namespace {

QByteArray framed(const std::string& payload)
{
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((quint32(payload.size()) >> shift) & 0xFF));
    return bytes + QByteArray::fromStdString(payload);
}

// Logger values whose packed encoding spells "length, then a short answer":
// 3,0,0,0,802,0 is the frame of "logger started", 2,0,0,0,122,0 that of
// "candump started", and so on for every short answer.
std::vector<int> valuesSpelling(const std::vector<int>& frame, int count)
{
    std::vector<int> values;
    while (int(values.size()) + int(frame.size()) <= count)
        values.insert(values.end(), frame.begin(), frame.end());
    values.resize(std::size_t(count), 0);
    return values;
}

struct LookAlike
{
    QByteArray bytes;        // the frame as sent
    QByteArray dataLine;     // its data log line, without LF, when it is a data answer
    QByteArray captureLine;  // its capture line, when it is a CAN frame
};

LookAlike dataAnswer(quint32 number, const std::vector<int>& values)
{
    const quint32 timestamp = 5000000 + number;
    QByteArray line = dataLogLine(number, timestamp, values);
    line.chop(1);
    return { framed(e2e::loggerDataPayload(number, timestamp, values)), line, {} };
}

LookAlike canFrame(int time, const QByteArray& data)
{
    const std::string bytes = data.toStdString();
    QByteArray line = candumpLine(1, time, 0x7e8, false, true, true, bytes.data(), bytes.size());
    line.chop(1);
    return { framed(e2e::candumpFramePayload(1, time, 0x7e8, false, true, true, bytes)), {}, line };
}

QList<LookAlike> lookAlikes(quint32 firstNumber)
{
    const std::vector<std::vector<int>> shortAnswers = {
        { 3, 0, 0, 0, 802, 0 }, // logger started
        { 3, 0, 0, 0, 810, 0 }, // logger stopped
        { 2, 0, 0, 0, 122, 0 }, // candump started
        { 3, 0, 0, 0, 130, 0 }, // candump stopped
    };
    QList<LookAlike> list;
    quint32 number = firstNumber;
    for (const auto& frame : shortAnswers) {
        list.append(dataAnswer(number++, valuesSpelling(frame, 128)));
        list.append(dataAnswer(number++, valuesSpelling(frame, 18))); // three of them, nothing else
    }
    std::vector<int> random(128);
    for (int& value : random)
        value = QRandomGenerator::global()->bounded(-1000, 1000);
    list.append(dataAnswer(number++, random));

    // CAN FD data holding three "candump started" frames, and three small
    // CAN frames of their own.
    const QByteArray started("\x02\x00\x00\x00\x7a\x00", 6);
    list.append(canFrame(int(number++), (started + started + started).leftJustified(64, '\0')));
    QByteArray small;
    for (int i = 0; i < 3; ++i)
        small += framed(e2e::candumpFramePayload(1, 0, 0x7e8, false, false, false, std::string("\x41", 1) + char(i)));
    list.append(canFrame(int(number++), small.left(64)));

    // A configuration block holding frames: no line of its own.
    QByteArray block;
    while (block.size() < 1000)
        block += started + framed(e2e::loggerStartedPayload());
    list.append({ framed(e2e::readConfigurationPayload(0, 200, block.toStdString())), {}, {} });
    return list;
}

QString newestFile(const QString& folder, const QString& pattern)
{
    const QFileInfoList files = QDir(folder).entryInfoList({ pattern }, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.first().filePath();
}

QList<QByteArray> lines(const QString& path)
{
    QList<QByteArray> all = e2e::readWholeFile(path).split('\n');
    all.removeLast();
    return all;
}

} // namespace

class FrameLookAlikesTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { e2e::resetUserState(); }
    void nothingIsCutApart_data();
    void nothingIsCutApart();
    void frameAboveTheLimitIsTold();
};

void FrameLookAlikesTest::nothingIsCutApart_data()
{
    QTest::addColumn<int>("pieceBytes");
    QTest::addColumn<int>("canFramesPerSecond");
    QTest::addColumn<bool>("noise");
    QTest::newRow("1-byte pieces") << 1 << 50 << false;
    QTest::newRow("7-byte pieces") << 7 << 200 << false;
    QTest::newRow("64-byte pieces") << 64 << 200 << false;
    QTest::newRow("64-byte pieces, two buses saturated") << 64 << 8000 << false;
    QTest::newRow("64-byte pieces, noise between") << 64 << 200 << true;
}

void FrameLookAlikesTest::nothingIsCutApart()
{
    QFETCH(int, pieceBytes);
    QFETCH(int, canFramesPerSecond);
    QFETCH(bool, noise);
    SimulatedDeviceOptions options;
    options.canFramesPerSecond = 0;
    options.sentResponsesKept = 500000;
    WindowFixture fixture(true, options);
    SimulatedDevice& device = *fixture.device();
    fixture.widget<QComboBox>(QStringLiteral("channelCount"))->setCurrentIndex(0);
    QVERIFY(fixture.connectDevice());
    const QString backups = QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerBackup"));
    QTRY_VERIFY_WITH_TIMEOUT(!e2e::filesIn(backups, QStringLiteral("*.zmu")).isEmpty(), 5000);
    device.setLinkPacing(pieceBytes, false, 0);

    const QString logs = QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerLogs"));
    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started"), 15000));
    fixture.widget<QPushButton>(QStringLiteral("startLogging"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started"), 15000));
    device.setCanFramesPerSecond(canFramesPerSecond);

    QList<LookAlike> sent;
    for (int round = 0; round < 3; ++round) {
        const QList<LookAlike> list = lookAlikes(quint32(1000000 + round * 100));
        for (const LookAlike& answer : list) {
            device.sendBytes(answer.bytes);
            sent.append(answer);
            QTest::qWait(15);
        }
        if (noise)
            device.sendGarbage(64);
        QTest::qWait(100);
    }
    fixture.widget<QPushButton>(QStringLiteral("stopLogging"))->click();
    device.setCanFramesPerSecond(0);

    // The last one sent, on its own: in the capture once it has arrived.
    const LookAlike last = canFrame(2000000, QByteArray("\x03\x00\x00\x00\xa2\x06\x00", 7).repeated(9));
    QTest::qWait(500);
    device.sendBytes(last.bytes);
    sent.append(last);
    const QString capture = newestFile(logs, QStringLiteral("*.candump"));
    QTRY_VERIFY_WITH_TIMEOUT(lines(capture).contains(last.captureLine), 40000);

    QCOMPARE(e2e::filesIn(logs, QStringLiteral("*.log")).size(), 1);
    QCOMPARE(e2e::filesIn(logs, QStringLiteral("*.candump")).size(), 1);
    const QList<QByteArray> dataLines = lines(newestFile(logs, QStringLiteral("*.log")));
    const QList<QByteArray> captureLines = lines(capture);
    for (const LookAlike& answer : sent) {
        if (!answer.dataLine.isEmpty())
            QVERIFY2(dataLines.count(answer.dataLine) == 1, answer.dataLine.left(60).constData());
        if (!answer.captureLine.isEmpty())
            QVERIFY2(captureLines.count(answer.captureLine) == 1, answer.captureLine.constData());
    }
    // Nothing invented: every capture line is a frame someone sent.
    const QList<QByteArray> deviceFrames = e2e::sentCaptureLines(device);
    for (const QByteArray& line : captureLines) {
        const bool ours = std::any_of(sent.begin(), sent.end(), [&](const LookAlike& a) { return a.captureLine == line; });
        QVERIFY2(ours || deviceFrames.contains(line), line.constData());
    }
    if (!noise) {
        // And none of the device's own answers lost on the way.
        const QList<QByteArray> deviceLines = e2e::sentDataLines(device);
        for (const QByteArray& line : deviceLines.mid(0, deviceLines.size() - 5))
            QVERIFY2(dataLines.contains(line), line.left(60).constData());
    }
}

void FrameLookAlikesTest::frameAboveTheLimitIsTold()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    const QString backups = QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerBackup"));
    QTRY_VERIFY_WITH_TIMEOUT(!e2e::filesIn(backups, QStringLiteral("*.zmu")).isEmpty(), 5000);
    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started"), 15000));

    const std::string block(70235, 'c');
    const QByteArray tooLong = framed(e2e::readConfigurationPayload(0, 0, block));
    QCOMPARE(tooLong.size() - 4, 70244);
    fixture.device()->sendBytes(tooLong);
    QVERIFY(fixture.waitForStatus(QStringLiteral("A frame of 70244 bytes from the device was dropped: longer than the "
                                                 "65536 bytes a frame may hold"), 5000));
    // And the link goes on.
    const LookAlike after = canFrame(77, QByteArray("\x01\x02", 2));
    fixture.device()->sendBytes(after.bytes);
    const QString logs = QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerLogs"));
    QTRY_VERIFY(lines(newestFile(logs, QStringLiteral("*.candump"))).contains(after.captureLine));
}

QTEST_MAIN(FrameLookAlikesTest)
#include "tst_framelookalikes.moc"
