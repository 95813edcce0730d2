/*
 * Opens a BLF, an MF4 and a CSV trace through the main window's open action and checks the status
 * summary and the list of identifiers. The data function builds the contents in memory, the BLF
 * and MF4 ones from the same three frames. The test body writes a content to a temporary file,
 * answers the file chooser with its path and reads the widgets as soon as the action returns. User
 * state is reset before each row.
 */
#include "framewriter.h"
#include "mdf4builder.h"
#include "windowfixture.h"

#include <QAction>
#include <QBuffer>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

using e2e::WindowFixture;

namespace {

std::vector<mdf4builder::TestFrame> threeFrames()
{
    std::vector<mdf4builder::TestFrame> frames(3);
    // Highest first, so the ascending list the test expects cannot come from plain file order.
    const int ids[] = {0x7df, 0x100, 0x1a};
    for (int i = 0; i < 3; ++i) {
        // Both clocks name the same instant: the first frame gets 1000000 ns here and 0.001 s
        // below.
        frames[std::size_t(i)].nanos = quint64(i + 1) * 1000000;
        CanFrames& f = frames[std::size_t(i)].frame;
        f.timestamp = double(i + 1) * 0.001;
        f.bus = 1;
        f.id = ids[i];
        f.length = 2;
        f.data[0] = std::uint8_t(i);
    }
    return frames;
}

QByteArray blfFile()
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    const std::unique_ptr<FrameWriter> writer = frameWriterFormatNamed(QStringLiteral("blf"))->make(out);
    for (const auto& t : threeFrames())
        writer->write(t.frame);
    writer->finish();
    return bytes;
}

} // namespace

class BinaryTracesOpenTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { e2e::resetUserState(); }
    void opensInTheWindow_data();
    void opensInTheWindow();
};

void BinaryTracesOpenTest::opensInTheWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("summary");
    QTest::newRow("blf") << "t.blf" << blfFile() << "Read blf file. 3 canbus frames";
    QTest::newRow("mf4") << "t.mf4" << mdf4builder::sortedFile(threeFrames(), QStringLiteral("DZ"))
                         << "Read mf4 file. 3 canbus frames";
    // The data column is base64: AA== is a single byte, which agrees with a dlc of 1.
    QTest::newRow("python-can csv") << "t.csv"
                                    << QByteArray("timestamp,arbitration_id,extended,remote,error,dlc,data\n"
                                                  "1.0,0x7df,0,0,0,1,AA==\n1.5,0x100,0,0,0,1,AQ==\n"
                                                  "2.0,0x1a,0,0,0,1,Ag==\n")
                                    << "Read csv file. 3 canbus frames";
}

void BinaryTracesOpenTest::opensInTheWindow()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, summary);
    QTemporaryDir dir;
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closed before the import, so that the buffered bytes are on disk when the window reads the
    // file.
    file.close();
    WindowFixture window(false);
    window.window().setFileChooser([&](const QString&, const QString&, bool) { return file.fileName(); });
    window.window().findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"))->trigger();
    QCOMPARE(window.lastStatus(), summary);
    auto* ids = window.widget<QListWidget>(QStringLiteral("canFrameIds"));
    QStringList texts;
    for (int row = 0; row < ids->count(); ++row)
        texts << ids->item(row)->text();
    QCOMPARE(texts, (QStringList{"0x01a", "0x100", "0x7df"}));
}

QTEST_MAIN(BinaryTracesOpenTest)
#include "tst_binarytracesopen.moc"
