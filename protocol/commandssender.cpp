#include "commandssender.h"

#include "comport.h"

#include "device.pb.h"

namespace {

// Every request goes out in an envelope of this version.
constexpr unsigned int kCommandVersion = 1;

device::Command envelope()
{
    device::Command command;
    command.set_version(kCommandVersion);
    return command;
}

unsigned int axisField(CommandsSender::MapAxis axis)
{
    return axis == CommandsSender::MapAxisY ? 1u : 0u;
}

void send(ComPort& port, const device::Command& command)
{
    port.commandSend(command.SerializeAsString());
}

} // namespace

CommandsSender::CommandsSender(ComPort& comPort) : m_comPort(comPort) {}

void CommandsSender::sendResetToBootloader()
{
    auto command = envelope();
    command.mutable_reset_to_bootloader();
    send(m_comPort, command);
}

void CommandsSender::sendRsaPublicKey(const std::string& key)
{
    auto command = envelope();
    command.mutable_rsa_public_key()->set_key(key);
    send(m_comPort, command);
}

void CommandsSender::sendAesKey(const std::string& key)
{
    auto command = envelope();
    command.mutable_aes_key()->set_key(key);
    send(m_comPort, command);
}

void CommandsSender::sendCommand(std::string data)
{
    auto command = envelope();
    command.mutable_command_data()->set_data(std::move(data));
    send(m_comPort, command);
}

void CommandsSender::sendPing(unsigned int value)
{
    auto command = envelope();
    command.mutable_ping()->set_value(value);
    send(m_comPort, command);
}

void CommandsSender::sendModuleKeyPublicKeyRequest()
{
    auto command = envelope();
    command.mutable_module_public_key();
    send(m_comPort, command);
}

void CommandsSender::sendReset()
{
    auto command = envelope();
    command.mutable_reset();
    send(m_comPort, command);
}

void CommandsSender::sendKeyExchange(const std::string& data)
{
    auto command = envelope();
    command.mutable_key_exchange()->set_data(data);
    send(m_comPort, command);
}

void CommandsSender::sendCandumpStart()
{
    auto command = envelope();
    command.mutable_candump_start();
    send(m_comPort, command);
}

void CommandsSender::sendCandumpStop()
{
    auto command = envelope();
    command.mutable_candump_stop();
    send(m_comPort, command);
}

void CommandsSender::sendCanSetupBaudrate(int netId, int bitrate, bool fd, int dataBitrate)
{
    auto command = envelope();
    auto* request = command.mutable_can_setup_baudrate();
    request->set_net_id(netId);
    request->set_bitrate(bitrate);
    request->set_fd(fd);
    request->set_data_bitrate(dataBitrate);
    send(m_comPort, command);
}

void CommandsSender::sendCanSetupTermination(int netId, bool enabled)
{
    auto command = envelope();
    auto* request = command.mutable_can_setup_termination();
    request->set_net_id(netId);
    request->set_enabled(enabled);
    send(m_comPort, command);
}

void CommandsSender::sendCanSendMessage(int netId, unsigned int id, std::string data, bool extended, bool fd)
{
    auto command = envelope();
    auto* request = command.mutable_can_send_message();
    request->set_net_id(netId);
    request->set_id(id);
    request->set_data(std::move(data));
    request->set_extended(extended);
    request->set_fd(fd);
    send(m_comPort, command);
}

void CommandsSender::sendGetIds()
{
    auto command = envelope();
    command.mutable_get_device_id();
    send(m_comPort, command);
}

void CommandsSender::sendGetFirmwareId()
{
    auto command = envelope();
    command.mutable_get_firmware_id();
    send(m_comPort, command);
}

void CommandsSender::sendLoggerStart(const std::vector<unsigned int>& channels, bool passive)
{
    auto command = envelope();
    auto* request = command.mutable_logger_start();
    request->mutable_channels()->Reserve(int(channels.size()));
    for (unsigned int channel : channels)
        request->add_channels(channel);
    request->set_passive(passive);
    send(m_comPort, command);
}

void CommandsSender::sendLoggerStop()
{
    auto command = envelope();
    command.mutable_logger_stop();
    send(m_comPort, command);
}

void CommandsSender::sendLoggerDataRequest()
{
    auto command = envelope();
    command.mutable_logger_data();
    send(m_comPort, command);
}

void CommandsSender::sendVirtualInputValue(int input, int value)
{
    auto command = envelope();
    auto* request = command.mutable_virtual_input_set();
    request->set_input(input);
    request->set_value(value);
    send(m_comPort, command);
}

void CommandsSender::sendPidTunerStartReq()
{
    auto command = envelope();
    command.mutable_pid_tuner_start();
    send(m_comPort, command);
}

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
    send(m_comPort, command);
}

void CommandsSender::sendPidTunerGetPidReq(unsigned int pid)
{
    auto command = envelope();
    command.mutable_pid_tuner_get_pid()->set_pid(pid);
    send(m_comPort, command);
}

void CommandsSender::sendPidTunerResetReq(unsigned int pid)
{
    auto command = envelope();
    command.mutable_pid_tuner_reset()->set_pid(pid);
    send(m_comPort, command);
}

void CommandsSender::sendMapTunerStartReq()
{
    auto command = envelope();
    command.mutable_map_tuner_start();
    send(m_comPort, command);
}

void CommandsSender::sendMapTunerGetMapDetails(unsigned int map)
{
    auto command = envelope();
    command.mutable_map_tuner_get_map_details()->set_map(map);
    send(m_comPort, command);
}

void CommandsSender::sendMapTunerSetMapLabel(unsigned int map, MapAxis axis, unsigned int index, int value)
{
    auto command = envelope();
    auto* request = command.mutable_map_tuner_set_map_label();
    request->set_map(map);
    request->set_axis(axisField(axis));
    request->set_index(index);
    request->set_value(value);
    send(m_comPort, command);
}

void CommandsSender::sendMapTunerGetMapLabel(unsigned int map, MapAxis axis, unsigned int index)
{
    auto command = envelope();
    auto* request = command.mutable_map_tuner_get_map_label();
    request->set_map(map);
    request->set_axis(axisField(axis));
    request->set_index(index);
    send(m_comPort, command);
}

void CommandsSender::sendMapTunerSetMapValue(unsigned int map, unsigned int x, unsigned int y, int value)
{
    auto command = envelope();
    auto* request = command.mutable_map_tuner_set_map_value();
    request->set_map(map);
    request->set_x(x);
    request->set_y(y);
    request->set_value(value);
    send(m_comPort, command);
}

void CommandsSender::sendMapTunerGetMapValue(unsigned int map, unsigned int x, unsigned int y)
{
    auto command = envelope();
    auto* request = command.mutable_map_tuner_get_map_value();
    request->set_map(map);
    request->set_x(x);
    request->set_y(y);
    send(m_comPort, command);
}

void CommandsSender::sendMapTunerGetMap(unsigned int map)
{
    auto command = envelope();
    command.mutable_map_tuner_get_map()->set_map(map);
    send(m_comPort, command);
}

void CommandsSender::sendMapTunerGetLastGetValue(unsigned int map)
{
    auto command = envelope();
    command.mutable_map_tuner_get_last_get_value()->set_map(map);
    send(m_comPort, command);
}

void CommandsSender::sendConfigWriteReq(unsigned int block, std::string data)
{
    auto command = envelope();
    auto* request = command.mutable_write_configuration();
    request->set_block(block);
    request->set_data(std::move(data));
    send(m_comPort, command);
}

void CommandsSender::sendConfigReadReq(unsigned int block)
{
    auto command = envelope();
    command.mutable_read_configuration()->set_block(block);
    send(m_comPort, command);
}

void CommandsSender::sendConfigEraseReq(unsigned int block)
{
    auto command = envelope();
    command.mutable_erase_configuration()->set_block(block);
    send(m_comPort, command);
}

void CommandsSender::sendCalibrationWriteReq(std::string data)
{
    auto command = envelope();
    command.mutable_write_calibration()->set_data(std::move(data));
    send(m_comPort, command);
}

void CommandsSender::sendAdaptationStart()
{
    auto command = envelope();
    command.mutable_driver_calibration_start();
    send(m_comPort, command);
}

void CommandsSender::sendAdaptationStatus()
{
    auto command = envelope();
    command.mutable_driver_calibration_status();
    send(m_comPort, command);
}

void CommandsSender::sendFaultGetFaultCountReq()
{
    auto command = envelope();
    command.mutable_fault_get_fault_count();
    send(m_comPort, command);
}

void CommandsSender::sendFaultGetFaultsReq()
{
    auto command = envelope();
    command.mutable_fault_get_faults();
    send(m_comPort, command);
}

void CommandsSender::sendFaultCleanFaultsReq()
{
    auto command = envelope();
    command.mutable_fault_clean_faults();
    send(m_comPort, command);
}

void CommandsSender::sendScopeDataRequest(int number)
{
    auto command = envelope();
    command.mutable_scope_data()->set_number(number);
    send(m_comPort, command);
}
