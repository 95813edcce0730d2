/*
 * Checks how a log file's format is chosen from its ending and, where an ending is shared, from
 * its first lines. The rows run from ordinary files to data logs built to be mistaken for candump
 * traces. Other tests make sure that this look at the content leaves the device unread, that the
 * format table and the dialog filter built for it are consistent, and that file names which are
 * not valid UTF-8 survive listing and opening.
 */
#include "datalogwriter.h"
#include "filenamecodec.h"
#include "logformat.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

// A data log as a run writes it, with labels and tags chosen to look like candump lines.
QByteArray dataLogLookingLikeCandump()
{
    QStringList labels;
    // Each label is a complete candump line by itself: k = 10 gives "(1.000000) can0 00a#0102".
    // With 128 of them the header is also very long, and it must still be recognised as a data
    // log.
    for (int k = 0; k < 128; ++k)
        labels << QStringLiteral("(1.000000) can0 %1#0102").arg(k, 3, 16, QLatin1Char('0'));
    QByteArray log = dataLogHeader(labels);
    log += dataLogTagLine(1000, QStringLiteral("(1.000000) can0 123#0102"));
    log += dataLogLine(1, 1000, {1, 2, 3});
    return log;
}

} // namespace

class TestLogFormat : public QObject
{
    Q_OBJECT

private slots:
    void choosesByEndingAndContent_data();
    void choosesByEndingAndContent();
    void sniffingConsumesNothing();
    void everyRowIsComplete();
    void dialogFilterListsEveryEnding();
    void namesThatAreNotUtf8RoundTrip();
};

// bySniffing is expected to be true only where the content led away from the ending's default,
// which is a data log for .log and a tab trace for .trc. Blank lines and gap markers before the
// first candump line are passed over, but a data log line there settles the matter, whatever
// follows.
void TestLogFormat::choosesByEndingAndContent_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("bySniffing");
    const QByteArray candump("(1700000000.123456) can0 123#DEADBEEF\n(1700000000.2) can1 12345678##3aa\n"
                             "(1700000000.3) can0 7df#R\n");
    QTest::newRow("candump -l in a .log") << "x.log" << candump << "Candump trace" << true;
    QTest::newRow("python-can's .log after a blank line") << "x.log" << "\n" + candump << "Candump trace" << true;
    QTest::newRow("data log") << "x.log" << QByteArray("#;timestamp;rpm;\n1;100;5;\n") << "Data log" << false;
    QTest::newRow("data log built to look like candump") << "x.log" << dataLogLookingLikeCandump() << "Data log"
                                                         << false;
    QTest::newRow("data log starting with a tag")
        << "x.log" << dataLogTagLine(5, QStringLiteral("(1.0) can0 1#01")) + dataLogLine(1, 5, {1}) << "Data log"
        << false;
    QTest::newRow("capture starting with a gap marker")
        << "x.log" << "# gap: 2 frames not written over 10 ms\n" + candump << "Candump trace" << true;
    QTest::newRow("data log header alone") << "x.log" << QByteArray("#;timestamp;rpm;\n") << "Data log" << false;
    QTest::newRow("empty .log") << "x.log" << QByteArray() << "Data log" << false;
    QTest::newRow("candump lines after a data log line") << "x.log" << "1;100;5;\n" + candump << "Data log" << false;
    // The payload is cut off after "#", as at the end of an interrupted capture, and the line
    // still counts as candump.
    QTest::newRow("a cut candump line") << "x.log" << QByteArray("(1.0) can0 123#") << "Candump trace" << true;
    QTest::newRow(".candump whatever it holds") << "x.candump" << QByteArray("#;timestamp;\n") << "Candump trace"
                                                << false;
    QTest::newRow("PCAN-View .trc") << "x.trc" << QByteArray(";$FILEVERSION=1.1\n     1)      1059.9  Rx  0300  1  00\n")
                                    << "PCAN-View trace" << true;
    QTest::newRow("tab .trc") << "x.trc" << QByteArray("1,5\tRx\t1\t123\t2\t0102\n") << "Tab trace" << false;
    QTest::newRow("upper-case ending is a data log") << "x.TXT" << QByteArray("12:00:00.000 -> X:ID=1:L=0\n")
                                                     << "Data log" << false;
    // Without a known ending the content is not consulted: these are valid candump lines, yet the
    // result is the data log default.
    QTest::newRow("no ending") << "x" << candump << "Data log" << false;
    QTest::newRow("blackbox") << "x.qbb" << QByteArray() << "Blackbox recording" << false;
}

void TestLogFormat::choosesByEndingAndContent()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    const ChosenFormat chosen = chooseLogFormat(path, &buffer);
    QFETCH(QString, format);
    QCOMPARE(QString::fromLatin1(chosen.row->name), format);
    QFETCH(bool, bySniffing);
    QCOMPARE(chosen.bySniffing, bySniffing);
}

void TestLogFormat::sniffingConsumesNothing()
{
    QByteArray content("(1.0) can0 123#0102\n(2.0) can0 124#03\n");
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    const ChosenFormat chosen = chooseLogFormat(QStringLiteral("x.log"), &buffer);
    QCOMPARE(chosen.row->content, LogContent::CanFrames);
    // Reads from the same buffer without seeking back. If choosing the format had consumed
    // anything, the first frame would be missing and the count would not be 2.
    const ReadResult result = chosen.row->read(buffer, ReadOptions{});
    QCOMPARE(result.frames.size(), std::size_t(2));
    QCOMPARE(result.report.summary, QStringLiteral("Read candump file. 2 canbus frames"));
}

void TestLogFormat::everyRowIsComplete()
{
    for (const LogFormatRow& row : logFormats()) {
        QVERIFY2(row.name && *row.name && row.endings && *row.endings, row.name);
        // A read function must be present exactly for the formats that hold CAN frames. Callers
        // can then go by the content type before calling it, as the test above does.
        QVERIFY2((row.content == LogContent::CanFrames) == (row.read != nullptr), row.name);
    }
}

void TestLogFormat::dialogFilterListsEveryEnding()
{
    const QString filter = logFileDialogFilter();
    // Each ending appears once in this combined entry, although .log belongs to more than one
    // format. The order is part of the check, so a new format in the table means changing this
    // text as well.
    QVERIFY2(filter.startsWith("All Log Files (*.txt *.candump *.log *.trc *.csv *.asc *.trace *.blf *.mf4 *.qbb);;"),
             qPrintable(filter));
    QVERIFY(filter.contains(";;Candump trace (*.candump *.log);;"));
    QVERIFY(filter.endsWith(";;Any File (*)"));
}

void TestLogFormat::namesThatAreNotUtf8RoundTrip()
{
    // Must come before any file name is converted, because the names below depend on the
    // conversion it installs.
    installLosslessFileNames();
    QTemporaryDir dir;
    // 0xe9 followed by a space is not valid UTF-8, and 0xff and 0xfe never occur in it. Each hex
    // escape is ended by a character that is no hex digit; a letter from a to f placed right after
    // one would become part of it.
    const QByteArray name("caf\xe9 \xff\xfe.candump");
    const QByteArray utf8Name("Öl.candump");
    for (const QByteArray& raw : {name, utf8Name}) {
        // The file is created through the C library so that the raw bytes reach the disk as they
        // are. Only the directory part goes through Qt's encoding.
        std::FILE* file = std::fopen((QFile::encodeName(dir.path()) + '/' + raw).constData(), "wb");
        QVERIFY(file);
        std::fputs("(1.0) can0 1#01\n", file);
        std::fclose(file);
    }
    // As the file dialog lists them: every listed name opens and encodes back to its bytes.
    const QStringList listed = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(listed.size(), 2);
    QVERIFY(listed.contains(QStringLiteral("Öl.candump")));
    QList<QByteArray> encoded;
    for (const QString& entry : listed) {
        QFile file(QDir(dir.path()).filePath(entry));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(entry));
        QCOMPARE(file.readAll(), QByteArray("(1.0) can0 1#01\n"));
        encoded << QFile::encodeName(entry);
    }
    QVERIFY(encoded.contains(name));
    // Text decoded in pieces keeps characters split between them.
    QTextDecoder decoder(QTextCodec::codecForLocale());
    const QByteArray text("Öl ° €");
    QString joined;
    // Feeds one byte at a time, so the two bytes of "Ö" and the three of "€" arrive in separate
    // calls. The decoder has to hold the unfinished character until its last byte comes.
    for (char c : text)
        joined += decoder.toUnicode(&c, 1);
    QCOMPARE(joined, QString::fromUtf8(text));
}

QTEST_GUILESS_MAIN(TestLogFormat)
#include "tst_logformat.moc"
