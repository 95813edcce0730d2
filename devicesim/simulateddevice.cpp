/*
 * Gives callers on any other thread a blocking way to control a simulated device that runs on its
 * own thread. start creates a SimulatedDeviceWorker, moves it to m_thread and plugs it in; the
 * control functions then run their work there through onDeviceThread. Settings are also kept in
 * m_options, from which the next start builds a new worker. The traffic record is shared with the
 * worker and outlives it, so it can still be read after stop.
 */
#include "simulateddevice.h"

#include "simulateddeviceworker.h"
#include "trafficrecord.h"

#include <QMetaObject>
#include <QRandomGenerator>

#include <utility>

SimulatedDevice::SimulatedDevice(PortSource* ports, SimulatedDeviceOptions options, QObject* parent)
    : QObject(parent),
      m_ports(ports),
      m_options(std::move(options)),
      m_record(std::make_shared<TrafficRecord>(m_options.sentResponsesKept))
{
    m_thread.setObjectName(QStringLiteral("SimulatedDevice ") + m_options.serialNumber);
}

SimulatedDevice::~SimulatedDevice()
{
    stop();
}

// Runs the function on the worker's thread and waits for it, so lambdas may capture the caller's
// locals by reference. Calling it from the device's own thread, for instance from
// onResponseQueued, would deadlock. Without a worker it does nothing.
template <typename Function>
void SimulatedDevice::onDeviceThread(Function&& function) const
{
    if (!m_worker)
        return;
    QMetaObject::invokeMethod(m_worker, std::forward<Function>(function), Qt::BlockingQueuedConnection);
}

bool SimulatedDevice::start()
{
    if (m_worker)
        return true;
    // Created without a parent, since Qt does not move an object that has one to another thread.
    m_worker = new SimulatedDeviceWorker(m_ports, m_options, m_record);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    bool plugged = false;
    onDeviceThread([this, &plugged] { plugged = m_worker->plugIn(false); });
    // A failed start also ends the thread and drops the worker, so start can be tried again.
    if (!plugged)
        stop();
    return plugged;
}

void SimulatedDevice::stop()
{
    if (!m_worker)
        return;
    // The worker's timers and notifiers belong to its thread, so they are taken down there, while
    // its event loop still runs. Only then may the loop quit.
    onDeviceThread([this] { m_worker->shutdown(); });
    m_thread.quit();
    m_thread.wait();
    m_worker = nullptr; // deleted by the thread's finished signal
}

bool SimulatedDevice::isRunning() const
{
    return m_worker != nullptr;
}

QString SimulatedDevice::portPath() const
{
    return portInfo().systemLocation();
}

SerialPortInfo SimulatedDevice::portInfo() const
{
    // Called directly rather than through onDeviceThread: the worker guards its port info with a
    // mutex.
    return m_worker ? m_worker->portInfo() : SerialPortInfo();
}

void SimulatedDevice::unplug()
{
    onDeviceThread([this] { m_worker->unplug(); });
}

void SimulatedDevice::replug()
{
    onDeviceThread([this] { m_worker->plugIn(false); });
}

void SimulatedDevice::reenumerateAsBootloader()
{
    onDeviceThread([this] { m_worker->plugIn(true); });
}

void SimulatedDevice::sendGarbage(int bytes)
{
    std::string garbage(std::size_t(qMax(0, bytes)), '\0');
    for (char& byte : garbage)
        byte = char(QRandomGenerator::global()->bounded(256));
    onDeviceThread([this, &garbage] { m_worker->sendRaw(garbage); });
}

void SimulatedDevice::sendBytes(const QByteArray& bytes)
{
    const std::string raw(bytes.constData(), std::size_t(bytes.size()));
    onDeviceThread([this, &raw] { m_worker->sendRaw(raw); });
}

void SimulatedDevice::sendHugeLengthPrefix()
{
    // About 4 GB announced, then a few bytes of what never completes.
    const std::string prefix("\xF0\xFF\xFF\xFF\x08\x01", 6);
    onDeviceThread([this, &prefix] { m_worker->sendRaw(prefix); });
}

// The default case 250 gives the tag (250 << 3) | 2 = 2002, written as the varint D2 0F. With the
// version before it and a zero length after it the payload is 08 01 D2 0F 00, sent behind the
// length 05 00 00 00. Numbers below 1 count as 1.
void SimulatedDevice::sendUnknownCase(int caseNumber)
{
    // version = 1, then an empty length-delimited field caseNumber.
    std::string payload("\x08\x01", 2);
    quint32 tag = (quint32(qMax(1, caseNumber)) << 3) | 2u;
    while (tag >= 0x80) {
        payload.push_back(char((tag & 0x7F) | 0x80));
        tag >>= 7;
    }
    payload.push_back(char(tag));
    payload.push_back('\0');
    std::string frame;
    const quint32 size = quint32(payload.size());
    for (int shift = 0; shift < 32; shift += 8)
        frame.push_back(char((size >> shift) & 0xFF));
    frame += payload;
    onDeviceThread([this, &frame] { m_worker->sendRaw(frame); });
}

void SimulatedDevice::setAnswerDelayMs(int ms)
{
    // Stored as well as passed on: on a stopped device only the stored value changes, and the next
    // start uses it. The setters below do the same.
    m_options.answerDelayMs = ms;
    onDeviceThread([this, ms] { m_worker->setAnswerDelayMs(ms); });
}

void SimulatedDevice::setSplitIntoSingleBytes(bool split)
{
    m_options.splitIntoSingleBytes = split;
    onDeviceThread([this, split] { m_worker->setSplitIntoSingleBytes(split); });
}

void SimulatedDevice::setLinkPacing(int pieceBytes, bool randomPieces, int bytesPerSecond)
{
    m_options.pieceBytes = pieceBytes;
    m_options.randomPieces = randomPieces;
    m_options.bytesPerSecond = bytesPerSecond;
    onDeviceThread([this, pieceBytes, randomPieces, bytesPerSecond] {
        m_worker->setLinkPacing(pieceBytes, randomPieces, bytesPerSecond);
    });
}

void SimulatedDevice::setCanFramesPerSecond(int framesPerSecond)
{
    m_options.canFramesPerSecond = framesPerSecond;
    onDeviceThread([this, framesPerSecond] { m_worker->setCanFramesPerSecond(framesPerSecond); });
}

void SimulatedDevice::setPushRateHz(int rateHz)
{
    m_options.pushRateHz = rateHz;
    onDeviceThread([this, rateHz] { m_worker->setPushRateHz(rateHz); });
}

QList<QByteArray> SimulatedDevice::receivedCommands() const
{
    return m_record->receivedCommands();
}

QList<int> SimulatedDevice::receivedCases() const
{
    return m_record->receivedCases();
}

void SimulatedDevice::clearReceived()
{
    m_record->clearReceived();
}

QList<QByteArray> SimulatedDevice::sentResponses() const
{
    return m_record->sentResponses();
}

void SimulatedDevice::clearSent()
{
    m_record->clearSent();
}
