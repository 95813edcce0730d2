#pragma once

#include "framereceiver.h"
#include "serialportinfo.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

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
    bool isLinkLost() const { return m_linkLost; }
    void close();
    void commandSend(std::string payload);

    std::string getSerialNumber() const;
    unsigned short getVid() const;
    unsigned short getPid() const;
    SerialPortInfo getOpenedPort() const;
    std::string error() const;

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

    // A frame still incomplete after this much receiving time is taken for
    // the result of noise read as a length: it is dropped when the next bytes
    // arrive, and reading starts over with them. Of the time between two
    // receive passes at most kCountedGapMs counts, so a busy thread (the
    // bytes were there, just not read) never drops a real frame.
    static constexpr int kIncompleteFrameMs = 500;
    static constexpr int kCountedGapMs = 100;

signals:
    void commandRead(std::string payload);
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
    // Receiving time spent on the current incomplete frame, and the clock
    // between receive passes that feeds it.
    qint64 m_incompleteFrameMs = 0;
    QElapsedTimer m_passClock;
    QTimer pollTimer;
    QTimer reconnectTimer;
    // True while the receive loop runs: handlers it calls must not delete
    // the port under it.
    bool m_receiving = false;
    bool m_linkLost = false;
};
