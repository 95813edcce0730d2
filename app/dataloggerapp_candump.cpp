#include "dataloggerapp.h"

#include "devicelink.h"
#include "ui_dataloggerapp.h"

#include "candumpviewmodel.h"
#include "candumpwindow.h"
#include "cantracemodel.h"
#include "signaldecoder.h"
#include "statusthrottle.h"

#include <QCheckBox>

#include <algorithm>

namespace {

// Often enough to read as live, rarely enough that a saturated bus does not
// spend its time repainting the status bar.
constexpr int kFrameStatusIntervalMs = 50;

QString receivedFrameText(int bus, int id)
{
    return QStringLiteral("Received can%2 frame #%1")
        .arg(uint(id), 3, 16, QLatin1Char(' '))
        .arg(bus);
}

} // namespace

void DataLoggerApp::on_candump_clicked()
{
    candumpWindow->show();
    deviceLink->startCapture();
}

void DataLoggerApp::on_candump_clicked(bool) {}

// The capture file itself is opened by the link, which writes every frame.
void DataLoggerApp::candumpStart()
{
    clearRecordingFailure(captureFailureShown);
    // A new capture is a new window of statistics.
    candumpModel->resetStatistics();
    emit addLog(QStringLiteral("Candump started"));
}

void DataLoggerApp::candumpStop() {}

void DataLoggerApp::candump(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data)
{
    candumpModel->updateFrame(bus, time, id, extended, fd, brs, data);
    candumpWindow->traceModel()->addFrame(bus, time, id, extended, fd, brs, data);
    frameStatusThrottle().post([bus, id] { return receivedFrameText(bus, id); });
}

// The selected row of the CAN table shows the signal table's rows for its
// id (DBC messages load into the same rows), decoded from its latest frame.
// Merging the buses is a setting of its own.
void DataLoggerApp::setUpCandumpSignals()
{
    if (auto* merge = candumpWindow->findChild<QCheckBox*>(QStringLiteral("mergeBuses"))) {
        merge->setChecked(settings.value(QStringLiteral("ui/candumpMergeBuses"), false).toBool());
        connect(merge, &QCheckBox::toggled, this,
                [this](bool on) { settings.setValue(QStringLiteral("ui/candumpMergeBuses"), on); });
    }
    candumpWindow->setSignalDecoder([this](const CanbusFrameData& record) {
        CanFrames frame;
        frame.id = int(record.key.id);
        frame.extended = record.extended;
        frame.fd = record.fd;
        frame.brs = record.brs;
        frame.bus = record.bus;
        frame.length = record.length;
        std::copy_n(record.data.begin(), record.length, frame.data.begin());
        QStringList lines;
        for (const CanSignalData& signal : canSignals) {
            double raw = 0;
            // Code 0 decodes nothing: such a row has no value to show.
            if (signal.frameId != frame.id || signal.show == 0 || !decodeSignal(signal, frame, raw))
                continue;
            const QString name = signal.name.isEmpty() ? QStringLiteral("(unnamed)") : signal.name;
            lines << QStringLiteral("%1 = %2").arg(name, QString::number(raw * signal.multiplier + signal.add, 'g', 10));
        }
        return lines;
    });
}

void DataLoggerApp::restoreCandumpWindowSize()
{
    const QSize size = settings.value(QStringLiteral("ui/candumpSize")).toSize();
    if (size.isValid())
        candumpWindow->resize(size);
}

void DataLoggerApp::storeCandumpWindowSize()
{
    settings.setValue(QStringLiteral("ui/candumpSize"), candumpWindow->size());
}

StatusThrottle& DataLoggerApp::frameStatusThrottle()
{
    if (!frameStatus) {
        frameStatus = new StatusThrottle(kFrameStatusIntervalMs, this);
        connect(frameStatus, &StatusThrottle::show, this, &DataLoggerApp::addLog);
        // Any other status text is newer than a held frame text.
        connect(this, &DataLoggerApp::addLog, frameStatus, &StatusThrottle::supersede);
    }
    return *frameStatus;
}
