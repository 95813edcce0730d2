#pragma once

#include "framereceiver.h"
#include "serialportinfo.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <string>

class QSerialPort;
class PortSource;

// Owns the serial port of the device and moves whole payloads over it, each
// framed by a 4-byte little-endian length. Received payloads are announced
// one by one through commandRead; trace lines go to standard output.
class ComPort : public QObject
{
    Q_OBJECT
public:
    // Ports are looked up in `ports` for reconnection; null: the system's ports.
    explicit ComPort(const PortSource* ports = nullptr);
    ~ComPort() override;

    bool open(const SerialPortInfo& info);
    // Stays true after the device vanished until close() is called: the
    // owner decides when the connection is over.
    bool isOpen() const;
    // The port failed while open (device gone); nothing is read or written
    // any more until the next open().
    bool isLinkLost() const { return m_linkLost.load(); }
    void close();
    // Callable from any thread: from another one the frame is written on the
    // port's thread, in the order of the calls.
    void commandSend(std::string payload);

    std::string getSerialNumber() const;
    unsigned short getVid() const;
    unsigned short getPid() const;
    SerialPortInfo getOpenedPort() const;
    std::string error() const;
    // The last open failed for want of permission on the device node.
    bool permissionDenied() const;

    // Block until a bootloader / device port with the last opened serial
    // number exists. A negative timeout waits for ever; false on time-out.
    bool waitForPortAvaliable(int timeoutMs = -1);
    bool waitForDevicePortAvaliable(int timeoutMs = -1);

    // Start the reconnection service (both are the same operation).
    void reconnect();
    void reconnectDevice();
    // True while the reconnection service is trying.
    bool isReconnecting() const { return reconnectTimer.isActive(); }

    const FrameReceiver& receiver() const { return m_receiver; }
    // What a frame of this link looks like, for resynchronising after noise
    // (FrameReceiver::setPayloadCheck).
    void setPayloadCheck(FrameReceiver::PayloadCheck frameCheck, FrameReceiver::PayloadCheck landingCheck,
                         quint32 maxLength);
    void setPrefixCheck(std::unique_ptr<PayloadPrefixCheck> prefixCheck);

signals:
    void commandRead(std::string payload);
    // The open port failed (device gone); isLinkLost() is true from now on.
    void linkLost();
    // A frame announced longer than the link takes was dropped.
    void frameTooLong(quint32 length);
    void deviceReconnected();
    void bootloaderReconnected();

public slots:
    void dataAvaliable();
    void reconnectDeviceService();
    void reconnectBootloderService();

private:
    const PortSource& ports() const;
    void releasePort();
    void dropDeadPort(const QPointer<QSerialPort>& deadPort);
    void flushTrace();
    void resetReceiver();
    bool waitForPort(bool bootloader, int timeoutMs) const;
    SerialPortInfo reopenFoundPort();

    const PortSource* m_ports;
    QSerialPort* port = nullptr;
    SerialPortInfo portInfo;
    QString serialNumber;
    QMutex writeMutex;
    std::string m_trace;
    FrameReceiver m_receiver;
    QTimer pollTimer;
    QTimer reconnectTimer;
    // True while the receive loop runs: handlers it calls must not delete
    // the port under it.
    bool m_receiving = false;
    // Read by the window's thread while the port lives on the link thread.
    std::atomic<bool> m_linkLost{false};
};
