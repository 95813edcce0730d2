#pragma once

#include "framereceiver.h"
#include "pseudoterminal.h"
#include "serialportinfo.h"
#include "simulatedfirmware.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <string>

class PortSource;
class QSocketNotifier;
class QTimer;
class TrafficRecord;

struct SimulatedDeviceOptions;

// The device's thread: the firmware, its clock, the pseudo-terminal and the
// USB side (which port it is listed as). Everything but portInfo() is
// called on that thread.
class SimulatedDeviceWorker : public QObject
{
    Q_OBJECT
public:
    SimulatedDeviceWorker(PortSource* ports, const SimulatedDeviceOptions& options,
                          std::shared_ptr<TrafficRecord> record);
    ~SimulatedDeviceWorker() override;

    bool plugIn(bool bootloader);
    void unplug();
    void shutdown();

    void sendRaw(const std::string& bytes);
    void setAnswerDelayMs(int ms) { m_answerDelayMs = qMax(0, ms); }
    void setSplitIntoSingleBytes(bool split) { m_splitIntoSingleBytes = split; }
    void setLinkPacing(int pieceBytes, bool randomPieces, int bytesPerSecond);
    void setCanFramesPerSecond(int framesPerSecond) { m_firmware.setCanFramesPerSecond(framesPerSecond); }
    void setPushRateHz(int rateHz) { m_firmware.setPushRateHz(rateHz); }

    SerialPortInfo portInfo() const; // any thread

    // A burst larger than this waits for the client before streams add more.
    static constexpr std::size_t kStreamBacklogBytes = 1u << 20;
    static constexpr std::size_t kAnswerBacklogBytes = 16u << 20;
    static constexpr int kTickMs = 5;
    static constexpr int kReenumerationMs = 300;

private:
    quint32 deviceMs() const;
    void tick();
    void readCommands();
    void handlePayload(std::string&& payload);
    void queueAnswer(const device::Response& response);
    void queueFrame(const device::Response& response);
    void appendFrame(const std::string& payload);
    void flushOutput();
    void writeSingleBytes();
    void writePieces();
    void checkClient();
    void clientLeft();
    void dropNotifiers();
    void closePort();
    void reenumerateLater(bool bootloader);

    PortSource* m_ports;
    QString m_serialNumber;
    std::shared_ptr<TrafficRecord> m_record;
    std::function<void(const std::string&)> m_onResponseQueued;
    SimulatedFirmware m_firmware;
    FrameReceiver m_receiver;
    PseudoTerminal m_terminal;
    QElapsedTimer m_clock;
    quint32 m_uptimeAtStartMs;
    int m_answerDelayMs;
    bool m_splitIntoSingleBytes;
    int m_pieceBytes = 0;
    bool m_randomPieces = false;
    int m_bytesPerSecond = 0;
    // Bytes the rate allows now, refilled by the clock, and whether a paced
    // write waits for the next refill.
    double m_paceCredit = 0;
    QElapsedTimer m_paceClock;
    bool m_paceWaiting = false;
    quint32 m_pieceSeed = 0x9e3779b9u;

    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_tickTimer = nullptr;
    QTimer* m_reenumerationTimer = nullptr;
    bool m_reenumerateAsBootloader = false;
    bool m_clientPresent = false;

    struct DelayedAnswer {
        qint64 dueMs;
        std::string payload;
    };
    std::deque<DelayedAnswer> m_delayedAnswers;
    std::string m_output;
    std::size_t m_outputOffset = 0;

    mutable QMutex m_infoMutex;
    SerialPortInfo m_portInfo;
};
