// A CSV export on its worker thread: the same bytes as written at once, the
// series read on their own thread only, and nothing left under the file's
// name when it is cancelled, goes stale or cannot be written.
#include "csvexportjob.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>

#include <sys/resource.h>

Q_DECLARE_METATYPE(CsvExportJob::Outcome)

namespace {

// More rows than one slice holds for two columns.
constexpr int kRows = 40000;

// Samples that note whether any thread but their owner's read them.
class OwnedSeries : public VectorSeries
{
public:
    using VectorSeries::VectorSeries;
    SeriesSpan spanAt(std::size_t index) const override
    {
        readElsewhere = readElsewhere || QThread::currentThread() != owner;
        return VectorSeries::spanAt(index);
    }
    mutable bool readElsewhere = false;

private:
    QThread* owner = QThread::currentThread();
};

// A sample every `every` ms.
std::unique_ptr<OwnedSeries> ramp(int rows, int every, int scale)
{
    std::vector<double> times;
    std::vector<double> values;
    for (int i = 0; i < rows; ++i) {
        times.push_back(i * every / 1000.0);
        values.push_back(i * scale);
    }
    return std::make_unique<OwnedSeries>(std::move(times), std::move(values));
}

// A disk with room for so many bytes a file, for as long as it lives: writes
// past it fail as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(int bytes)
    {
        if (bytes <= 0)
            return;
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit limited = before;
        limited.rlim_cur = rlim_t(bytes);
        active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        if (active)
            setrlimit(RLIMIT_FSIZE, &before);
    }

private:
    rlimit before{};
    bool active = false;
};

} // namespace

class CsvExportJobTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void longExportWritesWhatOnePassWrites();
    void stoppedExportLeavesNoFile_data();
    void stoppedExportLeavesNoFile();

private:
    std::vector<CsvColumn> columns() const
    {
        return {{QStringLiteral("fast"), fast.get()},
                {QStringLiteral("slow"), slow.get(), [](double v) { return v == 100000 ? QStringLiteral("Third") : QString(); }}};
    }

    std::unique_ptr<OwnedSeries> fast = ramp(kRows, 1, 1);
    std::unique_ptr<OwnedSeries> slow = ramp(kRows / 3, 3, 10);
    std::unique_ptr<QTemporaryDir> folder;
};

void CsvExportJobTest::init()
{
    qRegisterMetaType<CsvExportJob::Outcome>();
    folder = std::make_unique<QTemporaryDir>();
}

void CsvExportJobTest::longExportWritesWhatOnePassWrites()
{
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    QVERIFY(writeRangeCsv(expected, columns(), 1.0, 39.0));
    QVERIFY(expected.data().startsWith("timestamp,fast,slow\n1.000,1000,\n1.001,1001,\n1.002,1002,3340\n"));
    QVERIFY(expected.data().contains("\n30.000,30000,100000 (Third)\n30.001,30001,\n"));

    const QString path = folder->filePath(QStringLiteral("long.csv"));
    CsvExportJob job(columns(), 1.0, 39.0, path, [] { return true; });
    QSignalSpy progress(&job, &CsvExportJob::progressed);
    QSignalSpy finished(&job, &CsvExportJob::finished);
    job.start();
    QVERIFY(finished.isEmpty()); // goes on in the background
    QVERIFY(!QFile::exists(path));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).value<CsvExportJob::Outcome>(), CsvExportJob::Outcome::Written);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), expected.data());
    QVERIFY(progress.size() >= 2);
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY(progress.at(i).at(0).toDouble() >= progress.at(i - 1).at(0).toDouble());
    QCOMPARE(progress.last().at(0).toDouble(), 1.0);
    QVERIFY(!fast->readElsewhere && !slow->readElsewhere);
}

void CsvExportJobTest::stoppedExportLeavesNoFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<CsvExportJob::Outcome>("outcome");
    QTest::addColumn<int>("diskRoom"); // bytes a file may take; 0: no limit
    QTest::newRow("cancelled") << "a.csv" << true << true << CsvExportJob::Outcome::Cancelled << 0;
    QTest::newRow("samples moved meanwhile") << "b.csv" << false << false << CsvExportJob::Outcome::Stale << 0;
    QTest::newRow("folder missing") << "no/such/c.csv" << false << true << CsvExportJob::Outcome::Failed << 0;
    QTest::newRow("disk full midway") << "d.csv" << false << true << CsvExportJob::Outcome::Failed << 100000;
}

void CsvExportJobTest::stoppedExportLeavesNoFile()
{
    QFETCH(QString, name);
    QFETCH(bool, cancel);
    QFETCH(bool, valid);
    QFETCH(CsvExportJob::Outcome, outcome);
    QFETCH(int, diskRoom);
    const FileSizeLimit limit(diskRoom);
    const QString path = folder->filePath(name);
    CsvExportJob job(columns(), 0, 100, path, [valid] { return valid; });
    QSignalSpy finished(&job, &CsvExportJob::finished);
    job.start();
    if (cancel)
        job.cancel();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).value<CsvExportJob::Outcome>(), outcome);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList()); // no temporary file left either
}

QTEST_GUILESS_MAIN(CsvExportJobTest)
#include "tst_csvexportjob.moc"
