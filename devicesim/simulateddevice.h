#pragma once

#include "serialportinfo.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <string>

class PortSource;
class SimulatedDeviceWorker;
class TrafficRecord;

struct SimulatedDeviceOptions {
    QString serialNumber = QStringLiteral("SIM00001");
    int pushRateHz = 100;            // passive-mode data rate
    int canFramesPerSecond = 200;    // per bus; 8000 ~ saturated 1 Mbit/s classic
    bool block6Erased = false;
    int answerDelayMs = 0;           // every answer this late (the streams are not held back)
    bool splitIntoSingleBytes = false;
    // How the byte stream leaves, as serial adapters deliver it: in pieces
    // of this many bytes across frame edges (0: as queued), of a random size
    // from 1 to pieceBytes, and at most this many bytes a second (0: no limit).
    int pieceBytes = 0;
    bool randomPieces = false;
    int bytesPerSecond = 0;
    int channelCount = 128;          // logger channels wired up; others read 0
    quint32 uptimeAtStartMs = 754321; // the device clock when the simulation starts
    int sentResponsesKept = 100000;  // 0: keep none
    // Called on the device's thread with every Response payload it queues
    // for the port, in send order; for counting or recording what a long
    // run sent without keeping it.
    std::function<void(const std::string& payload)> onResponseQueued;
};

// A device on a pseudo-terminal, answering as the firmware does. The
// firmware and the link run on a thread of their own, so a client sees a
// real serial link with real timing. Its port is listed in the PortSource
// like any other device port; the PortSource must outlive the device.
// The control functions block until the device's thread has carried them out.
class SimulatedDevice : public QObject
{
    Q_OBJECT
public:
    explicit SimulatedDevice(PortSource* ports, SimulatedDeviceOptions options = {}, QObject* parent = nullptr);
    ~SimulatedDevice() override; // stops the thread, removes its port from `ports`

    bool start(); // opens the pseudo-terminal, registers its port in `ports` (if not null)
    void stop();
    bool isRunning() const;

    QString portPath() const;        // the slave path, e.g. /dev/pts/7; empty while unplugged
    SerialPortInfo portInfo() const; // vid 0x04D8, pid 0xEEF0 (0xEEEF in bootloader), serial, systemLocation = portPath

    // Fault injection. Unplugging closes the pseudo-terminal, so a client's
    // port fails as with a pulled cable; replugging opens a new one.
    void unplug();
    void replug();                  // registers again as application firmware
    void reenumerateAsBootloader(); // unplug, then register with pid 0xEEEF
    void sendGarbage(int bytes);
    // These bytes, as they are, between two frames.
    void sendBytes(const QByteArray& bytes);
    void sendHugeLengthPrefix();
    // A Response whose only member has this case number; the default is one the protocol does not use.
    void sendUnknownCase(int caseNumber = 250);
    void setAnswerDelayMs(int ms);
    void setSplitIntoSingleBytes(bool split);
    void setLinkPacing(int pieceBytes, bool randomPieces, int bytesPerSecond);
    void setCanFramesPerSecond(int framesPerSecond);
    void setPushRateHz(int rateHz);

    // Thread-safe record of what the device received, for tests.
    QList<QByteArray> receivedCommands() const; // raw payloads in arrival order
    QList<int> receivedCases() const;           // req case numbers in arrival order, -1 when unparsable
    void clearReceived();
    // Raw Response payloads in send order, as queued for the port: the last
    // sentResponsesKept of them. Nothing is queued while no client has the port open.
    QList<QByteArray> sentResponses() const;
    void clearSent();

private:
    template <typename Function>
    void onDeviceThread(Function&& function) const;

    PortSource* m_ports;
    SimulatedDeviceOptions m_options;
    std::shared_ptr<TrafficRecord> m_record;
    QThread m_thread;
    SimulatedDeviceWorker* m_worker = nullptr; // lives on m_thread, deleted when it ends
};
