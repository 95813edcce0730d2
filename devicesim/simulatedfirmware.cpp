/*
 * Acts on decoded host commands one at a time and produces the traffic the device sends by itself.
 * handle() changes the logging, relaying, adaptation, fault and block state and writes its answers
 * to the sink before it returns; advance() later reads the same flags and due times and emits what
 * has fallen due. Streams therefore move only when advance() is called with a newer device time.
 * Nothing here takes a lock, so calls on one object must not overlap.
 */
#include "simulatedfirmware.h"

#include "simulatedconfiguration.h"

#include <algorithm>

namespace {

constexpr std::size_t kBlockCount = 8;

device::FaultItem faultItem(quint32 type, quint32 mode, quint32 category, quint32 component,
                            quint32 fault)
{
    device::FaultItem item;
    item.set_type(type);
    item.set_mode(mode);
    item.set_category(category);
    item.set_component_id(component);
    item.set_fault_id(fault);
    return item;
}

bool isActive(const device::FaultItem& item)
{
    return item.mode() != 4; // 4 = inactive
}

} // namespace

SimulatedFirmware::SimulatedFirmware(FirmwareSettings settings) : m_settings(settings)
{
    m_blocks[0] = SimulatedConfiguration::storedBlock(SimulatedConfiguration::mainConfiguration(), 12);
    for (std::size_t block = 1; block < kBlockCount; ++block)
        m_blocks[block] = SimulatedConfiguration::erasedBlock();
    // The loop has already erased block 6, so the setting only decides whether it is filled again.
    if (!m_settings.block6Erased)
        m_blocks[6] = SimulatedConfiguration::storedBlock(SimulatedConfiguration::chassisConfiguration(), 8);

    m_faults = {
        faultItem(2, 2, 3, 12, 17),  // fault, continuous
        faultItem(1, 1, 5, 4, 2),    // warning, intermittent
        faultItem(2, 3, 7, 1, 40),   // fault, run fault
        faultItem(1, 4, 3, 12, 9),   // warning, inactive
    };
    // Going through the setters holds the initial rates to the same limits as later changes.
    setCanFramesPerSecond(m_settings.canFramesPerSecond);
    setPushRateHz(m_settings.pushRateHz);
}

void SimulatedFirmware::setCanFramesPerSecond(int framesPerSecond)
{
    // 8000 classic frames a second already fill a 1 Mbit/s bus.
    m_settings.canFramesPerSecond = std::clamp(framesPerSecond, 0, 20000);
}

void SimulatedFirmware::setPushRateHz(int rateHz)
{
    // Zero stops pushing without ending the logging state, because advance() skips a rate of 0. At
    // the upper limit the period is 0.1 ms, so about ten samples carry the same millisecond
    // timestamp.
    m_settings.pushRateHz = std::clamp(rateHz, 0, 10000);
}

std::string SimulatedFirmware::configurationBlock(quint32 block) const
{
    // A block number past the end reads as erased, so a read request gets an answer for any
    // number.
    return block < kBlockCount ? m_blocks[block] : SimulatedConfiguration::erasedBlock();
}

void SimulatedFirmware::stopStreams()
{
    // The channel list, the sample number and a running adaptation stay as they are; advance()
    // still reports the adaptation.
    m_logging = false;
    m_relayingCan = false;
}

// The return value is a request to the caller. A reset leaves m_bootloader alone here; the mode
// changes only through setBootloader().
SimulatedFirmware::UsbRequest SimulatedFirmware::handle(const device::Command& command, quint32 deviceMs,
                                                        const ResponseSink& sink)
{
    if (m_bootloader) {
        // The bootloader speaks its own dialect; of the application's
        // requests it only knows the reset that starts the firmware.
        return command.req_case() == device::Command::kReset ? UsbRequest::ReenumerateAsApplication
                                                             : UsbRequest::None;
    }

    device::Response response;
    response.set_version(1);
    switch (command.req_case()) {
    case device::Command::kResetToBootloader:
        // Bootloader mode merely suspends advance(), so a flag left set here would resume its
        // stream once the application is back.
        stopStreams();
        return UsbRequest::ReenumerateAsBootloader;
    case device::Command::kCandumpStart:
        response.mutable_candump_start();
        sink(response);
        // A first start makes a frame due at once. A repeated start must keep the running
        // schedule: with a 5 ms period and the next frame due at 1005, resetting at 1003 would
        // send one early. The test has to come before the flag is set.
        if (!m_relayingCan)
            m_nextCanFrameMs = deviceMs;
        m_relayingCan = true;
        break;
    case device::Command::kCandumpStop:
        m_relayingCan = false;
        response.mutable_candump_stop();
        sink(response);
        break;
    case device::Command::kCanSendMessage:
        answerCanSend(command.can_send_message(), deviceMs, sink);
        break;
    case device::Command::kLoggerStart: {
        // The firmware's channel table has room for this many entries; a
        // longer list is cut rather than letting every sample balloon.
        const auto& channels = command.logger_start().channels();
        m_channels.assign(channels.begin(),
                          channels.begin() + std::min(channels.size(), kMaxStartedChannels));
        // Decides whether advance() pushes samples; without it they go out only in answer to
        // kLoggerData.
        m_passive = command.logger_start().passive();
        m_logging = true;
        // Unlike the CAN start, a repeated logger start begins afresh, with sample 0 due now.
        m_sampleNumber = 0;
        m_nextPushMs = deviceMs;
        response.mutable_logger_started();
        sink(response);
        break;
    }
    case device::Command::kLoggerStop:
        m_logging = false;
        response.mutable_logger_stopped();
        sink(response);
        break;
    case device::Command::kLoggerData:
        // Logging need not be running: the last started list is used, and before any start the
        // sample has no values.
        answerLoggerData(deviceMs, sink);
        break;
    case device::Command::kVirtualInputSet: {
        // The number comes from the host and indexes an array, so one outside the range is
        // ignored. No answer is sent either way.
        const int input = command.virtual_input_set().input();
        if (input >= 0 && input < ChannelWaveforms::kVirtualInputCount)
            m_virtualInputs[std::size_t(input)] = command.virtual_input_set().value();
        break;
    }
    case device::Command::kReadConfiguration: {
        const quint32 block = command.read_configuration().block();
        auto* answer = response.mutable_read_configuration();
        answer->set_first(1);
        answer->set_block_number(block);
        answer->set_payload(configurationBlock(block));
        sink(response);
        break;
    }
    case device::Command::kWriteConfiguration: {
        const quint32 block = command.write_configuration().block();
        // The number is echoed either way and the result tells the cases apart: block 7 is stored
        // with result 0, block 8 is refused with result 1.
        const bool stored = block < kBlockCount;
        if (stored)
            m_blocks[block] = command.write_configuration().data();
        response.mutable_write_configuration()->set_block(block);
        response.mutable_write_configuration()->set_result(stored ? 0 : 1);
        sink(response);
        break;
    }
    case device::Command::kEraseConfiguration: {
        const quint32 block = command.erase_configuration().block();
        const bool erased = block < kBlockCount;
        if (erased)
            m_blocks[block] = SimulatedConfiguration::erasedBlock();
        response.mutable_erase_configuration()->set_block(block);
        response.mutable_erase_configuration()->set_result(erased ? 0 : 1);
        sink(response);
        break;
    }
    case device::Command::kWriteCalibration:
        // Only the size is reported back; the data itself is not kept.
        response.mutable_write_calibration()->set_size(quint32(command.write_calibration().data().size()));
        response.mutable_write_calibration()->set_result(0);
        sink(response);
        break;
    case device::Command::kDriverCalibrationStart:
        response.mutable_driver_calibration_start();
        sink(response);
        // Started at 1000, the adaptation reports busy now, then from advance() at 1500, 2000 and
        // 2500, and idle at 3000, if advance() is called at those times. A second start while it
        // runs moves the end later.
        m_adapting = true;
        m_adaptationEndMs = deviceMs + kAdaptationMs;
        sendAdaptationStatus(true, sink);
        m_nextAdaptationStatusMs = deviceMs + kAdaptationStatusEveryMs;
        break;
    case device::Command::kDriverCalibrationStatus:
        sendAdaptationStatus(m_adapting, sink);
        break;
    case device::Command::kFaultGetFaultCount:
        sendFaultCount(sink);
        break;
    case device::Command::kFaultGetFaults:
        sendFaults(sink);
        break;
    case device::Command::kFaultCleanFaults:
        // Active faults survive: with the initial list, the count goes from 3 active of 4 to 3 of
        // 3.
        m_faults.erase(std::remove_if(m_faults.begin(), m_faults.end(),
                                      [](const device::FaultItem& item) { return !isActive(item); }),
                       m_faults.end());
        response.mutable_fault_clean_faults();
        sink(response);
        break;
    default:
        // Requests without an answer (ping, ids, bus setup, tuners, scope)
        // and anything unknown.
        break;
    }
    return UsbRequest::None;
}

void SimulatedFirmware::answerLoggerData(quint32 deviceMs, const ResponseSink& sink)
{
    device::Response response;
    response.set_version(1);
    auto* data = response.mutable_logger_data();
    // Polled and pushed samples share this counter, so a client that mixes them sees one sequence.
    data->set_number(m_sampleNumber++);
    data->set_timestamp(deviceMs);
    auto* values = data->mutable_values();
    // AddAlreadyReserved() does not grow the field, so room for every channel must be set aside
    // first.
    values->Reserve(int(m_channels.size()));
    for (quint32 channel : m_channels) {
        // An unwired channel still yields a value, 0, because leaving it out would shift the ones
        // after it.
        const bool wired = channel < quint32(m_settings.channelCount);
        values->AddAlreadyReserved(
            wired ? ChannelWaveforms::channelValue(int(channel), deviceMs, m_virtualInputs) : 0);
    }
    sink(response);
}

// An accepted frame comes back through the sink as a candump frame, whether or not relaying is on.
void SimulatedFirmware::answerCanSend(const device::CanSendMessageReq& request, quint32 deviceMs,
                                      const ResponseSink& sink)
{
    // A controller cannot put an oversized payload or identifier on the
    // bus: such a request is dropped, as the firmware's driver does.
    const std::size_t limit = request.fd() ? 64 : 8;
    const quint32 idLimit = request.extended() ? 0x1FFFFFFFu : 0x7FFu;
    // A negative net_id has to be caught before the cast below turns it into a huge bus number.
    // For a standard identifier, 0x7FF passes and 0x800 is dropped.
    if (request.data().size() > limit || request.id() > idLimit || request.net_id() < 0)
        return;

    device::Response response;
    response.set_version(1);
    auto* frame = response.mutable_candump_frame();
    frame->set_bus(quint32(request.net_id()));
    frame->set_time(deviceMs);
    frame->set_id(request.id());
    frame->set_extended(request.extended());
    frame->set_fd(request.fd());
    frame->set_brs(request.fd());
    std::string data = request.data();
    // CAN FD has no payload length between 8 and 12 bytes, for one, so the data is filled with
    // zeros up to the length canFdLength() gives.
    if (request.fd())
        data.resize(std::size_t(canFdLength(int(data.size()))), '\0');
    frame->set_data(std::move(data));
    sink(response);
}

void SimulatedFirmware::sendAdaptationStatus(bool busy, const ResponseSink& sink)
{
    device::Response response;
    response.set_version(1);
    response.mutable_driver_calibration_status()->set_status(busy ? 1 : 0);
    sink(response);
}

void SimulatedFirmware::sendFaultCount(const ResponseSink& sink)
{
    device::Response response;
    response.set_version(1);
    auto* count = response.mutable_fault_get_fault_count();
    count->set_active(int(std::count_if(m_faults.begin(), m_faults.end(), isActive)));
    count->set_total(int(m_faults.size()));
    sink(response);
}

void SimulatedFirmware::sendFaults(const ResponseSink& sink)
{
    device::Response response;
    response.set_version(1);
    auto* list = response.mutable_fault_get_faults();
    for (const device::FaultItem& item : m_faults)
        *list->add_faults() = item;
    sink(response);
}

void SimulatedFirmware::advance(quint32 deviceMs, const ResponseSink& sink)
{
    if (m_bootloader)
        return;
    const double now = deviceMs;
    // Bounds the work after a long gap: at 5000, a due time of 4000 is raised to 4800, and a 100
    // Hz stream sends 21 samples instead of 101.
    const double oldest = now - kMaxCatchUpMs;

    if (m_logging && m_passive && m_settings.pushRateHz > 0) {
        // Kept as a fraction so that rates which do not divide 1000 hold on average: 300 Hz steps
        // by 3.33 ms, where whole milliseconds would give 333 Hz.
        const double period = 1000.0 / m_settings.pushRateHz;
        m_nextPushMs = std::max(m_nextPushMs, oldest);
        while (m_nextPushMs <= now) {
            // The sample carries the time it was due, not the time of this call, so samples caught
            // up together stay spaced by the period.
            answerLoggerData(quint32(m_nextPushMs), sink);
            m_nextPushMs += period;
        }
    }

    // These frames follow all samples pushed in this call, so the sink does not see the two
    // streams merged by timestamp.
    if (m_relayingCan && m_settings.canFramesPerSecond > 0) {
        const double period = 1000.0 / m_settings.canFramesPerSecond;
        m_nextCanFrameMs = std::max(m_nextCanFrameMs, oldest);
        // One message is reused for all frames. Each pass sets every field again, and the sink
        // must be done with it when it returns.
        device::Response response;
        response.set_version(1);
        auto* frame = response.mutable_candump_frame();
        while (m_nextCanFrameMs <= now) {
            const quint32 time = quint32(m_nextCanFrameMs);
            // Both buses send one frame per period, so a setting of 200 gives 400 responses a
            // second.
            for (CanTraffic* bus : {&m_bus1, &m_bus2}) {
                CanTrafficFrame next = bus->next(time);
                frame->set_bus(next.bus);
                frame->set_time(time);
                frame->set_id(next.id);
                frame->set_extended(next.extended);
                frame->set_fd(next.fd);
                frame->set_brs(next.brs);
                frame->set_data(std::move(next.data));
                sink(response);
            }
            m_nextCanFrameMs += period;
        }
    }

    if (m_adapting) {
        // The end is tested first, so when a status is due at the same moment only the idle one
        // goes out. After a gap, missed busy statuses are not made up.
        if (deviceMs >= m_adaptationEndMs) {
            m_adapting = false;
            sendAdaptationStatus(false, sink);
        } else if (deviceMs >= m_nextAdaptationStatusMs) {
            sendAdaptationStatus(true, sink);
            m_nextAdaptationStatusMs = deviceMs + kAdaptationStatusEveryMs;
        }
    }
}
