/*
 * Runs the link between the simulated firmware and a client on the pseudo-terminal. Bytes read
 * from the terminal go through m_receiver to handlePayload and on to the firmware; its answers are
 * framed into m_output, which flushOutput writes in the chosen pacing. A periodic tick notices
 * clients coming and going, releases delayed answers and advances the firmware's streams. plugIn
 * opens the port and sets up notifiers and tick; unplug undoes this, and shutdown also deletes the
 * timers. Once the thread runs, all of it belongs there except portInfo, which other threads may
 * call.
 */
#include "simulateddeviceworker.h"

#include "portsource.h"
#include "simulateddevice.h"
#include "trafficrecord.h"

#include <QMutexLocker>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Split mode writes byte by byte with a pause between, long enough for the
// client to see single bytes, within a budget per pass.
constexpr auto kSingleBytePause = std::chrono::microseconds(50);
// With a pause of 50 µs after each byte, 3 ms let at most 60 bytes through per pass. The limit
// keeps the thread free to read requests and run its timers; writePieces uses it too.
constexpr auto kSingleByteBudget = std::chrono::milliseconds(3);

FirmwareSettings firmwareSettings(const SimulatedDeviceOptions& options)
{
    FirmwareSettings settings;
    settings.pushRateHz = options.pushRateHz;
    settings.canFramesPerSecond = options.canFramesPerSecond;
    settings.channelCount = options.channelCount;
    settings.block6Erased = options.block6Erased;
    return settings;
}

void appendLittleEndian(std::string& bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(char((value >> shift) & 0xFF));
}

} // namespace

SimulatedDeviceWorker::SimulatedDeviceWorker(PortSource* ports, const SimulatedDeviceOptions& options,
                                             std::shared_ptr<TrafficRecord> record)
    : m_ports(ports),
      m_serialNumber(options.serialNumber),
      m_record(std::move(record)),
      m_onResponseQueued(options.onResponseQueued),
      m_firmware(firmwareSettings(options)),
      m_receiver([this](std::string&& payload) { handlePayload(std::move(payload)); }),
      m_uptimeAtStartMs(options.uptimeAtStartMs),
      m_answerDelayMs(qMax(0, options.answerDelayMs)),
      m_splitIntoSingleBytes(options.splitIntoSingleBytes)
{
    // The constructor still runs on the creator's thread, so no timer or notifier is made here;
    // plugIn makes them on the device's thread.
    m_clock.start();
    setLinkPacing(options.pieceBytes, options.randomPieces, options.bytesPerSecond);
}

void SimulatedDeviceWorker::setLinkPacing(int pieceBytes, bool randomPieces, int bytesPerSecond)
{
    m_pieceBytes = qMax(0, pieceBytes);
    m_randomPieces = randomPieces;
    m_bytesPerSecond = qMax(0, bytesPerSecond);
    // Credit earned at the old rate is forfeited, and the clock restarts so that time before the
    // change earns nothing at the new rate.
    m_paceCredit = 0;
    m_paceClock.start();
}

SimulatedDeviceWorker::~SimulatedDeviceWorker()
{
    shutdown();
}

// Runs on through unplugging, as the clock starts only in the constructor. One second after a
// start at 754321 it reads 755321; being 32 bits wide, it wraps to 0 after 4294967295.
quint32 SimulatedDeviceWorker::deviceMs() const
{
    return m_uptimeAtStartMs + quint32(m_clock.elapsed());
}

SerialPortInfo SimulatedDeviceWorker::portInfo() const
{
    QMutexLocker lock(&m_infoMutex);
    return m_portInfo;
}

// Also serves a device that is already plugged in: the old port is taken down and a new one
// opened. Returns false, with no port left, when no terminal can be opened.
bool SimulatedDeviceWorker::plugIn(bool bootloader)
{
    // A re-enumeration still pending would otherwise plug in a second time.
    if (m_reenumerationTimer)
        m_reenumerationTimer->stop();
    // Read before open, which replaces the slave path when it succeeds.
    const QString oldPath = m_terminal.isOpen() ? m_terminal.slavePath() : QString();
    dropNotifiers();
    clientLeft();
    // Enumerating again is a new USB session: none of the old streams survive.
    m_firmware.stopStreams();
    const bool opened = m_terminal.open();
    if (m_ports && !oldPath.isEmpty())
        m_ports->removePort(oldPath);
    // When open fails it leaves an earlier pair open, so that one is closed here and the port info
    // emptied.
    if (!opened) {
        closePort();
        return false;
    }
    m_firmware.setBootloader(bootloader);

    m_readNotifier = new QSocketNotifier(m_terminal.masterFd(), QSocketNotifier::Read, this);
    // Both notifiers start disabled. Without a client the master reports a hang-up, which would
    // keep waking the read notifier; checkClient enables it when a client appears. flushOutput
    // enables the other one only while output waits.
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &SimulatedDeviceWorker::readCommands);
    m_writeNotifier = new QSocketNotifier(m_terminal.masterFd(), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &SimulatedDeviceWorker::flushOutput);
    if (!m_tickTimer) {
        m_tickTimer = new QTimer(this);
        m_tickTimer->setTimerType(Qt::PreciseTimer);
        connect(m_tickTimer, &QTimer::timeout, this, &SimulatedDeviceWorker::tick);
    }
    m_tickTimer->start(kTickMs);
    // Makes the next checkClient see an arriving client as a change, which is what enables
    // reading.
    m_clientPresent = false;

    const QString path = m_terminal.slavePath();
    SerialPortInfo info;
    // Drops the "/dev/" prefix: /dev/pts/7 is listed as pts/7.
    info.setPortName(path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path)
        .setSystemLocation(path)
        .setDescription(bootloader ? QStringLiteral("ZMU bootloader") : QStringLiteral("ZMU transmission controller"))
        .setManufacturer(QStringLiteral("Vornaqtel"))
        .setSerialNumber(m_serialNumber)
        .setVendorIdentifier(DeviceIdentity::kVendorId)
        .setProductIdentifier(bootloader ? DeviceIdentity::kBootloaderProductId
                                         : DeviceIdentity::kDeviceProductId);
    {
        // The info is in place before the port is listed, and the lock is released by then, so
        // whoever reacts to the new port can call portInfo.
        QMutexLocker lock(&m_infoMutex);
        m_portInfo = info;
    }
    if (m_ports)
        m_ports->addPort(info);
    return true;
}

void SimulatedDeviceWorker::dropNotifiers()
{
    // A request read by the notifier may be what unplugs the device, so
    // the notifiers go later, not from inside their own signal.
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
}

void SimulatedDeviceWorker::closePort()
{
    dropNotifiers();
    // The port must leave the list before the terminal closes, because afterwards isOpen is false
    // and it would stay listed.
    if (m_terminal.isOpen() && m_ports)
        m_ports->removePort(m_terminal.slavePath());
    m_terminal.close();
    clientLeft();
    QMutexLocker lock(&m_infoMutex);
    m_portInfo = SerialPortInfo();
}

void SimulatedDeviceWorker::unplug()
{
    if (m_reenumerationTimer)
        m_reenumerationTimer->stop();
    closePort();
    // The USB side is reset with the cable: no session survives it.
    m_firmware.stopStreams();
    if (m_tickTimer)
        m_tickTimer->stop();
}

// Deletes the timers on the thread they live on and clears the pointers, so the second call, from
// the destructor, finds nothing left to do.
void SimulatedDeviceWorker::shutdown()
{
    unplug();
    delete m_tickTimer;
    m_tickTimer = nullptr;
    delete m_reenumerationTimer;
    m_reenumerationTimer = nullptr;
}

void SimulatedDeviceWorker::reenumerateLater(bool bootloader)
{
    // Flush what the firmware answered before it drops off the bus.
    flushOutput();
    // Has to follow the flush, since unplugging empties m_output.
    unplug();
    if (!m_reenumerationTimer) {
        m_reenumerationTimer = new QTimer(this);
        m_reenumerationTimer->setSingleShot(true);
        connect(m_reenumerationTimer, &QTimer::timeout, this, [this] { plugIn(m_reenumerateAsBootloader); });
    }
    // Kept in a member because the timer is connected only once and reads the mode when it fires.
    m_reenumerateAsBootloader = bootloader;
    m_reenumerationTimer->start(kReenumerationMs);
}

// Acts only when the client's presence has changed. A new client starts with an empty receiver, so
// half a request from the one before cannot run into its first frame.
void SimulatedDeviceWorker::checkClient()
{
    const bool present = m_terminal.clientPresent();
    if (present == m_clientPresent)
        return;
    if (present) {
        m_clientPresent = true;
        m_receiver.reset();
        if (m_readNotifier)
            m_readNotifier->setEnabled(true);
    } else {
        clientLeft();
        // Only done with the client gone: the flush works on the whole terminal and would take a
        // present client's bytes too.
        m_terminal.discardQueuedBytes();
    }
}

// Forgets everything meant for or half received from the client, so the next one gets no answers
// to requests it did not send.
void SimulatedDeviceWorker::clientLeft()
{
    m_clientPresent = false;
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    m_receiver.reset();
    m_delayedAnswers.clear();
    m_output.clear();
    m_outputOffset = 0;
}

void SimulatedDeviceWorker::tick()
{
    checkClient();
    const qint64 elapsed = m_clock.elapsed();
    // Stops at the first answer not yet due, so answers keep their order even if the delay was
    // shortened in between.
    while (!m_delayedAnswers.empty() && m_delayedAnswers.front().dueMs <= elapsed) {
        appendFrame(m_delayedAnswers.front().payload);
        m_delayedAnswers.pop_front();
    }
    // While too much output is unsent, the streams are not advanced and add nothing to it. Without
    // a client the firmware still advances, and queueFrame drops what it produces.
    if (m_output.size() - m_outputOffset < kStreamBacklogBytes)
        m_firmware.advance(deviceMs(), [this](const device::Response& response) { queueFrame(response); });
    flushOutput();
}

void SimulatedDeviceWorker::readCommands()
{
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t got = ::read(m_terminal.masterFd(), buffer, sizeof buffer);
        if (got > 0) {
            m_receiver.feed(buffer, std::size_t(got));
            // feed can run handlePayload and from there reenumerateLater, which closes the
            // terminal. The descriptor is then gone and must not be read again.
            if (!m_terminal.isOpen())
                return; // a request re-enumerated the device
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // EIO: the client closed the port.
        checkClient();
        break;
    }
    // Sends the answers at once instead of leaving them to the next tick.
    flushOutput();
}

void SimulatedDeviceWorker::handlePayload(std::string&& payload)
{
    device::Command command;
    const bool parsed = command.ParseFromString(payload);
    // Recorded before any check, so tests also see payloads that do not parse, with case -1, and
    // those that came in the same read behind a request that closed the port. The latter are not
    // carried out.
    m_record->addReceived(QByteArray(payload.data(), int(payload.size())),
                          parsed ? int(command.req_case()) : -1);
    if (!parsed || !m_terminal.isOpen())
        return;
    // The answers are queued while handle runs, before the re-enumeration below, whose flush can
    // then still send them.
    const auto request = m_firmware.handle(command, deviceMs(),
                                           [this](const device::Response& response) { queueAnswer(response); });
    if (request == SimulatedFirmware::UsbRequest::ReenumerateAsBootloader)
        reenumerateLater(true);
    else if (request == SimulatedFirmware::UsbRequest::ReenumerateAsApplication)
        reenumerateLater(false);
}

void SimulatedDeviceWorker::queueAnswer(const device::Response& response)
{
    if (!m_clientPresent)
        return;
    // Even with no delay set, an answer joins the queue while earlier ones wait there, as it would
    // overtake them otherwise. With a delay of 500 ms, an answer made at 2000 ms is due at 2500
    // and leaves with the first tick from then on.
    if (m_answerDelayMs <= 0 && m_delayedAnswers.empty()) {
        queueFrame(response);
        return;
    }
    m_delayedAnswers.push_back({m_clock.elapsed() + m_answerDelayMs, response.SerializeAsString()});
}

// Used for the streams, which are not subject to the answer delay.
void SimulatedDeviceWorker::queueFrame(const device::Response& response)
{
    if (!m_clientPresent)
        return;
    appendFrame(response.SerializeAsString());
}

void SimulatedDeviceWorker::appendFrame(const std::string& payload)
{
    // A client that sends but never reads cannot make the device hoard
    // its answers without end; a real one would drop them too.
    if (!m_clientPresent || m_output.size() - m_outputOffset > kAnswerBacklogBytes)
        return;
    // After the check above, so record and callback get only payloads that were really queued, in
    // send order.
    if (m_record->keepsSentResponses())
        m_record->addSent(QByteArray(payload.data(), int(payload.size())));
    if (m_onResponseQueued)
        m_onResponseQueued(payload);
    appendLittleEndian(m_output, quint32(payload.size()));
    m_output += payload;
}

void SimulatedDeviceWorker::sendRaw(const std::string& bytes)
{
    checkClient(); // the client may have opened the port since the last tick
    if (m_clientPresent) {
        // m_output grows by whole frames, so bytes put at its end land between two of them. They
        // bypass the traffic record, the callback and the backlog limit.
        m_output += bytes;
        flushOutput();
    }
}

// Writes as much as the terminal takes now. What is left stays in m_output for the write notifier
// or the next tick.
void SimulatedDeviceWorker::flushOutput()
{
    if (!m_clientPresent || !m_terminal.isOpen()) {
        m_output.clear();
        m_outputOffset = 0;
        return;
    }
    if (m_splitIntoSingleBytes) {
        writeSingleBytes();
    } else if (m_pieceBytes > 0 || m_bytesPerSecond > 0) {
        writePieces();
    } else {
        while (m_outputOffset < m_output.size()) {
            const ssize_t written = ::write(m_terminal.masterFd(), m_output.data() + m_outputOffset,
                                            m_output.size() - m_outputOffset);
            if (written > 0) {
                m_outputOffset += std::size_t(written);
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            break; // EAGAIN: the client's queue is full
        }
    }
    if (m_outputOffset == m_output.size()) {
        m_output.clear();
        m_outputOffset = 0;
    } else if (m_outputOffset > m_output.size() / 2) {
        m_output.erase(0, m_outputOffset);
        m_outputOffset = 0;
    }
    // A terminal with room is writable all the time, so the notifier may be on only while bytes
    // wait. While pacing holds them back, the timer set in writePieces calls instead.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_output.empty() && !m_paceWaiting);
}

void SimulatedDeviceWorker::writePieces()
{
    const auto deadline = std::chrono::steady_clock::now() + kSingleByteBudget;
    // Credit is the number of bytes that may go out now. At 10000 bytes a second, 2 ms earn 20 and
    // the most that can be saved is 1000. At 5 a second a tenth would be half a byte, so the cap
    // is held at 1; otherwise nothing could ever be sent.
    if (m_bytesPerSecond > 0) {
        // At most a tenth of a second's worth saved up: no bursts after a pause.
        m_paceCredit = qMin(m_paceCredit + m_paceClock.restart() * m_bytesPerSecond / 1000.0,
                            qMax(1.0, m_bytesPerSecond / 10.0));
    }
    m_paceWaiting = false;
    while (m_outputOffset < m_output.size() && std::chrono::steady_clock::now() < deadline) {
        std::size_t piece = m_output.size() - m_outputOffset;
        if (m_pieceBytes > 0) {
            // A linear congruential step, so the sizes follow from the seed alone. The low 8 bits,
            // the least random ones, are shifted out; with pieceBytes 8 the remainder is 0 to 7
            // and the piece 1 to 8 bytes.
            m_pieceSeed = m_pieceSeed * 1664525u + 1013904223u;
            piece = m_randomPieces ? 1 + (m_pieceSeed >> 8) % quint32(m_pieceBytes) : std::size_t(m_pieceBytes);
        }
        if (m_bytesPerSecond > 0) {
            // Less than one whole byte is allowed, so writing stops and flushOutput is called
            // again in 2 ms.
            if (m_paceCredit < 1) {
                m_paceWaiting = true;
                QTimer::singleShot(2, this, &SimulatedDeviceWorker::flushOutput);
                break;
            }
            // Rounded down, so a credit of 3.7 lets 3 bytes go and the rest is kept.
            piece = std::min<std::size_t>(piece, std::size_t(m_paceCredit));
        }
        piece = std::min(piece, m_output.size() - m_outputOffset);
        const ssize_t written = ::write(m_terminal.masterFd(), m_output.data() + m_outputOffset, piece);
        // Mostly a full queue on the client's side. The bytes stay in m_output, and flushOutput
        // enables the write notifier to go on.
        if (written <= 0)
            break;
        m_outputOffset += std::size_t(written);
        m_paceCredit -= double(written);
        // Long enough for a reading client to see the piece on its own.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

// Stops when the time budget is used up or the terminal takes no more; flushOutput then sees to
// the bytes that are left.
void SimulatedDeviceWorker::writeSingleBytes()
{
    const auto deadline = std::chrono::steady_clock::now() + kSingleByteBudget;
    while (m_outputOffset < m_output.size() && std::chrono::steady_clock::now() < deadline) {
        const ssize_t written = ::write(m_terminal.masterFd(), m_output.data() + m_outputOffset, 1);
        if (written != 1)
            break;
        ++m_outputOffset;
        std::this_thread::sleep_for(kSingleBytePause);
    }
}
