#include "windowfixture.h"

#include "datalogwriter.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

using e2e::WindowFixture;

namespace {

constexpr int kChannels = 128;
constexpr int kLines = 200000;     // 25.6 M points, about 100 MB in the plot: more than the limit leaves room for
constexpr long kHeadroomMiB = 64;  // address space granted beyond what the window uses

long addressSpaceInUse()
{
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

// The child: a window whose address space would run out while it imports,
// were the plot to keep every sample exactly.
int runChild(int argc, char* argv[])
{
    QApplication app(argc, argv);
    WindowFixture window(false);
    window.window().loggerDataReceived(1, 1000, {1}); // a live sample before
    const QString path = QString::fromLocal8Bit(argv[2]);
    window.window().setFileChooser([path](const QString&, const QString&, bool) { return path; });
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t(addressSpaceInUse() + (kHeadroomMiB << 20));
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 3;
    window.window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"))->trigger();
    QTest::qWait(500); // the next replot tells what the plot shows
    for (const QString& message : window.statusMessages())
        std::printf("status: %s\n", message.toUtf8().constData());
    // The window goes on: the live run adds its next sample.
    const qint64 before = e2e::plottedCount(window.plot(), 0);
    window.window().loggerDataReceived(2, 1000u + kLines + 1000u, {2});
    std::printf("points: %lld of %d lines, live sample added: %d\n", before, kLines,
                e2e::plottedCount(window.plot(), 0) == before + 1 ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

} // namespace

class ImportMemoryTest : public QObject
{
    Q_OBJECT

private slots:
    void importBeyondTheAddressSpaceKeepsTheWindowRunning();
};

void ImportMemoryTest::importBeyondTheAddressSpaceKeepsTheWindowRunning()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers reserve more address space than the limit leaves");
#endif
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("big.log"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(dataLogHeader(QStringList()));
        const std::vector<int> values(kChannels, 12);
        QByteArray block;
        for (int i = 0; i < kLines; ++i) {
            block += dataLogLine(quint32(i), 1000u + quint32(i), values);
            if (block.size() > (1 << 20)) {
                file.write(block);
                block.clear();
            }
        }
        file.write(block);
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("child"), path});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray out = child.readAllStandardOutput();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, out.constData());
    // The plot folds its oldest samples into envelopes instead of running out.
    QVERIFY2(out.contains("status: Plot memory budget reached: up to "), out.constData());
    QVERIFY2(out.contains(QByteArray("points: ") + QByteArray::number(kLines + 1) + " of"), out.constData());
    QVERIFY2(out.contains("live sample added: 1"), out.constData());
}

int main(int argc, char* argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "child") == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    ImportMemoryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_importmemory.moc"
