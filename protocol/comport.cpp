#include "comport.h"

#include "hexdump.h"
#include "portlookup.h"
#include "portsource.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPointer>
#include <QSerialPort>
#include <QThread>

#include "tracesink.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <limits>

namespace {

const PortSource& systemPorts()
{
    static const PortSource source(true);
    return source;
}

} // namespace

ComPort::ComPort(const PortSource* ports)
    : m_ports(ports),
      port(new QSerialPort(this)),
      m_receiver(
          [this](std::string&& payload) {
              flushTrace();
              emit commandRead(std::move(payload));
          },
          [this](const std::string& line) {
              m_trace.append(line);
              m_trace.push_back('\n');
          })
{
    // Children, so that they move with the port to a link thread.
    pollTimer.setParent(this);
    reconnectTimer.setParent(this);
    pollTimer.setInterval(1000);
    reconnectTimer.setInterval(100);
    m_receiver.setOversizeHandler([this](quint32 length) { emit frameTooLong(length); });
}

void ComPort::setPayloadCheck(FrameReceiver::PayloadCheck frameCheck, FrameReceiver::PayloadCheck landingCheck,
                              quint32 maxLength)
{
    m_receiver.setPayloadCheck(std::move(frameCheck), std::move(landingCheck), maxLength);
}

void ComPort::setPrefixCheck(std::unique_ptr<PayloadPrefixCheck> prefixCheck)
{
    m_receiver.setPrefixCheck(std::move(prefixCheck));
}

ComPort::~ComPort()
{
    close();
}

const PortSource& ComPort::ports() const
{
    return m_ports ? *m_ports : systemPorts();
}

void ComPort::releasePort()
{
    if (!port)
        return;
    port->disconnect(this);
    if (port->isOpen())
        port->close();
    // Inside the receive loop the port is still being read from; it goes once
    // control is back in the event loop, and with its parent at the latest.
    if (m_receiving)
        port->deleteLater();
    else
        delete port;
    port = nullptr;
}

bool ComPort::open(const SerialPortInfo& info)
{
    // The old port must let go of the device before the new one opens it.
    releasePort();
    port = new QSerialPort(this);
    serialNumber = info.serialNumber();
    port->setPortName(info.systemLocation().isEmpty() ? info.portName() : info.systemLocation());
    connect(port, &QSerialPort::readyRead, this, &ComPort::dataAvaliable);
    const QPointer<QSerialPort> opened(port);
    connect(port, &QSerialPort::errorOccurred, this, [this, opened](QSerialPort::SerialPortError error) {
        // A vanished device keeps the port readable with an error on every
        // read, which would spin the event loop; let go of it, but not from
        // inside the port's own notification.
        if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError)
            QMetaObject::invokeMethod(this, [this, opened] { dropDeadPort(opened); }, Qt::QueuedConnection);
    });
    connect(&pollTimer, &QTimer::timeout, this, &ComPort::dataAvaliable, Qt::UniqueConnection);
    portInfo = info;
    resetReceiver();
    m_linkLost = false;

    if (!port->open(QIODevice::ReadWrite)) {
        pollTimer.stop();
        return false;
    }
    // Bytes the device sent before anyone listened belong to no request of
    // this connection, and may end in the middle of a frame.
    port->clear(QSerialPort::Input);
    pollTimer.start();
    return true;
}

bool ComPort::isOpen() const
{
    return port && (port->isOpen() || m_linkLost);
}

void ComPort::dropDeadPort(const QPointer<QSerialPort>& deadPort)
{
    if (!deadPort || port != deadPort || !port->isOpen())
        return;
    m_linkLost = true;
    pollTimer.stop();
    port->close();
    resetReceiver();
    emit linkLost();
}

void ComPort::close()
{
    if (!isOpen())
        return;
    pollTimer.stop();
    disconnect(&pollTimer, &QTimer::timeout, this, &ComPort::dataAvaliable);
    releasePort();
    m_linkLost = false;
    // What was buffered of a partial frame belonged to the closed port.
    resetReceiver();
}

void ComPort::commandSend(std::string payload)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, payload = std::move(payload)]() mutable { commandSend(std::move(payload)); },
            Qt::QueuedConnection);
        return;
    }
    if (!port || !port->isOpen() || payload.size() > std::numeric_limits<quint32>::max()) {
        writeTraceLine("Failed to send data");
        // Through the trace sink, so that it keeps its place behind the line.
        writeTrace(hexDump(payload.data(), payload.size()));
        return;
    }

    const auto size = static_cast<quint32>(payload.size());
    QByteArray frame;
    frame.reserve(int(4 + payload.size()));
    for (int shift = 0; shift < 32; shift += 8)
        frame.append(char((size >> shift) & 0xFF));
    frame.append(payload.data(), int(payload.size()));

    {
        QMutexLocker lock(&writeMutex);
        // Straight to the descriptor when nothing waits before it: the
        // port's own path arms and disarms a write notifier for every frame,
        // a wake-up of the thread each. What the descriptor does not take
        // goes the port's way, behind what was written.
        qint64 written = 0;
        const qintptr descriptor = port->handle();
        if (descriptor >= 0 && port->bytesToWrite() == 0) {
            const ssize_t result = ::write(int(descriptor), frame.constData(), std::size_t(frame.size()));
            written = result > 0 ? qint64(result) : 0;
        }
        if (written < frame.size()) {
            port->write(frame.constData() + written, frame.size() - written);
            port->flush();
        }
    }
    // The marks of before the write, after it, after the flush and after the
    // unlock, as one line in one write: the order they stand for holds.
    writeTraceLine("<<==>>X");
}

std::string ComPort::getSerialNumber() const
{
    return serialNumber.toStdString();
}

unsigned short ComPort::getVid() const
{
    return portInfo.vendorIdentifier();
}

unsigned short ComPort::getPid() const
{
    return portInfo.productIdentifier();
}

SerialPortInfo ComPort::getOpenedPort() const
{
    return portInfo;
}

bool ComPort::permissionDenied() const
{
    return port && port->error() == QSerialPort::PermissionError;
}

std::string ComPort::error() const
{
    return port ? port->errorString().toStdString() : std::string();
}

void ComPort::dataAvaliable()
{
    // A handler that spins the event loop lands here again; the outer loop
    // reads what arrived meanwhile, so frames keep their order.
    if (m_receiving || !port || !port->isOpen())
        return;
    TraceBatch batch;
    m_receiving = true;
    do {
        const QByteArray chunk = port->readAll();
        m_receiver.feed(chunk.constData(), std::size_t(chunk.size()));
    } while (port && port->isOpen() && port->bytesAvailable() > 0);
    m_receiving = false;
    flushTrace();
}

void ComPort::resetReceiver()
{
    m_receiver.reset();
}

void ComPort::flushTrace()
{
    // The receiver's lines of one pass leave in one write, flushed before the
    // payload is handled: the same text, without a system call per line.
    writeTrace(m_trace);
    m_trace.clear();
}

bool ComPort::waitForPort(bool bootloader, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const SerialPortInfo found = bootloader ? getBootloaderPortBySerialNumber(serialNumber, ports())
                                                : getDevicePortBySerialNumber(serialNumber, ports());
        if (!found.isNull())
            return true;
        qint64 sleepMs = 200;
        if (timeoutMs >= 0) {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                return false;
            sleepMs = qMin<qint64>(sleepMs, left);
        }
        QThread::msleep(static_cast<unsigned long>(sleepMs));
    }
}

bool ComPort::waitForPortAvaliable(int timeoutMs)
{
    return waitForPort(true, timeoutMs);
}

bool ComPort::waitForDevicePortAvaliable(int timeoutMs)
{
    return waitForPort(false, timeoutMs);
}

void ComPort::reconnect()
{
    connect(&reconnectTimer, &QTimer::timeout, this, &ComPort::reconnectBootloderService,
            Qt::UniqueConnection);
    reconnectTimer.start();
    reconnectBootloderService();
}

void ComPort::reconnectDevice()
{
    reconnect();
}

SerialPortInfo ComPort::reopenFoundPort()
{
    const SerialPortInfo found = getPortBySerialNumber(serialNumber, ports());
    if (found.isNull() || !open(found))
        return {};
    if (isBootloaderPort(found))
        emit bootloaderReconnected();
    else if (isDevicePort(found))
        emit deviceReconnected();
    return found;
}

void ComPort::reconnectBootloderService()
{
    if (reopenFoundPort().isNull())
        return;
    reconnectTimer.stop();
    disconnect(&reconnectTimer, &QTimer::timeout, this, &ComPort::reconnectBootloderService);
}

void ComPort::reconnectDeviceService()
{
    if (reopenFoundPort().isNull())
        return;
    reconnectTimer.stop();
}
