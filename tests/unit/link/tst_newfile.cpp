/*
 * Exercises openNewFile against a temporary folder created anew for each case, so nothing carries
 * over between them. The data-driven case first lays out the names already present, then asks for
 * run.log and compares both the chosen name and the old contents. Two further cases cover a folder
 * that does not exist and a QFile passed in while it is still open. Files are prepared and read
 * back through the two helpers, which open the paths themselves and do not go through the code
 * under test.
 */
#include "newfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns a marker when the file cannot be opened, so a comparison can tell an absent file from an
// empty one.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed QVERIFY returns from this helper and not from its caller; the test is still marked as
// failed. The local QFile flushes and closes when it goes out of scope.
void createFile(const QDir& dir, const QString& name, const QByteArray& content)
{
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class NewFileTest : public QObject
{
    Q_OBJECT

private slots:
    void takesTheNameWhenFree();
    void neverTouchesAnExistingFile_data();
    void neverTouchesAnExistingFile();
    void failsInAMissingFolder();
    void reopeningAClosesTheOldFileFirst();
};

void NewFileTest::takesTheNameWhenFree()
{
    QTemporaryDir temp;
    const QDir dir(temp.path());
    QFile file;
    QVERIFY(openNewFile(file, dir, QStringLiteral("2026.12.18-120000"), QStringLiteral("log")));
    QCOMPARE(file.fileName(), dir.filePath(QStringLiteral("2026.12.18-120000.log")));
    QVERIFY(file.isWritable());
}

void NewFileTest::neverTouchesAnExistingFile_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name taken") << QStringList{"run.log"} << "run-2.log";
    QTest::newRow("two taken") << QStringList{"run.log", "run-2.log"} << "run-3.log";
    // The lowest free number wins, not the highest one plus one: with run.log and run-3.log
    // present the result is run-2.log.
    QTest::newRow("gap is used") << QStringList{"run.log", "run-3.log"} << "run-2.log";
    QTest::newRow("other extension does not count") << QStringList{"run.zmu"} << "run.log";
    QTest::newRow("a folder of that name") << QStringList{"run.log/"} << "run-2.log";
}

void NewFileTest::neverTouchesAnExistingFile()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QTemporaryDir temp;
    const QDir dir(temp.path());
    for (const QString& name : existing) {
        // A trailing slash in the data row stands for a folder, which is created under the name
        // without it.
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(dir.mkdir(name.chopped(1)));
        else
            createFile(dir, name, name.toUtf8());
    }

    QFile file;
    QVERIFY(openNewFile(file, dir, QStringLiteral("run"), QStringLiteral("log")));
    QCOMPARE(QFileInfo(file.fileName()).fileName(), expected);
    file.write("new");
    // QFile buffers writes, so the file is closed before its content is read through a second
    // QFile.
    file.close();

    for (const QString& name : existing) {
        if (!name.endsWith(QLatin1Char('/')))
            QCOMPARE(contentOf(dir.filePath(name)), name.toUtf8());
    }
    QCOMPARE(contentOf(dir.filePath(expected)), QByteArray("new"));
}

void NewFileTest::failsInAMissingFolder()
{
    QTemporaryDir temp;
    const QDir missing(QDir(temp.path()).filePath(QStringLiteral("missing")));
    QFile file;
    QVERIFY(!openNewFile(file, missing, QStringLiteral("run"), QStringLiteral("log")));
    QVERIFY(!file.isOpen());
    QVERIFY(!missing.exists());
}

void NewFileTest::reopeningAClosesTheOldFileFirst()
{
    QTemporaryDir temp;
    const QDir dir(temp.path());
    QFile file;
    QVERIFY(openNewFile(file, dir, QStringLiteral("run"), QStringLiteral("log")));
    file.write("first");
    // The same QFile is passed again while still open on run.log, with "first" possibly still in
    // its buffer. Reading run.log afterwards shows that those bytes went to the old file and not
    // to run-2.log.
    QVERIFY(openNewFile(file, dir, QStringLiteral("run"), QStringLiteral("log")));
    QCOMPARE(QFileInfo(file.fileName()).fileName(), QStringLiteral("run-2.log"));
    QCOMPARE(contentOf(dir.filePath(QStringLiteral("run.log"))), QByteArray("first"));
}

QTEST_APPLESS_MAIN(NewFileTest)
#include "tst_newfile.moc"
