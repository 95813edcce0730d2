#pragma once

#include "dataloggerapp.h"
#include "portsource.h"
#include "simulateddevice.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <qcustomplot.h>

#include <functional>
#include <memory>

class QCheckBox;
class QCustomPlot;
class QSettings;
class QTableWidget;

namespace e2e {

// Each test case begins here: no stored settings and no Vornaqtel folder in
// the test's private home (the test runner gives every test its own HOME).
void resetUserState();

QString documentsPath();
// <Documents>/Vornaqtel
QString vornaqtelPath();
// The settings store the window reads and writes; to prepare or check keys.
// Sync before creating a window that should read what was set.
std::unique_ptr<QSettings> windowSettings();

// Spins the event loop until `condition` holds; false on time-out.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Every file below `folder`, as paths relative to it, sorted.
QStringList filesBelow(const QString& folder);
// The files directly in `folder` whose names match `pattern` ("*.log"), sorted.
QStringList filesIn(const QString& folder, const QString& pattern);
QByteArray readWholeFile(const QString& path);
// The x of every event tag on the plot, in the order they were placed.
QList<double> tagTimes(QCustomPlot* plot);
// The file split at LF; a final LF gives no empty last line.
QList<QByteArray> readLines(const QString& path);

// The samples of logger channel 0..127 that the plot holds to draw from, in
// time order: at full zoom the curve runs through exactly these points.
QVector<QCPGraphData> plottedSamples(QCustomPlot* plot, int channel);
// How many samples of the channel the plot holds; -1 when the graph does not
// draw from the plot's sample store.
qint64 plottedCount(QCustomPlot* plot, int channel);

// Types text into a table cell as a user does: F2 opens its editor, the
// text replaces what it held, Return commits it.
void typeIntoCell(QTableWidget* table, int row, int column, const QString& text);

// The real window, shown offscreen, on a PortSource without system ports.
// With a device, a simulated device on a pseudo-terminal is registered in
// that source before the window exists. Status messages (addLog) are kept.
class WindowFixture
{
public:
    explicit WindowFixture(bool withDevice = true, const SimulatedDeviceOptions& options = {});
    // The window goes first (it stores its settings), then the device.
    ~WindowFixture();

    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    DataLoggerApp& window() { return *m_window; }
    SimulatedDevice* device() { return m_device.get(); }
    PortSource& ports() { return m_ports; }

    // A widget of the form by object name; null when there is none.
    template <typename Widget>
    Widget* widget(const QString& objectName) const
    {
        return m_window->findChild<Widget*>(objectName);
    }

    QCustomPlot* plot() const;
    // The check box of logger channel 0..127 in the channel panel.
    QCheckBox* channelBox(int channel) const;

    // Closes the window (storing its settings) and opens a new one.
    void recreateWindow();

    QStringList statusMessages() const { return m_statusMessages; }
    QString lastStatus() const;
    bool waitForStatus(const QString& message, int timeoutMs = 5000);
    void clearStatus() { m_statusMessages.clear(); }

    // Waits until the device is listed, presses "Connect" and waits for
    // "Connected". False when any of that does not happen.
    bool connectDevice(int timeoutMs = 5000);
    // The folder of the connected device's data logs and backups.
    QString deviceFolder() const;

private:
    void createWindow();

    PortSource m_ports{false};
    std::unique_ptr<SimulatedDevice> m_device;
    std::unique_ptr<DataLoggerApp> m_window;
    QStringList m_statusMessages;
};

} // namespace e2e
