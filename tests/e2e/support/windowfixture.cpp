/*
 * Runs the real window for end-to-end tests and gives them ways to drive and inspect it. A
 * WindowFixture starts the simulated device first, then creates the window on the same port source
 * and records its addLog messages, which the status helpers search. The free functions reset and
 * read what the window leaves on disk, and read samples and tags back from the plot. Waiting goes
 * through waitFor, which keeps the event loop running so that the window and device can make
 * progress.
 */
#include "windowfixture.h"

#include "plotstore.h"
#include "storegraph.h"

#include <QCheckBox>
#include <QTableWidget>
#include <QLineEdit>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <qcustomplot.h>

namespace e2e {

void resetUserState()
{
    {
        QSettings settings(QStringLiteral("Vornaqtel"), QStringLiteral("DataLogger"));
        settings.clear();
        // Writes the cleared state out now, so that a window created next doesn't read old keys.
        settings.sync();
    }
    QDir(vornaqtelPath()).removeRecursively();
    // A fresh home may have no documents folder yet, so it is created; the folder removed above
    // stays absent.
    QDir().mkpath(documentsPath());
}

QString documentsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString vornaqtelPath()
{
    return QDir(documentsPath()).filePath(QStringLiteral("Vornaqtel"));
}

std::unique_ptr<QSettings> windowSettings()
{
    return std::make_unique<QSettings>(QStringLiteral("Vornaqtel"), QStringLiteral("DataLogger"));
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    const QDir base(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(base.relativeFilePath(it.next()));
    files.sort();
    return files;
}

QStringList filesIn(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
}

QList<QByteArray> readLines(const QString& path)
{
    QByteArray content = readWholeFile(path);
    // "a\nb\n" gives two lines and "a\n\n" gives "a" and an empty line. An empty file, a lone LF
    // and an unreadable file give no lines.
    if (content.endsWith('\n'))
        content.chop(1);
    return content.isEmpty() ? QList<QByteArray>() : content.split('\n');
}

QList<double> tagTimes(QCustomPlot* plot)
{
    QList<double> times;
    for (int i = 0; i < plot->itemCount(); ++i) {
        // Items of other kinds on the plot are skipped.
        if (auto* tracer = qobject_cast<QCPItemTracer*>(plot->item(i)))
            times.append(tracer->position->key());
    }
    return times;
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    // A file that can't be opened looks the same as an empty one to the caller.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

WindowFixture::WindowFixture(bool withDevice, const SimulatedDeviceOptions& options)
{
    if (withDevice) {
        m_device = std::make_unique<SimulatedDevice>(&m_ports, options);
        if (!m_device->start())
            qWarning("The simulated device did not start");
    }
    createWindow();
}

WindowFixture::~WindowFixture()
{
    // Done here, while m_statusMessages still exists: the addLog handler may append to it as the
    // window closes.
    m_window.reset();
    m_device.reset();
}

void WindowFixture::createWindow()
{
    m_window = std::make_unique<DataLoggerApp>(m_ports);
    // Connected before show(), so messages logged while showing are kept; those from the window's
    // constructor are not.
    QObject::connect(m_window.get(), &DataLoggerApp::addLog,
                     [this](const QString& message) { m_statusMessages.append(message); });
    m_window->show();
}

void WindowFixture::recreateWindow()
{
    // The old window must be gone before the new one is built, or the new one would read settings
    // not yet stored. Assigning in createWindow() alone would build first and destroy afterwards.
    // Recorded status messages are kept.
    m_window.reset();
    createWindow();
}

QVector<QCPGraphData> plottedSamples(QCustomPlot* plot, int channel)
{
    QVector<QCPGraphData> out;
    const auto* graph = qobject_cast<const StoreGraph*>(plot->graph(channel));
    if (!graph)
        return out;
    // An exact sample gives one point, any other two: x 1, xEnd 3, min 5 and max 9 become (1, 5)
    // and (3, 9). The bounds are wide enough to take in the whole time range.
    for (const StoredSample& s : graph->store().samples(graph->channel(), -1e300, 1e300)) {
        out.append(QCPGraphData(s.x, s.min));
        if (!s.exact)
            out.append(QCPGraphData(s.xEnd, s.max));
    }
    return out;
}

qint64 plottedCount(QCustomPlot* plot, int channel)
{
    return storedPointCount(plot->graph(channel));
}

QCustomPlot* WindowFixture::plot() const
{
    return m_window->findChild<QCustomPlot*>();
}

QCheckBox* WindowFixture::channelBox(int channel) const
{
    auto* grid = m_window->findChild<QGridLayout*>(QStringLiteral("dataSeriesLayout"));
    // The panel has 32 rows per column: channel 40 is at row 8, column 1.
    QLayoutItem* item = grid ? grid->itemAtPosition(channel % 32, channel / 32) : nullptr;
    return item ? qobject_cast<QCheckBox*>(item->widget()) : nullptr;
}

QString WindowFixture::lastStatus() const
{
    return m_statusMessages.isEmpty() ? QString() : m_statusMessages.last();
}

bool WindowFixture::waitForStatus(const QString& message, int timeoutMs)
{
    // Searches the whole history, so a message from earlier satisfies it at once. Call
    // clearStatus() first to wait for a new one.
    return waitFor([&] { return m_statusMessages.contains(message); }, timeoutMs);
}

bool WindowFixture::connectDevice(int timeoutMs)
{
    auto* ports = widget<QComboBox>(QStringLiteral("zmuSerialNumber"));
    auto* button = widget<QPushButton>(QStringLiteral("pushButton_2"));
    if (!ports || !button || !waitFor([&] { return ports->count() > 0; }, timeoutMs))
        return false;
    // Without this, "Connected" from an earlier connection would end the wait before the new one
    // is up.
    m_statusMessages.removeAll(QStringLiteral("Connected"));
    button->click();
    return waitForStatus(QStringLiteral("Connected"), timeoutMs);
}

QString WindowFixture::deviceFolder() const
{
    const QString serial = m_device ? m_device->portInfo().serialNumber() : QString();
    return QDir(vornaqtelPath()).filePath(serial);
}

void typeIntoCell(QTableWidget* table, int row, int column, const QString& text)
{
    table->setFocus();
    table->setCurrentCell(row, column);
    QTest::keyClick(table, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // A failed check marks the test as failed but returns from this helper only; the caller
    // carries on.
    QVERIFY(editor && table->isAncestorOf(editor));
    // Selects the old text so that the typed text replaces it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

} // namespace e2e
