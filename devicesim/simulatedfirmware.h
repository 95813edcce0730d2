#pragma once

#include "cantraffic.h"
#include "channelwaveforms.h"
#include "device.pb.h"

#include <QtGlobal>

#include <functional>
#include <string>
#include <vector>

struct FirmwareSettings {
    int pushRateHz = 100;
    int canFramesPerSecond = 200; // per bus
    int channelCount = ChannelWaveforms::kLoggerChannelCount; // channels wired up
    bool block6Erased = false;
};

// The firmware's side of the protocol, without any port or clock of its
// own: it is handed each request with the device time it arrived at, and
// asked for whatever it sends by itself up to a device time. Responses go
// to the sink in the order the firmware sends them.
class SimulatedFirmware
{
public:
    using ResponseSink = std::function<void(const device::Response&)>;

    // What the firmware asks of the USB side.
    enum class UsbRequest { None, ReenumerateAsBootloader, ReenumerateAsApplication };

    explicit SimulatedFirmware(FirmwareSettings settings = {});

    UsbRequest handle(const device::Command& command, quint32 deviceMs, const ResponseSink& sink);
    // Pushed logger data, relayed CAN frames and adaptation status up to deviceMs.
    void advance(quint32 deviceMs, const ResponseSink& sink);
    // The host went away: end data pushing and CAN relaying.
    void stopStreams();

    void setBootloader(bool bootloader) { m_bootloader = bootloader; }
    bool isBootloader() const { return m_bootloader; }
    void setCanFramesPerSecond(int framesPerSecond);
    void setPushRateHz(int rateHz);
    bool isLogging() const { return m_logging; }
    bool isRelayingCan() const { return m_relayingCan; }

    std::string configurationBlock(quint32 block) const;

    static constexpr quint32 kAdaptationMs = 2000;
    static constexpr quint32 kAdaptationStatusEveryMs = 500;
    // Time the firmware keeps pace with at most; older backlog is dropped,
    // as a firmware whose USB queue overflowed would.
    static constexpr quint32 kMaxCatchUpMs = 200;
    static constexpr int kMaxStartedChannels = 1024;

private:
    void answerLoggerData(quint32 deviceMs, const ResponseSink& sink);
    void answerCanSend(const device::CanSendMessageReq& request, quint32 deviceMs,
                       const ResponseSink& sink);
    void sendAdaptationStatus(bool busy, const ResponseSink& sink);
    void sendFaultCount(const ResponseSink& sink);
    void sendFaults(const ResponseSink& sink);

    FirmwareSettings m_settings;
    bool m_bootloader = false;

    ChannelWaveforms::VirtualInputs m_virtualInputs{};
    std::vector<quint32> m_channels;
    bool m_logging = false;
    bool m_passive = false;
    quint32 m_sampleNumber = 0;
    double m_nextPushMs = 0;

    bool m_relayingCan = false;
    CanTraffic m_bus1{1};
    CanTraffic m_bus2{2};
    double m_nextCanFrameMs = 0;

    bool m_adapting = false;
    quint32 m_adaptationEndMs = 0;
    quint32 m_nextAdaptationStatusMs = 0;

    std::vector<device::FaultItem> m_faults;
    std::string m_blocks[8];
};
