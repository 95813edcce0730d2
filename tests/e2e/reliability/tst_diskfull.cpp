// The recordings' disk fills up during a run and a capture, and frees up
// again: both files hold whole lines only, the gap is marked in each, the
// note names the cause and both files while it lasts and goes when writing
// works again. The disk is a 1 MB tmpfs in a mount namespace of the test's own.
#include "windowfixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>

using e2e::WindowFixture;

namespace {

bool g_ownMounts = false;

bool writeProcFile(const char* path, const QByteArray& text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Before any thread exists: a user namespace is only granted to a process
// with one thread.
void enterMountNamespace()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return;
        writeProcFile("/proc/self/setgroups", "deny");
        if (!writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return;
    } else if (unshare(CLONE_NEWNS) != 0) {
        return;
    }
    // Nothing mounted here reaches the rest of the system.
    g_ownMounts = mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Fills the file system of `folder` until it refuses more.
void fill(const QString& path)
{
    QFile filler(path);
    filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {}
    while (filler.write(block.constData(), 1) == 1) {}
}

QString visibleNote(WindowFixture& fixture)
{
    for (QLabel* label : fixture.window().statusBar()->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().contains(QStringLiteral("Not recording")))
            return label->text();
    }
    return QString();
}

} // namespace

class DiskFullTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { e2e::resetUserState(); }
    void gapsAreMarkedAndTold();
};

void DiskFullTest::gapsAreMarkedAndTold()
{
    if (!g_ownMounts)
        QSKIP("no mount namespace of our own");
    const QString root = e2e::vornaqtelPath();
    QVERIFY(QDir().mkpath(root));
    QVERIFY(mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs", 0, "size=1m") == 0);

    SimulatedDeviceOptions options;
    options.canFramesPerSecond = 300;
    WindowFixture fixture(true, options);
    auto* rate = fixture.widget<QSpinBox>(QStringLiteral("refreshRate"));
    rate->setFocus();
    rate->selectAll();
    QTest::keyClicks(rate, QStringLiteral("5"));
    QTest::keyClick(rate, Qt::Key_Enter);
    QVERIFY(fixture.connectDevice());
    fixture.widget<QPushButton>(QStringLiteral("candump"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Candump started"), 15000));
    fixture.widget<QPushButton>(QStringLiteral("startLogging"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started"), 15000));
    const QString logs = QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerLogs"));
    QTRY_COMPARE(e2e::filesIn(logs, QStringLiteral("*.log")).size(), 1);
    QTRY_COMPARE(e2e::filesIn(logs, QStringLiteral("*.candump")).size(), 1);
    const QString dataLog = QDir(logs).filePath(e2e::filesIn(logs, QStringLiteral("*.log")).first());
    const QString capture = QDir(logs).filePath(e2e::filesIn(logs, QStringLiteral("*.candump")).first());
    QTRY_VERIFY(e2e::readLines(dataLog).size() > 20 && e2e::readLines(capture).size() > 20);

    const QString filler = QDir(root).filePath(QStringLiteral("filler"));
    fill(filler);
    // Told, with the cause and both files.
    QTRY_VERIFY_WITH_TIMEOUT(visibleNote(fixture).contains(QDir::toNativeSeparators(dataLog))
                                 && visibleNote(fixture).contains(QDir::toNativeSeparators(capture)), 5000);
    QVERIFY2(visibleNote(fixture).contains(QStringLiteral("no space left on device")), qPrintable(visibleNote(fixture)));
    QTest::qWait(300);
    // While the disk is full, both files end in a whole line.
    QVERIFY(e2e::readWholeFile(dataLog).endsWith('\n'));
    QVERIFY(e2e::readWholeFile(capture).endsWith('\n'));

    QVERIFY(QFile::remove(filler));
    QTRY_VERIFY_WITH_TIMEOUT(visibleNote(fixture).isEmpty(), 5000);
    QTest::qWait(200);
    fixture.widget<QPushButton>(QStringLiteral("stopLogging"))->click();
    QTest::qWait(200);

    for (const QString& path : { dataLog, capture }) {
        const QByteArray bytes = e2e::readWholeFile(path);
        QVERIFY(bytes.endsWith('\n'));
        const QList<QByteArray> lines = e2e::readLines(path);
        const int marker = int(std::find_if(lines.begin(), lines.end(),
                                            [](const QByteArray& l) { return l.startsWith("# gap: "); })
                               - lines.begin());
        QVERIFY2(marker < lines.size(), qPrintable(path));
        QVERIFY(lines.at(marker).contains(" not written over "));
        // Whole lines on both sides of it: every other line has the shape of its file.
        const int separators = int(lines.value(1).count(';'));
        QVERIFY(path != dataLog || separators > 2);
        for (int i = 1; i < lines.size(); ++i) {
            if (i == marker)
                continue;
            const QByteArray& line = lines.at(i);
            if (path == dataLog)
                QVERIFY2(line.startsWith("$;") || line.count(';') == separators, line.left(80).constData());
            else
                QVERIFY2(line.startsWith('(') && line.contains('#'), line.constData());
        }
    }
}

int main(int argc, char** argv)
{
    enterMountNamespace();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    DiskFullTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_diskfull.moc"
