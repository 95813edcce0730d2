/*
 * Builds and sends requests to the device. Each send method takes a fresh Command from envelope,
 * picks the request by calling its mutable_ accessor, fills in the arguments and passes the
 * serialised bytes to m_transport, which both constructors set. Nothing is remembered afterwards:
 * no request is numbered, repeated or matched with its answer here. Arguments go out unchecked, so
 * keeping them in range is up to the caller.
 */
#include "commandssender.h"

#include "comport.h"

#include "device.pb.h"

namespace {

// Every request goes out in an envelope of this version.
constexpr unsigned int kCommandVersion = 1;

// Each send method must start from this; a Command built directly would go out without its
// version.
device::Command envelope()
{
    device::Command command;
    command.set_version(kCommandVersion);
    return command;
}

// Maps Y to 1 and X to 0 on the wire, whatever numbers the enumerators have. toMapAxis in
// commandsresponsereceiver.cpp reads the same numbers back.
unsigned int axisField(CommandsSender::MapAxis axis)
{
    return axis == CommandsSender::MapAxisY ? 1u : 0u;
}

} // namespace

// Wraps the port in a function so that both constructors lead to the same sending path. The
// payload comes in by value and is moved on, so the bytes are not copied at this step.
CommandsSender::CommandsSender(ComPort& comPort)
    : m_transport([&comPort](std::string payload) { comPort.commandSend(std::move(payload)); })
{
}

// The function must not be empty: construction would succeed, but the first send would throw
// std::bad_function_call.
CommandsSender::CommandsSender(std::function<void(std::string payload)> transport) : m_transport(std::move(transport)) {}

void CommandsSender::sendResetToBootloader()
{
    auto command = envelope();
    // The request has no fields, yet this call matters: taking the mutable pointer marks the
    // submessage as present. Without it the Command would carry the version alone and name no
    // request. The other calls below whose result is ignored work the same way.
    command.mutable_reset_to_bootloader();
    m_transport(command.SerializeAsString());
}

// The key goes in exactly as given; any encoding the device needs must be done by the caller.
void CommandsSender::sendRsaPublicKey(const std::string& key)
{
    auto command = envelope();
    command.mutable_rsa_public_key()->set_key(key);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendAesKey(const std::string& key)
{
    auto command = envelope();
    command.mutable_aes_key()->set_key(key);
    m_transport(command.SerializeAsString());
}

// Carries ready-made data inside the envelope. Taking it by value lets a caller move a large
// buffer in, and the move below hands it on to the message.
void CommandsSender::sendCommand(std::string data)
{
    auto command = envelope();
    command.mutable_command_data()->set_data(std::move(data));
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendPing(unsigned int value)
{
    auto command = envelope();
    command.mutable_ping()->set_value(value);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendModuleKeyPublicKeyRequest()
{
    auto command = envelope();
    command.mutable_module_public_key();
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendReset()
{
    auto command = envelope();
    command.mutable_reset();
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendKeyExchange(const std::string& data)
{
    auto command = envelope();
    command.mutable_key_exchange()->set_data(data);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendCandumpStart()
{
    auto command = envelope();
    command.mutable_candump_start();
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendCandumpStop()
{
    auto command = envelope();
    command.mutable_candump_stop();
    m_transport(command.SerializeAsString());
}

// dataBitrate goes out even when fd is false, so it is part of the request either way.
void CommandsSender::sendCanSetupBaudrate(int netId, int bitrate, bool fd, int dataBitrate)
{
    auto command = envelope();
    auto* request = command.mutable_can_setup_baudrate();
    request->set_net_id(netId);
    request->set_bitrate(bitrate);
    request->set_fd(fd);
    request->set_data_bitrate(dataBitrate);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendCanSetupTermination(int netId, bool enabled)
{
    auto command = envelope();
    auto* request = command.mutable_can_setup_termination();
    request->set_net_id(netId);
    request->set_enabled(enabled);
    m_transport(command.SerializeAsString());
}

// CAN allows 11-bit ids, or 29-bit ones when extended, and 8 data bytes, or 64 with fd. Neither
// limit is checked here, so the caller must keep to them.
void CommandsSender::sendCanSendMessage(int netId, unsigned int id, std::string data, bool extended, bool fd)
{
    auto command = envelope();
    auto* request = command.mutable_can_send_message();
    request->set_net_id(netId);
    request->set_id(id);
    request->set_data(std::move(data));
    request->set_extended(extended);
    request->set_fd(fd);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendGetIds()
{
    auto command = envelope();
    command.mutable_get_device_id();
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendGetFirmwareId()
{
    auto command = envelope();
    command.mutable_get_firmware_id();
    m_transport(command.SerializeAsString());
}

// Channels go out in the order of the vector, duplicates included; an empty vector sends a start
// request with no channels. Reserve takes an int, hence the cast, and only saves regrowth.
void CommandsSender::sendLoggerStart(const std::vector<unsigned int>& channels, bool passive)
{
    auto command = envelope();
    auto* request = command.mutable_logger_start();
    request->mutable_channels()->Reserve(int(channels.size()));
    for (unsigned int channel : channels)
        request->add_channels(channel);
    request->set_passive(passive);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendLoggerStop()
{
    auto command = envelope();
    command.mutable_logger_stop();
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendLoggerDataRequest()
{
    auto command = envelope();
    command.mutable_logger_data();
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendVirtualInputValue(int input, int value)
{
    auto command = envelope();
    auto* request = command.mutable_virtual_input_set();
    request->set_input(input);
    request->set_value(value);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendPidTunerStartReq()
{
    auto command = envelope();
    command.mutable_pid_tuner_start();
    m_transport(command.SerializeAsString());
}

// Sends all five numbers at once, so changing one means sending the others again with their
// present values, which sendPidTunerGetPidReq can ask for. The answer's handler gets only a
// result.
void CommandsSender::sendPidTunerSetPidReq(unsigned int pid, int p, int i, int d, int min, int max)
{
    auto command = envelope();
    auto* request = command.mutable_pid_tuner_set_pid();
    request->set_pid(pid);
    request->set_p(p);
    request->set_i(i);
    request->set_d(d);
    request->set_min(min);
    request->set_max(max);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendPidTunerGetPidReq(unsigned int pid)
{
    auto command = envelope();
    command.mutable_pid_tuner_get_pid()->set_pid(pid);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendPidTunerResetReq(unsigned int pid)
{
    auto command = envelope();
    command.mutable_pid_tuner_reset()->set_pid(pid);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendMapTunerStartReq()
{
    auto command = envelope();
    command.mutable_map_tuner_start();
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendMapTunerGetMapDetails(unsigned int map)
{
    auto command = envelope();
    command.mutable_map_tuner_get_map_details()->set_map(map);
    m_transport(command.SerializeAsString());
}

// The answer's handler gets map, axis and index but not the value, so a caller that has to know
// what was written must keep it or read it back with sendMapTunerGetMapLabel.
void CommandsSender::sendMapTunerSetMapLabel(unsigned int map, MapAxis axis, unsigned int index, int value)
{
    auto command = envelope();
    auto* request = command.mutable_map_tuner_set_map_label();
    request->set_map(map);
    request->set_axis(axisField(axis));
    request->set_index(index);
    request->set_value(value);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendMapTunerGetMapLabel(unsigned int map, MapAxis axis, unsigned int index)
{
    auto command = envelope();
    auto* request = command.mutable_map_tuner_get_map_label();
    request->set_map(map);
    request->set_axis(axisField(axis));
    request->set_index(index);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendMapTunerSetMapValue(unsigned int map, unsigned int x, unsigned int y, int value)
{
    auto command = envelope();
    auto* request = command.mutable_map_tuner_set_map_value();
    request->set_map(map);
    request->set_x(x);
    request->set_y(y);
    request->set_value(value);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendMapTunerGetMapValue(unsigned int map, unsigned int x, unsigned int y)
{
    auto command = envelope();
    auto* request = command.mutable_map_tuner_get_map_value();
    request->set_map(map);
    request->set_x(x);
    request->set_y(y);
    m_transport(command.SerializeAsString());
}

// Asks for the labels of both axes and the values in one answer, instead of one request per cell
// as with sendMapTunerGetMapValue.
void CommandsSender::sendMapTunerGetMap(unsigned int map)
{
    auto command = envelope();
    command.mutable_map_tuner_get_map()->set_map(map);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendMapTunerGetLastGetValue(unsigned int map)
{
    auto command = envelope();
    command.mutable_map_tuner_get_last_get_value()->set_map(map);
    m_transport(command.SerializeAsString());
}

// Covers one block per request. The answer names the block next to its result, so the answers to
// writes of different blocks can be told apart.
void CommandsSender::sendConfigWriteReq(unsigned int block, std::string data)
{
    auto command = envelope();
    auto* request = command.mutable_write_configuration();
    request->set_block(block);
    request->set_data(std::move(data));
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendConfigReadReq(unsigned int block)
{
    auto command = envelope();
    command.mutable_read_configuration()->set_block(block);
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendConfigEraseReq(unsigned int block)
{
    auto command = envelope();
    command.mutable_erase_configuration()->set_block(block);
    m_transport(command.SerializeAsString());
}

// Unlike a configuration write this names no block; the answer brings back a size and a result.
void CommandsSender::sendCalibrationWriteReq(std::string data)
{
    auto command = envelope();
    command.mutable_write_calibration()->set_data(std::move(data));
    m_transport(command.SerializeAsString());
}

// Adaptation is called driver calibration in the protocol; the answers reach
// IControlerAdaptationResponse.
void CommandsSender::sendAdaptationStart()
{
    auto command = envelope();
    command.mutable_driver_calibration_start();
    m_transport(command.SerializeAsString());
}

// Each call asks once and the answer reads Busy or Idle, so following progress means calling
// again.
void CommandsSender::sendAdaptationStatus()
{
    auto command = envelope();
    command.mutable_driver_calibration_status();
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendFaultGetFaultCountReq()
{
    auto command = envelope();
    command.mutable_fault_get_fault_count();
    m_transport(command.SerializeAsString());
}

void CommandsSender::sendFaultGetFaultsReq()
{
    auto command = envelope();
    command.mutable_fault_get_faults();
    m_transport(command.SerializeAsString());
}

// The answer's handler gets no result, so confirming that the faults are gone takes a new
// sendFaultGetFaultCountReq.
void CommandsSender::sendFaultCleanFaultsReq()
{
    auto command = envelope();
    command.mutable_fault_clean_faults();
    m_transport(command.SerializeAsString());
}

// The scope answer has a number field too, next to its channel, timestamp and values.
void CommandsSender::sendScopeDataRequest(int number)
{
    auto command = envelope();
    command.mutable_scope_data()->set_number(number);
    m_transport(command.SerializeAsString());
}
