/*
 * Runs datalogger-cli as a child process and checks what a caller sees of it: the exit code, the
 * CSV on standard output and the messages on standard error. Input files are written to temporary
 * directories or taken from the fixture directory, and the expected CSV is spelled out byte for
 * byte. Simple calls go through cli(); tests that limit the address space or pass a raw file name
 * start a QProcess themselves, through /bin/sh where needed. The cases expect 0 for success, 1 for
 * a file that cannot be read or only in part, and 2 for a wrong command line.
 */
#include "device.pb.h"

#include <QDir>
#include "../clirun.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

using clirun::Run;
using clirun::cli;

QString fixture(const QString& name)
{
    // The directory macro has to expand to a string literal, since it is joined to the next
    // literal at compile time.
    return QStringLiteral(DATALOGGER_TEST_DATA_DIR "/logfiles/") + name;
}

} // namespace

// QtTest runs the private slots in the order declared here. A slot named x_data fills a table
// first, and x then runs once for each row of it.
class TestDataLoggerCli : public QObject
{
    Q_OBJECT

private slots:
    void printsFrames();
    void printsSamples();
    void printsBlackboxSamplesAndFrames();
    void decodesSignals();
    void failsOnUnreadableFiles_data();
    void failsOnUnreadableFiles();
    void recordingReadInPartExitsOne_data();
    void recordingReadInPartExitsOne();
    void smallAddressSpace_data();
    void smallAddressSpace();
    void opensNamesThatAreNotUtf8();
};

void TestDataLoggerCli::printsFrames()
{
    QTemporaryDir dir;
    // The trace is copied to an empty directory, so that the file listing at the end shows
    // whatever the program might have left there.
    QFile::copy(fixture("canutils.asc"), dir.filePath("t.asc"));
    const Run run = cli({"frames", dir.filePath("t.asc")}, dir.path());
    QCOMPARE(run.exitCode, 0);
    // Classic frames leave the fd column empty, and a frame of length 0 leaves the data column
    // empty too, but the commas stay, so the rows keep six columns.
    QCOMPARE(run.out, QByteArray("timestamp,bus,id,length,data,fd\n"
                                 "0.000000,1,123,4,deadbeef,\n0.100000,2,12345678,2,0102,\n0.300000,1,7df,0,,\n"
                                 "0.400000,1,123,12,112233445566778899aabbcc,fd brs\n0.600000,2,12345678,2,aabb,fd\n"
                                 "0.700000,2,5,1,11,\n"));
    QVERIFY(run.err.contains("Read candump file. 6 canbus frames\n"));
    QVERIFY(run.err.contains("2 remote frames skipped"));
    // No converted file next to it, nor in the working directory.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"t.asc"});
}

void TestDataLoggerCli::printsSamples()
{
    QTemporaryDir dir;
    QFile log(dir.filePath("run.log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // The stamps are 32-bit milliseconds that wrap. From 4294967000 to 704 it is 296 ms up to 2^32
    // plus 704, so the second sample lands at 1.000. The tag's -296 is 4294967000 read as signed,
    // hence 0.000. The label x has no value in either sample and gets no column, and "a,b" is
    // quoted for its comma.
    log.write("#;timestamp;rpm;a,b;x;\n1;4294967000;10;-1;\n$;-296;shift\n2;704;11;-2;\n");
    log.close();
    const Run run = cli({"samples", log.fileName()});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("timestamp,rpm,\"a,b\"\n0.000,10,-1\n1.000,11,-2\n"));
    QVERIFY(run.err.contains("tag,0.000,shift"));

    // A restarted device: stamps before the first one land before zero.
    QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The origin is the first sample's stamp, so stamp 100 gives 100 - 3000000 = -2999900 ms,
    // printed as -2999.900.
    log.write("#;timestamp;rpm;\n1;3000000;10;\n$;100;restart\n2;100;11;\n");
    log.close();
    const Run restarted = cli({"samples", log.fileName()});
    QCOMPARE(restarted.out, QByteArray("timestamp,rpm\n0.000,10\n-2999.900,11\n"));
    QVERIFY(restarted.err.contains("tag,-2999.900,restart"));
}

void TestDataLoggerCli::printsBlackboxSamplesAndFrames()
{
    // The recording holds its entries as serialized messages inside byte fields, so each line is
    // serialized once by itself and once more as part of the whole. Only the first line has an out
    // value: the Out0 column must still appear, with an empty cell in the second row.
    device::BlackboxFileL recording;
    for (int i = 0; i < 2; ++i) {
        device::BlackboxFileLine line;
        line.set_time_ms(1500 + i);
        line.add_in_values(i);
        line.add_in_values(-i);
        if (i == 0)
            line.add_out_values(9);
        recording.add_log_lines(line.SerializeAsString());
    }
    device::BlackboxCandumpFileLine can;
    can.set_time_ms(12345);
    can.set_bus(3);
    can.set_can_id(0x18fef100);
    can.set_payload("\x01\x02");
    recording.add_can_lines(can.SerializeAsString());
    // The message is used again with only the bus changed. This is the largest 32-bit unsigned
    // value, which would print as -1 if it passed through a signed int.
    can.set_bus(4294967295u);
    recording.add_can_lines(can.SerializeAsString());
    QTemporaryDir dir;
    QFile file(dir.filePath("box.qbb"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(recording.SerializeAsString()));
    file.close();

    const Run samples = cli({"samples", file.fileName()});
    QCOMPARE(samples.exitCode, 0);
    QVERIFY2(!samples.err.contains("memory"), samples.err.constData());
    // Recording times are not moved to start at zero as in the text log: 1500 ms prints as 1.500.
    QCOMPARE(samples.out, QByteArray("timestamp,In0,In1,Out0\n1.500,0,0,9\n1.501,1,-1,\n"));
    const Run frames = cli({"frames", file.fileName()});
    QCOMPARE(frames.exitCode, 0);
    QCOMPARE(frames.out, QByteArray("timestamp,bus,id,length,data,fd\n12.345000,3,18fef100,2,0102,\n"
                                    "12.345000,4294967295,18fef100,2,0102,\n"));
    QVERIFY(frames.err.contains("Read log file. 2 log points (2 IN/1 OUT), 2 canbus frames, 1"));
}

void TestDataLoggerCli::decodesSignals()
{
    QTemporaryDir dir;
    QFile signalFile(dir.filePath("signals.csv"));
    QVERIFY(signalFile.open(QIODevice::WriteOnly));
    // Bytes 0..1 of frame 0x123, little-endian, times 0.5, plus 1; a hidden row.
    signalFile.write("0x123;0;16;0.5;1;1;0;0;0x0;-1;speed\r\n0x7df;0;8;1;0;0;0;0;0x0;-1;hidden\r\n");
    signalFile.close();
    const Run run = cli({"decode", fixture("canutils.candump"), signalFile.fileName()});
    QCOMPARE(run.exitCode, 0);
    // The first raw value is 0xadde = 44510, and 44510 * 0.5 + 1 = 22256. The second is 0x2211 =
    // 8721, which gives 4361.5. The hidden signal must yield no row.
    QCOMPARE(run.out, QByteArray("signal,timestamp,value\nspeed,0.000000,22256\nspeed,0.400000,4361.5\n"));
}

void TestDataLoggerCli::failsOnUnreadableFiles_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("missing file") << QStringList{"frames", "/nonexistent/x.candump"} << 1;
    // The trace itself is readable but is no source of samples, so this counts as a failed read
    // (1), not as a wrong command line (2).
    QTest::newRow("samples of a trace") << QStringList{"samples", fixture("canutils.candump")} << 1;
    QTest::newRow("no command") << QStringList{} << 2;
    QTest::newRow("unknown command") << QStringList{"convert", "x"} << 2;
}

void TestDataLoggerCli::failsOnUnreadableFiles()
{
    QFETCH(QStringList, arguments);
    const Run run = cli(arguments);
    QFETCH(int, exitCode);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(run.out.isEmpty());
    // Exactly one line of message is allowed, so a failure that also printed a usage text would
    // not pass.
    QCOMPARE(run.err.count('\n'), 1);

    const Run help = cli({"--help"});
    QCOMPARE(help.exitCode, 0);
    for (const char* word : {"frames FILE", "samples FILE", "decode FILE SIGNALS"})
        QVERIFY(help.out.contains(word));
}

void TestDataLoggerCli::recordingReadInPartExitsOne_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("addressSpaceMiB"); // 0: no limit
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("frames of a cut recording") << "frames" << 0 << QByteArray("damaged");
    QTest::newRow("samples of a cut recording") << "samples" << 0 << QByteArray("damaged");
    QTest::newRow("frames, entries beyond the memory") << "frames" << 512 << QByteArray("memory");
}

// Puts one whole sample entry in front of the bad part, so the program has read something before
// it fails. It must still exit 1 and say why, so that a caller does not take a partial result for
// the whole recording.
void TestDataLoggerCli::recordingReadInPartExitsOne()
{
    QFETCH(QString, command);
    QFETCH(int, addressSpaceMiB);
    QFETCH(QByteArray, message);
#if defined(__SANITIZE_ADDRESS__)
    if (addressSpaceMiB > 0)
        QSKIP("the address sanitizer needs more address space than the limit");
#endif
    QByteArray bytes;
    device::BlackboxFileLine line;
    line.set_time_ms(1);
    line.add_in_values(5);
    device::BlackboxFileL recording;
    recording.add_log_lines(line.SerializeAsString());
    bytes = QByteArray::fromStdString(recording.SerializeAsString());
    // Serialized protobuf messages can be joined end to end, so the raw bytes count as further
    // entries of the same recording. The explicit size 2 is needed because the pair ends in a zero
    // byte, where the constructor without a size would stop. The cut entry announces five bytes
    // and brings one.
    if (addressSpaceMiB > 0)
        bytes += QByteArray("\x12\x00", 2).repeated(8 << 20); // 8 Mi empty CAN entries in 16 MiB
    else
        bytes += QByteArray("\x12\x05\x01"); // an entry cut short
    QTemporaryDir dir;
    QFile file(dir.filePath("box.qbb"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    QStringList arguments{command, file.fileName()};
    QString program = QStringLiteral(DATALOGGER_CLI);
    if (addressSpaceMiB > 0) {
        // ulimit -v counts in KiB, so 512 MiB becomes 524288. After -c and the script, sh takes
        // the next argument as $0 and the rest as $@, which passes the file name without quoting
        // trouble. exec replaces the shell, so the exit status seen below is the program's own.
        arguments = QStringList{"-c", QStringLiteral("ulimit -v %1 && exec \"$0\" \"$@\"").arg(addressSpaceMiB << 10),
                                program} + arguments;
        program = "/bin/sh";
    }
    QProcess process;
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(60000));
    // A crash is ruled out first, because exitCode() means nothing unless the process ended
    // normally.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains(message), err.constData());
    QCOMPARE(process.exitCode(), 1);
}

void TestDataLoggerCli::smallAddressSpace_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("limitMiB");
    QTest::addColumn<QByteArray>("message"); // when it exits 0
    // More frames than half the address space holds: streamed, never held.
    QTest::newRow("frames beyond the memory") << QByteArray("(0.000001) can0 1#\n").repeated(1500000) << 160
                                              << QByteArray("1500000 canbus frames");
    // A long line: skipped, or, where the memory left cannot hold it, a
    // message and exit 1, never an abort.
    const QByteArray longLine = "(0.1) can0 1#" + QByteArray(96 << 20, 'a') + "\n";
    QTest::newRow("long line") << longLine << 160 << QByteArray("1 unreadable lines skipped");
    QTest::newRow("long line, little memory") << longLine << 60 << QByteArray("1 unreadable lines skipped");
}

void TestDataLoggerCli::smallAddressSpace()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs more address space than the limit");
#endif
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    QFile file(dir.filePath("big.candump"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    text.clear();
    QProcess process;
    QFETCH(int, limitMiB);
    // Standard output goes to /dev/null, otherwise up to 1500000 CSV rows would pile up in this
    // process's QProcess buffer.
    process.start("/bin/sh", {"-c", QStringLiteral("ulimit -v %1 && exec \"$0\" \"$@\" >/dev/null").arg(limitMiB << 10),
                              QStringLiteral(DATALOGGER_CLI), "frames", file.fileName()});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QByteArray err = process.readAllStandardError();
    QFETCH(QByteArray, message);
    // Both endings are allowed, as the memory left depends on the system: exit 1 must come with
    // the memory message, exit 0 with the row's own message.
    if (process.exitCode() == 1)
        message = "datalogger-cli: not enough memory";
    else
        QCOMPARE(process.exitCode(), 0);
    QVERIFY2(err.contains(message), err.constData());
}

void TestDataLoggerCli::opensNamesThatAreNotUtf8()
{
    // Latin-1 "café.candump": the bytes the system gives, not valid UTF-8.
    QTemporaryDir dir;
    const QByteArray name("caf\xe9.candump");
    // The path is put together as bytes and opened with fopen, because a QString may not carry the
    // lone 0xe9 byte through unchanged.
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
    FILE* raw = std::fopen(path.constData(), "wb");
    QVERIFY(raw);
    std::fputs("(1.0) can0 7df#0102\n", raw);
    std::fclose(raw);
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // QProcess takes its arguments as QString, so the byte cannot be passed directly. The shell's
    // printf makes it instead from octal 351, which is 0xe9, and the relative name works because
    // of the working directory set above.
    process.start("/bin/sh", {"-c", "exec \"$0\" frames \"$(printf 'caf\\351.candump')\"", QStringLiteral(DATALOGGER_CLI)});
    QVERIFY(process.waitForFinished(20000));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(process.exitCode() == 0, err.constData());
    QCOMPARE(process.readAllStandardOutput(), QByteArray("timestamp,bus,id,length,data,fd\n0.000000,0,7df,2,0102,\n"));
}

QTEST_GUILESS_MAIN(TestDataLoggerCli)
#include "tst_datalogger_cli.moc"
