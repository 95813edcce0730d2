// A recording's held lines meet a file that stops taking bytes part way
// through a write (the file size limit stands in for a full disk): what is on
// disk ends in a whole line, and one marker counts every line lost when
// writing works again.
#include "recordingfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>

namespace {

// Ten bytes each.
QByteArray line(int number)
{
    return QByteArray("sample ") + QByteArray::number(number).rightJustified(2, '0') + '\n';
}

QByteArray lines(int first, int last)
{
    QByteArray text;
    for (int number = first; number <= last; ++number)
        text += line(number);
    return text;
}

void holdLines(RecordingFile& file, int first, int last)
{
    for (int number = first; number <= last; ++number)
        QVERIFY(!file.hold(line(number)));
}

// Writes past `bytes` into any file fail from here on (EFBIG, not a signal).
void limitFileSize(rlim_t bytes)
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limit) == 0);
}

void liftFileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
}

QByteArray contentOf(const QFile& recording)
{
    QFile file(recording.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// "# gap: <lost> lines not written over <n> ms\n" at the start of `text`;
// what follows it.
QByteArray afterMarker(const QByteArray& text, int lost)
{
    const QRegularExpression marker(QStringLiteral("^# gap: %1 lines not written over \\d+ ms\n").arg(lost));
    const QRegularExpressionMatch match = marker.match(QString::fromLatin1(text));
    return match.hasMatch() ? text.mid(match.capturedLength()) : QByteArray("<no marker for ") + QByteArray::number(lost) + '>';
}

} // namespace

class RecordingFileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { std::signal(SIGXFSZ, SIG_IGN); }
    void cleanup() { liftFileSizeLimit(); }
    void shortWriteKeepsWholeLinesOnly_data();
    void shortWriteKeepsWholeLinesOnly();
    void markerStaysOnlyWithALineBehindIt();
};

void RecordingFileTest::shortWriteKeepsWholeLinesOnly_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("keptLines");
    // Lines 1-2 are on disk (20 bytes); lines 3-6 are held and written at once.
    QTest::newRow("nothing fits") << 20 << 2;
    QTest::newRow("inside the first held line") << 25 << 2;
    QTest::newRow("inside the third held line") << 45 << 4;
    QTest::newRow("at a line end") << 40 << 4;
    QTest::newRow("one byte short of all") << 59 << 5;
}

void RecordingFileTest::shortWriteKeepsWholeLinesOnly()
{
    QFETCH(int, limit);
    QFETCH(int, keptLines);
    QTemporaryDir folder;
    RecordingFile recording("lines");
    QVERIFY(recording.open(QDir(folder.path()), QStringLiteral("run"), QStringLiteral("log")));
    holdLines(recording, 1, 2);
    QCOMPARE(recording.writeHeld(), RecordingFile::Written::Lines);

    limitFileSize(rlim_t(limit));
    holdLines(recording, 3, 6);
    QCOMPARE(recording.writeHeld(), RecordingFile::Written::Failed);
    QCOMPARE(contentOf(recording.file()), lines(1, keptLines));
    QVERIFY2(recording.failureCause().contains(QStringLiteral("large")), qPrintable(recording.failureCause()));

    liftFileSizeLimit();
    holdLines(recording, 7, 7);
    QCOMPARE(recording.writeHeld(), RecordingFile::Written::Resumed);
    const QByteArray text = contentOf(recording.file());
    QCOMPARE(text.left(10 * keptLines), lines(1, keptLines));
    QCOMPARE(afterMarker(text.mid(10 * keptLines), 6 - keptLines), line(7));
}

// The marker fits where its first line does not: it must not stand alone, or
// the next write that gets through marks the same gap a second time.
void RecordingFileTest::markerStaysOnlyWithALineBehindIt()
{
    QTemporaryDir folder;
    RecordingFile recording("lines");
    QVERIFY(recording.open(QDir(folder.path()), QStringLiteral("run"), QStringLiteral("log")));
    limitFileSize(20);
    holdLines(recording, 1, 3);
    QCOMPARE(recording.writeHeld(), RecordingFile::Written::Failed);

    limitFileSize(20 + 45);
    holdLines(recording, 4, 5);
    QCOMPARE(recording.writeHeld(), RecordingFile::Written::Failed);
    QCOMPARE(contentOf(recording.file()), lines(1, 2));

    liftFileSizeLimit();
    holdLines(recording, 6, 6);
    QCOMPARE(recording.writeHeld(), RecordingFile::Written::Resumed);
    const QByteArray text = contentOf(recording.file());
    QCOMPARE(text.left(20), lines(1, 2));
    QCOMPARE(afterMarker(text.mid(20), 3), line(6));
}

QTEST_GUILESS_MAIN(RecordingFileTest)
#include "tst_recordingfile.moc"
