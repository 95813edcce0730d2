/*
 * Turns one serialised device answer into at most one call on the handler of its service.
 * decodeResponse parses the payload into a protobuf Response, switches on the case its oneof
 * holds, converts fields with the helpers in the anonymous namespace and calls the matching
 * interface on the caller's thread. The Response lives only for that call, so handlers get their
 * own copies of lists but only borrowed strings. The handler pointers are the only state kept
 * between payloads. isResponse and isKnownResponse run the same parse without calling a handler.
 */
#include "commandsresponsereceiver.h"

#include "tracesink.h"

#include "device.pb.h"

#include <cstdio>

namespace {

void traceLine(const char* line)
{
    writeTraceLine(line);
}

// Copies a repeated protobuf field, in order, into a vector of its own, since the field dies with
// the Response. The temporary result binds to the handlers' `std::vector<int>&&` parameters, so a
// handler can take over the buffer without a second copy.
template <typename Repeated>
std::vector<int> toVector(const Repeated& values)
{
    return std::vector<int>(values.begin(), values.end());
}

// Only 1 selects the Y axis; 0 and every other number give X. This is the reverse of axisField in
// commandssender.cpp, so the two have to change together.
IMapTuningCommandsResponse::MapAxis toMapAxis(unsigned int axis)
{
    return axis == 1 ? IMapTuningCommandsResponse::MapAxisY : IMapTuningCommandsResponse::MapAxisX;
}

IMapTuningCommandsResponse::MapCommandResult toMapCommandResult(int result)
{
    if (result < 0)
        return IMapTuningCommandsResponse::Ok;
    // OutOfRange (3) is the highest enumerator, so a larger code, say 7, is reported as Failed
    // instead of being cast to a value without a name.
    if (result > 3)
        return IMapTuningCommandsResponse::Failed;
    return static_cast<IMapTuningCommandsResponse::MapCommandResult>(result);
}

// Only 1 reads as Busy; 0, 2 or any other code reads as Idle.
IControlerAdaptationResponse::AdaptationStatus toAdaptationStatus(int status)
{
    return status == 1 ? IControlerAdaptationResponse::Busy : IControlerAdaptationResponse::Idle;
}

// Each cast keeps just the low bits: a category of 65537 becomes 1 in 16 bits, and a type of 257
// becomes 1 in 8 bits.
FaultItemData toFaultItemData(const device::FaultItem& item)
{
    FaultItemData data;
    data.type = static_cast<std::uint8_t>(item.type());
    data.mode = static_cast<std::uint8_t>(item.mode());
    data.category = static_cast<std::uint16_t>(item.category());
    data.componentId = static_cast<std::uint16_t>(item.component_id());
    data.faultId = static_cast<std::uint16_t>(item.fault_id());
    return data;
}

} // namespace

bool isResponse(const std::string& payload)
{
    device::Response response;
    return response.ParseFromString(payload);
}

// Parsing alone is not enough here: protobuf skips field numbers it does not know, so a payload
// with an unfamiliar case still parses but leaves the oneof unset. Such a payload passes
// isResponse and fails this test.
bool isKnownResponse(const std::string& payload)
{
    device::Response response;
    return response.ParseFromString(payload) && response.resp_case() != device::Response::RESP_NOT_SET;
}

// Stores the pointers without taking ownership. Any of them may be null, as decodeResponse tests
// each before use; the others must stay valid for as long as payloads are decoded.
CommandsResponseReceiver::CommandsResponseReceiver(IBootloaderCommandsResponse* bootloader,
                                                   IDataLoggerCommandsResponse* dataLogger,
                                                   IConfigCommandsResponse* config,
                                                   IPidTunerCommandsResponse* pidTuner,
                                                   IMapTuningCommandsResponse* mapTuning,
                                                   IControlerAdaptationResponse* adaptation,
                                                   ICandumpResponse* candump,
                                                   IFaultServiceCommandsResponse* faults,
                                                   IScopeCommandsResponse* scope)
    : m_bootloader(bootloader),
      m_dataLogger(dataLogger),
      m_config(config),
      m_pidTuner(pidTuner),
      m_mapTuning(mapTuning),
      m_adaptation(adaptation),
      m_candump(candump),
      m_faults(faults),
      m_scope(scope)
{
}

// Takes effect with the next logger answer; null makes those answers drop. There is no lock, so it
// must not run while another thread is in decodeResponse.
void CommandsResponseReceiver::setDataLoggerCommandsResponse(IDataLoggerCommandsResponse* dataLogger)
{
    m_dataLogger = dataLogger;
}

void CommandsResponseReceiver::decodeResponse(const std::string& payload)
{
    device::Response response;
    if (!response.ParseFromString(payload))
        return;

    using R = device::Response;
    switch (response.resp_case()) {
    // bootloader_resp3 is a plain value in the oneof, while bootloader_resp4 is a message wrapping
    // one.
    case R::kBootloaderResp3:
        if (m_bootloader)
            m_bootloader->bootloaderResp3(response.bootloader_resp3());
        break;
    case R::kBootloaderResp4:
        if (m_bootloader)
            m_bootloader->bootloaderResp4(response.bootloader_resp4().value());
        break;
    case R::kBootloaderResp5:
        if (m_bootloader)
            m_bootloader->bootloaderResp5();
        break;

    case R::kCandumpStart:
        if (m_candump)
            m_candump->candumpStart();
        break;
    case R::kCandumpStop:
        if (m_candump)
            m_candump->candumpStop();
        break;
    case R::kCandumpFrame:
        if (m_candump) {
            const auto& frame = response.candump_frame();
            // CAN ids have at most 29 bits, so they stay positive as int. The data belongs to the
            // local Response, so a handler that needs the bytes after the call has to copy them.
            m_candump->candump(int(frame.bus()), int(frame.time()), int(frame.id()), frame.extended(),
                               frame.fd(), frame.brs(), frame.data());
        }
        break;

    case R::kLoggerStarted:
        // The logger cases trace before testing the pointer, so the trace shows an answer arriving
        // even when no handler is set.
        traceLine("kLoggerStarted");
        if (m_dataLogger)
            m_dataLogger->loggerStarted();
        break;
    case R::kLoggerStopped:
        traceLine("kLoggerStopped");
        if (m_dataLogger)
            m_dataLogger->loggerStopped();
        break;
    case R::kLoggerData:
        traceLine("kLoggerData");
        if (m_dataLogger) {
            const auto& data = response.logger_data();
            m_dataLogger->loggerDataReceived(data.number(), data.timestamp(), toVector(data.values()));
        }
        break;

    case R::kPidTunerStart:
        if (m_pidTuner)
            m_pidTuner->pidTunerStart(response.pid_tuner_start().result());
        break;
    case R::kPidTunerSetPid:
        if (m_pidTuner)
            m_pidTuner->pidTunerSetPid(response.pid_tuner_set_pid().result());
        break;
    case R::kPidTunerGetPid:
        if (m_pidTuner) {
            const auto& pid = response.pid_tuner_get_pid();
            m_pidTuner->pidTunerGetPid(pid.pid(), pid.p(), pid.i(), pid.d(), pid.min(), pid.max());
        }
        break;
    case R::kPidTunerReset:
        if (m_pidTuner)
            m_pidTuner->pidTunerReset(response.pid_tuner_reset().result());
        break;

    case R::kMapTunerStart:
        if (m_mapTuning)
            m_mapTuning->mapTuningStart(response.map_tuner_start().map());
        break;
    case R::kMapTunerMapDetails:
        if (m_mapTuning) {
            const auto& details = response.map_tuner_map_details();
            m_mapTuning->mapTuningMapDetails(details.map(), details.width(), details.height());
        }
        break;
    case R::kMapTunerSetMapLabel:
        // The handler learns which label was set and how it ended, but not the value written.
        if (m_mapTuning) {
            const auto& label = response.map_tuner_set_map_label();
            m_mapTuning->mapTuningSetMapLabel(label.map(), toMapAxis(label.axis()), label.index(),
                                              toMapCommandResult(label.result()));
        }
        break;
    case R::kMapTunerGetMapLabel:
        if (m_mapTuning) {
            const auto& label = response.map_tuner_get_map_label();
            m_mapTuning->mapTuningGetMapLabel(label.map(), toMapAxis(label.axis()), label.index(),
                                              label.value(), toMapCommandResult(label.result()));
        }
        break;
    case R::kMapTunerSetMapValue:
        if (m_mapTuning) {
            const auto& value = response.map_tuner_set_map_value();
            m_mapTuning->mapTuningSetMapValue(value.map(), value.x(), value.y(),
                                              toMapCommandResult(value.result()));
        }
        break;
    case R::kMapTunerGetMapValue:
        if (m_mapTuning) {
            const auto& value = response.map_tuner_get_map_value();
            m_mapTuning->mapTuningGetMapValue(value.map(), value.x(), value.y(), value.value(),
                                              toMapCommandResult(value.result()));
        }
        break;
    case R::kMapTunerMap:
        if (m_mapTuning) {
            const auto& map = response.map_tuner_map();
            // The three lists are copied separately and keep the lengths they arrived with;
            // nothing is matched here against the width and height from mapTuningMapDetails.
            m_mapTuning->mapTuningMap(map.map(), toVector(map.x_labels()), toVector(map.y_labels()),
                                      toVector(map.values()));
        }
        break;
    case R::kMapTunerGetLastGetValue:
        if (m_mapTuning) {
            const auto& last = response.map_tuner_get_last_get_value();
            // No result code goes with this answer, and x and y are passed as signed ints, unlike
            // the unsigned coordinates of the other map value calls.
            m_mapTuning->mapTuningGetLastGetValue(last.map(), last.x(), last.y(), last.value());
        }
        break;

    case R::kWriteConfiguration:
        if (m_config) {
            const auto& write = response.write_configuration();
            m_config->writeConfiguration(write.block(), write.result());
        }
        break;
    case R::kReadConfiguration:
        if (m_config) {
            const auto& read = response.read_configuration();
            // The payload is lent for the length of the call, as in the candump case.
            m_config->readConfiguration(read.first(), read.block_number(), read.payload());
        }
        break;
    case R::kEraseConfiguration:
        if (m_config) {
            const auto& erase = response.erase_configuration();
            m_config->eraseConfiguration(erase.block(), erase.result());
        }
        break;
    case R::kWriteCalibration:
        if (m_config) {
            const auto& calibration = response.write_calibration();
            m_config->writeCalibration(calibration.size(), calibration.result());
        }
        break;

    case R::kDriverCalibrationStart:
        if (m_adaptation)
            m_adaptation->adaptationStart();
        break;
    case R::kDriverCalibrationStatus:
        if (m_adaptation)
            m_adaptation->adaptationStatus(toAdaptationStatus(response.driver_calibration_status().status()));
        break;

    case R::kFaultGetFaultCount:
        if (m_faults) {
            const auto& count = response.fault_get_fault_count();
            m_faults->faultGetFaultCountResp(count.active(), count.total());
        }
        break;
    case R::kFaultGetFaults:
        if (m_faults) {
            const auto& items = response.fault_get_faults().faults();
            // An empty list still reaches the handler, as an empty vector, so "no faults" can be
            // told from "no answer". The final move hands over the buffer.
            std::vector<FaultItemData> faults;
            faults.reserve(std::size_t(items.size()));
            for (const auto& item : items)
                faults.push_back(toFaultItemData(item));
            m_faults->faultGetFaultsResp(std::move(faults));
        }
        break;
    case R::kFaultCleanFaults:
        if (m_faults)
            m_faults->faultCleanFaultsResp();
        break;

    case R::kScopeData:
        if (m_scope) {
            const auto& scope = response.scope_data();
            m_scope->scopeDataReceived(scope.channel(), scope.number(), scope.timestamp(),
                                       toVector(scope.values()));
        }
        break;

    // Payloads with an unknown or absent case end here. Having no default label lets compilers
    // that check enum switches warn when a newly generated case is not handled.
    case R::RESP_NOT_SET:
        break;
    }
}
