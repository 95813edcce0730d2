/*
 * Carries requests to a device and its answers back, with the port, decoder, log files and poll
 * clock all used on one link thread. Public calls queue work for that thread and return, except
 * those that need a result, which wait. A received payload goes from the port to the decoder,
 * which calls the handlers at the end; they write the log or capture line first and then pass the
 * data to the relay. The relay's calls collect in m_arrived, and arrived() tells the window to
 * fetch them with takeArrived(). File lines and trace are held in memory for a short time and
 * written together, at the latest before the next arrived().
 */
#include "devicelink.h"

#include "candumpline.h"
#include "comport.h"
#include "configlabels.h"
#include "config.pb.h"
#include "datalogwriter.h"
#include "loggerchannelcount.h"
#include "newfile.h"
#include "portrefusal.h"
#include "tracesink.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

DeviceLink::DeviceLink(const PortSource* ports, ResponseRelay::Targets targets)
    : m_port(ports),
      m_relay(targets, [this](ResponseRelay::Call&& call) { post(std::move(call)); }),
      m_decoder(nullptr, this, this, nullptr, nullptr, &m_relay, this, &m_relay, nullptr),
      m_sender(m_port),
      m_pollClock([this] {
          // At most one request waits for the link thread: a busy link
          // thread is not made up for with a burst.
          if (!m_pollQueued.exchange(true))
              QMetaObject::invokeMethod(this, [this] { sendPoll(); }, Qt::QueuedConnection);
      })
{
    for (int i = 0; i < kLoggerChannelCount; ++i)
        m_channelLabels.append(QStringLiteral("x"));
    // Children, so that they move with the link to its thread.
    m_port.setParent(this);
    m_sender.setParent(this);
    m_arrivedLater.setParent(this);
    m_arrivedLater.setSingleShot(true);
    m_arrivedLater.setTimerType(Qt::PreciseTimer);
    connect(&m_arrivedLater, &QTimer::timeout, this, &DeviceLink::signalArrived);
    m_heldOutputTimer.setParent(this);
    m_heldOutputTimer.setSingleShot(true);
    // Precise: a coarse one fires up to 5 % early, and between two arrival
    // signals (which write what is held too) adds a write of its own.
    m_heldOutputTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_heldOutputTimer, &QTimer::timeout, this, &DeviceLink::writeHeldOutput);
    connect(&m_port, &ComPort::commandRead, this, [this](const std::string& payload) { m_decoder.decodeResponse(payload); });
    // Held lines are written first, so whoever handles linkLost() finds the files complete up to
    // the break.
    connect(&m_port, &ComPort::linkLost, this, [this] {
        writeHeldOutput();
        m_linkLost = true;
        emit linkLost();
    });
    connect(&m_port, &ComPort::frameTooLong, this,
            [this](quint32 length) { emit frameTooLong(length, kMaxResponseLength); });
    m_port.setPayloadCheck(&isResponse, &isKnownResponse, kMaxResponseLength);
    m_port.setPrefixCheck(std::make_unique<WirePrefixCheck>());
}

DeviceLink::~DeviceLink()
{
    // The clock's callback captures this object, so it must end before the members are destroyed.
    m_pollClock.stop();
}

// One request per tick of the poll clock.
void DeviceLink::sendPoll()
{
    // Cleared before sending, so that a tick during the send can queue the next request. A request
    // still queued when the clock was stopped is dropped by the check below.
    m_pollQueued = false;
    if (m_pollClock.isRunning())
        m_sender.sendLoggerDataRequest();
}

// Queued even when called on the link thread itself, so calls from one thread run in the order
// they were made. The function runs after the caller has returned: capture by value or move, never
// a reference to a local.
template <typename Function>
void DeviceLink::onLinkThread(Function&& function)
{
    QMetaObject::invokeMethod(this, std::forward<Function>(function), Qt::QueuedConnection);
}

// Waits for the result, so the function may capture the caller's locals by reference. On the link
// thread itself a blocking call would deadlock, and with the thread stopped nothing would take the
// event; in both cases the function runs directly.
template <typename Function>
void DeviceLink::onLinkThreadAndWait(Function&& function)
{
    if (QThread::currentThread() == thread() || !thread()->isRunning())
        function();
    else
        QMetaObject::invokeMethod(this, std::forward<Function>(function), Qt::BlockingQueuedConnection);
}

bool DeviceLink::open(const SerialPortInfo& info, QString* refusal)
{
    bool opened = false;
    onLinkThreadAndWait([&] {
        // Done here and not in the constructor, because it needs the link thread to be running.
        // Later opens find it already set up.
        holdOutput();
        m_linkLost = false;
        opened = m_port.open(info);
        if (!opened && refusal) {
            const QString path = info.systemLocation().isEmpty() ? info.portName() : info.systemLocation();
            *refusal = portRefusalText(path, m_port.permissionDenied(), QString::fromStdString(m_port.error()));
        }
    });
    return opened;
}

void DeviceLink::send(std::string payload)
{
    onLinkThread([this, payload = std::move(payload)]() mutable { m_port.commandSend(std::move(payload)); });
}

// Only asks for the start. The mode and interval are stored until the device confirms, when
// loggerStarted() opens the log and starts the clock.
void DeviceLink::startRun(std::vector<unsigned int> channels, bool passive, int pollInterval)
{
    onLinkThread([this, channels = std::move(channels), passive, pollInterval] {
        m_passive = passive;
        m_pollInterval = pollInterval;
        m_sender.sendLoggerStart(channels, passive);
    });
}

void DeviceLink::stopRun()
{
    onLinkThread([this] {
        // Stopped before the request goes out, so that no poll of the clock follows the stop on
        // the wire.
        m_pollClock.stop();
        m_sender.sendLoggerStop();
        writeHeldOutput();
    });
}

void DeviceLink::requestSample()
{
    onLinkThread([this] { m_sender.sendLoggerDataRequest(); });
}

void DeviceLink::startCapture()
{
    onLinkThread([this] { m_sender.sendCandumpStart(); });
}

void DeviceLink::stopCapture()
{
    onLinkThread([this] { m_sender.sendCandumpStop(); });
}

void DeviceLink::sendCan(int bus, unsigned int id, std::string data, bool extended, bool fd)
{
    onLinkThread([this, bus, id, data = std::move(data), extended, fd]() mutable {
        m_sender.sendCanSendMessage(bus, id, std::move(data), extended, fd);
    });
}

void DeviceLink::setVirtualInput(int input, int value)
{
    onLinkThread([this, input, value] { m_sender.sendVirtualInputValue(input, value); });
}

void DeviceLink::requestFaultCount()
{
    onLinkThread([this] { m_sender.sendFaultGetFaultCountReq(); });
}

void DeviceLink::requestFaults()
{
    onLinkThread([this] { m_sender.sendFaultGetFaultsReq(); });
}

void DeviceLink::requestConfiguration(unsigned int block)
{
    onLinkThread([this, block] { m_sender.sendConfigReadReq(block); });
}

void DeviceLink::startAdaptation()
{
    onLinkThread([this] { m_sender.sendAdaptationStart(); });
}

// Returns whether a data log was open, read before the log is closed. An open capture file is left
// alone; closeCapture() ends that one.
bool DeviceLink::close()
{
    bool recording = false;
    onLinkThreadAndWait([&] {
        recording = m_dataLog.isOpen();
        writeHeldOutput();
        m_dataLog.close();
        // Requests to a closed port would only fail, a thousand a second.
        m_pollClock.stop();
        m_port.close();
        // For trace lines held since writeHeldOutput() above, such as those of the closing itself.
        flushHeldTrace();
    });
    return recording;
}

bool DeviceLink::closeCapture()
{
    bool recording = false;
    onLinkThreadAndWait([&] {
        recording = m_capture.isOpen();
        writeHeldOutput();
        m_capture.close();
    });
    return recording;
}

void DeviceLink::setLogsFolder(const QDir& folder)
{
    // Used when the next recording opens; a file already open stays where it is.
    onLinkThread([this, folder] { m_logsFolder = folder; });
}

void DeviceLink::receive(std::string payload, ResponseRelay::Call then)
{
    onLinkThread([this, payload = std::move(payload), then = std::move(then)]() mutable {
        m_decoder.decodeResponse(payload);
        // Queued behind the calls that decoding the payload has posted, so the window runs it
        // after them.
        if (then)
            post(std::move(then));
    });
}

void DeviceLink::setChannelLabels(const QStringList& labels)
{
    // Replaces the whole list for the next log header; the header of an open log does not change.
    // readConfiguration() indexes the list by channel, so it must have an entry for each channel
    // 0..127.
    onLinkThread([this, labels] { m_channelLabels = labels; });
}

void DeviceLink::setPassive(bool passive)
{
    // Read when the device confirms a start: a run already going keeps its polling as it is.
    onLinkThread([this, passive] { m_passive = passive; });
}

void DeviceLink::setPollInterval(int milliseconds)
{
    onLinkThread([this, milliseconds] { m_pollInterval = milliseconds; });
}

void DeviceLink::stopPolling()
{
    onLinkThread([this] { m_pollClock.stop(); });
}

DeviceLink::TagStamp DeviceLink::writeTag(const QString& text)
{
    // A key press is rare; the line is on disk when the tag is drawn, and
    // stamped here, behind the line it follows, not with the window's stamp,
    // which lags behind the file.
    TagStamp tag;
    onLinkThreadAndWait([this, &tag, &text] {
        if (!m_dataLog.isOpen())
            return;
        tag.written = true;
        tag.stamp = m_timeBase.last;
        tag.first = m_timeBase.first;
        // Joins the sample lines still held, and writing them all at once keeps the tag behind the
        // sample whose stamp it takes.
        writeLine(DataLog, dataLogTagLine(qint32(m_timeBase.last), text));
        writeHeld(DataLog);
    });
    return tag;
}

// The flag is cleared under the same lock that empties the list, so a call posted right after this
// signals again and is not left lying. The caller runs the calls after the lock is released, in
// list order.
std::vector<ResponseRelay::Call> DeviceLink::takeArrived()
{
    QMutexLocker lock(&m_arrivedMutex);
    m_arrivedSignalled = false;
    std::vector<ResponseRelay::Call> calls;
    calls.swap(m_arrived);
    return calls;
}

void DeviceLink::shutDown(QThread* home)
{
    onLinkThreadAndWait([this, home] {
        m_pollClock.stop();
        // What waits is told now: the timer stays behind with the thread.
        if (m_arrivedLater.isActive()) {
            m_arrivedLater.stop();
            signalArrived();
        }
        writeHeldOutput();
        m_dataLog.close();
        m_capture.close();
        m_port.close();
        releaseHeldOutput();
        // Last, and from within the link thread: Qt lets an object be moved only by the thread it
        // lives in, and timers must be stopped there too.
        moveToThread(home);
    });
}

void DeviceLink::holdOutput()
{
    // m_traceHeldOn doubles as the mark that holding is on. Without a running event loop nothing
    // would write the held trace later, so it is not held then.
    if (m_traceHeldOn || !thread()->isRunning())
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (!dispatcher)
        return;
    m_traceHeldOn = dispatcher;
    holdTrace();
    // The dispatcher emits this just before the thread goes to sleep. Direct, so the timer is
    // armed before the sleep and not by an event after it.
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &DeviceLink::armHeldOutput,
            Qt::DirectConnection);
}

void DeviceLink::releaseHeldOutput()
{
    m_heldOutputTimer.stop();
    if (!m_traceHeldOn)
        return;
    disconnect(m_traceHeldOn, nullptr, this, nullptr);
    m_traceHeldOn = nullptr;
    releaseTrace();
}

void DeviceLink::armHeldOutput()
{
    // A running timer is not restarted. Otherwise each wake-up would put the write off again, and
    // a steady trickle of lines could stay in memory without limit.
    if (!m_heldOutputTimer.isActive() && (hasHeldTrace() || m_dataLog.hasHeld() || m_capture.hasHeld()))
        m_heldOutputTimer.start(kHeldOutputMaxMs);
}

void DeviceLink::writeHeldOutput()
{
    m_heldOutputTimer.stop();
    writeHeld(DataLog);
    writeHeld(Capture);
    flushHeldTrace();
}

// Must run on the link thread: the mutex guards only the list and its flag, shared with
// takeArrived(), not the timers. Only the first call after a takeArrived() signals; later ones go
// along with it. If the interval were 20 ms and the last signal 5 ms ago, the next would go out in
// 15 ms; the very first goes at once.
void DeviceLink::post(ResponseRelay::Call&& call)
{
    bool signal = false;
    {
        QMutexLocker lock(&m_arrivedMutex);
        m_arrived.push_back(std::move(call));
        signal = !m_arrivedSignalled;
        m_arrivedSignalled = true;
    }
    if (!signal)
        return;
    const qint64 since = m_sinceArrivedSignal.isValid() ? m_sinceArrivedSignal.elapsed() : kArrivedIntervalMs;
    if (since >= kArrivedIntervalMs)
        signalArrived();
    else if (!m_arrivedLater.isActive())
        m_arrivedLater.start(int(kArrivedIntervalMs - since));
}

void DeviceLink::signalArrived()
{
    // What the window is told of is in the files already.
    writeHeldOutput();
    m_sinceArrivedSignal.start();
    emit arrived();
}

bool DeviceLink::openRecording(Recording recording, const QString& stem, const QString& extension)
{
    // The file before keeps every line it was given.
    writeHeld(recording);
    return recordingFile(recording).open(m_logsFolder, stem, extension);
}

void DeviceLink::writeLine(Recording recording, const QByteArray& line)
{
    // When hold() returns false the line waits for the next arrival signal, the held output timer
    // or another call that writes.
    if (recordingFile(recording).hold(line))
        writeHeld(recording);
}

// Passing false for report leaves a failure to the caller, as loggerStarted() does to tell it
// after the start. Once writing works again the failure mark is cleared, so a later failure is
// told anew.
RecordingFile::Written DeviceLink::writeHeld(Recording recording, bool report)
{
    RecordingFile& file = recordingFile(recording);
    const RecordingFile::Written written = file.writeHeld();
    if (written == RecordingFile::Written::Resumed) {
        m_failureReported[recording] = false;
        emit recordingResumed(recording);
    } else if (written == RecordingFile::Written::Failed && report) {
        reportFailure(recording, false, file.failureCause());
    }
    return written;
}

// Tells a failure once per recording until writing resumes or a new start clears the mark: a disk
// that refuses a thousand lines in a row gives one signal. An empty cause falls back to the file's
// own error text.
void DeviceLink::reportFailure(Recording recording, bool opening, const QString& cause)
{
    if (m_failureReported[recording])
        return;
    m_failureReported[recording] = true;
    const QFile& file = recordingFile(recording).file();
    emit recordingFailed(recording, opening, file.fileName(), cause.isEmpty() ? file.errorString() : cause);
}

void DeviceLink::loggerStarted()
{
    // A new run never reuses the name of an earlier file: two starts within
    // one second get "<time>.log" and "<time>-2.log".
    // The file exists when the window hears of the start; a failure is
    // told after it, so the window's new run does not clear it.
    m_failureReported[DataLog] = false;
    m_timeBase = RunTimeBase();
    const bool opened = openRecording(DataLog, fileStamp(), QStringLiteral("log"));
    // The header is on disk when the window hears of the start.
    bool written = false;
    if (opened) {
        m_dataLog.hold(dataLogHeader(m_channelLabels));
        written = writeHeld(DataLog, false) == RecordingFile::Written::Lines;
    }
    m_relay.loggerStarted();
    if (!written)
        reportFailure(DataLog, !opened, opened ? m_dataLog.failureCause() : QString());

    // Polling begins only with the device's confirmation, at the interval set by then. A passive
    // run sends no requests by the clock.
    if (!m_passive)
        m_pollClock.start(m_pollInterval);
}

void DeviceLink::loggerDataReceived(unsigned int number, unsigned int timestamp, std::vector<int>&& values)
{
    // Without an open log the sample still reaches the window. The line is built before the values
    // are moved into the relay.
    if (m_dataLog.isOpen()) {
        writeLine(DataLog, dataLogLine(number, timestamp, values));
        m_timeBase.stamp(timestamp);
    }
    m_relay.loggerDataReceived(number, timestamp, std::move(values));
}

void DeviceLink::loggerStopped()
{
    // The log is written out but not closed, so a tag set after the stop still goes into it.
    writeHeldOutput();
    m_relay.loggerStopped();
}

void DeviceLink::writeConfiguration(unsigned int block, unsigned int result)
{
    m_relay.writeConfiguration(block, result);
}

void DeviceLink::readConfiguration(unsigned int first, unsigned int blockNumber, const std::string& payload)
{
    // The same labels the window gives the channels, for the next header.
    const std::optional<quint32> length = configurationLength(payload);
    // A payload shorter than its length word, or an erased block, leaves the labels as they are.
    if (length && *length != kErasedConfigurationLength) {
        QList<int> named;
        for (const ChannelLabel& entry : configurationLabels(decodeConfiguration(payload, *length))) {
            // Outputs come after inputs, so if an input and an output are both routed to channel
            // 5, the output's label stays and 5 is listed twice in named.
            m_channelLabels[entry.channel] = entry.label;
            named.append(entry.channel);
        }
        // Takes copies, since the call runs later on the receiver's side while m_channelLabels may
        // change here. It is queued ahead of what the relay posts for the same block.
        if (!named.isEmpty())
            post([this, labels = m_channelLabels, named] { emit channelLabelsChanged(labels, named); });
    }
    m_relay.readConfiguration(first, blockNumber, payload);
}

void DeviceLink::eraseConfiguration(unsigned int block, unsigned int result)
{
    m_relay.eraseConfiguration(block, result);
}

void DeviceLink::writeCalibration(unsigned int size, unsigned int result)
{
    m_relay.writeCalibration(size, result);
}

void DeviceLink::candumpStart()
{
    // Two starts within one second share the time stamp; the second capture
    // gets a name of its own instead of truncating the first.
    m_failureReported[Capture] = false;
    const bool opened =
        openRecording(Capture, QStringLiteral("can-%1").arg(fileStamp()), QStringLiteral("candump"));
    if (opened)
        emit captureOpened(QFileInfo(m_capture.file()).absoluteFilePath());
    m_relay.candumpStart();
    if (!opened)
        reportFailure(Capture, true);
}

// The capture file stays open until the next start.
void DeviceLink::candumpStop()
{
    writeHeldOutput();
    m_relay.candumpStop();
}

void DeviceLink::candump(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data)
{
    // Frames go on to the window even when no capture file could be opened.
    if (m_capture.isOpen())
        writeLine(Capture, candumpLine(bus, time, id, extended, fd, brs, data.data(), data.size()));
    m_relay.candump(bus, time, id, extended, fd, brs, data);
}
