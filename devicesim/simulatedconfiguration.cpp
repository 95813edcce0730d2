/*
 * Builds the configuration messages and the raw flash images of the blocks that hold them. The two
 * configuration functions fill a message through addInput and addOutput, tying each signal to a
 * logger channel from ChannelWaveforms, and storedBlock turns such a message into bytes. Nothing
 * is kept between calls: each one builds its result anew.
 */
#include "simulatedconfiguration.h"

#include "channelwaveforms.h"

#include <algorithm>

namespace SimulatedConfiguration {

namespace {

// A channel of -1 marks a signal that is configured but not logged. The instance numbers count
// within one input type, so the same number can occur under several types.
void addInput(config::ConfigData& data, const char* name, config::InputType type, quint32 instance,
              int channel)
{
    config::Input* input = data.add_inputs();
    input->set_name(name);
    input->set_type(type);
    input->set_instance(instance);
    input->set_logger_channel(channel);
}

void addOutput(config::ConfigData& data, const char* name, config::OutputType type, quint32 instance,
               int channel)
{
    config::Output* output = data.add_outputs();
    output->set_name(name);
    output->set_type(type);
    output->set_instance(instance);
    output->set_logger_channel(channel);
}

// Lowest byte first: 0x12345678 becomes 78 56 34 12.
void appendLittleEndian(std::string& bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(char((value >> shift) & 0xFF));
}

} // namespace

// Uses channels 0 to 13 and 20 to 31. Channels 14 to 19 must stay free here because
// chassisConfiguration takes them.
config::ConfigData mainConfiguration()
{
    using namespace ChannelWaveforms;
    config::ConfigData data;
    addInput(data, "Engine speed", config::INPUT_FREQ, 0, EngineSpeed);
    addInput(data, "Output shaft speed", config::INPUT_FREQ, 1, OutputShaftSpeed);
    addInput(data, "Oil temp", config::INPUT_ADC, 3, OilTemperature);
    addInput(data, "Coolant temp", config::INPUT_CAN, 0, CoolantTemperature);
    addInput(data, "Line pressure", config::INPUT_ADC, 1, LinePressure);
    addInput(data, "Throttle", config::INPUT_CAN, 1, Throttle);
    addInput(data, "", config::INPUT_ADC, 7, SensorNoise);
    addInput(data, "Supply voltage", config::INPUT_ADC, 0, SupplyVoltage);
    addInput(data, "Selector lever", config::INPUT_DIGITAL, 0, -1);
    addInput(data, "Ambient temp", config::INPUT_ADC, 8, -1);
    // Virtual input k sits on channel 20 + k, so input 0 is on channel 20 and input 11 on channel
    // 31.
    for (int k = 0; k < kVirtualInputCount; ++k) {
        const std::string name = "Virtual input " + std::to_string(k);
        addInput(data, name.c_str(), config::INPUT_CONST, quint32(k), FirstVirtualInput + k);
    }
    addOutput(data, "Gear", config::OUTPUT_MAP, 0, Gear);
    addOutput(data, "Shift solenoid A", config::OUTPUT_PWM, 0, ShiftSolenoidA);
    addOutput(data, "Shift solenoid B", config::OUTPUT_PWM, 1, ShiftSolenoidB);
    addOutput(data, "Line pressure control", config::OUTPUT_I, 0, PressureControlCurrent);
    addOutput(data, "Lockup clutch", config::OUTPUT_PWM, 2, LockupClutch);
    addOutput(data, "", config::OUTPUT_DAC, 1, AnalogueOutput);
    addOutput(data, "Torque request", config::OUTPUT_CAN, 0, -1);
    return data;
}

config::ConfigData chassisConfiguration()
{
    using namespace ChannelWaveforms;
    config::ConfigData data;
    addInput(data, "Wheel speed FL", config::INPUT_CAN, 2, WheelSpeedFrontLeft);
    addInput(data, "Wheel speed FR", config::INPUT_CAN, 3, WheelSpeedFrontRight);
    addInput(data, "Wheel speed RL", config::INPUT_CAN, 4, WheelSpeedRearLeft);
    addInput(data, "Wheel speed RR", config::INPUT_CAN, 5, WheelSpeedRearRight);
    addInput(data, "Lateral accel", config::INPUT_AHRS, 0, LateralAcceleration);
    addInput(data, "Brake pressure", config::INPUT_ADC, 9, BrakePressure);
    addInput(data, "Yaw rate", config::INPUT_AHRS, 1, -1);
    return data;
}

// The length word counts the message alone, not itself or the filler. A message of 300 bytes with
// 16 trailing bytes gives 2C 01 00 00, the message, then 16 bytes of FF: 320 bytes in all. A
// reader must stop at the length, as the filler is not part of the message. A negative
// trailingBytes counts as 0.
std::string storedBlock(const config::ConfigData& data, int trailingBytes)
{
    const std::string message = data.SerializeAsString();
    std::string block;
    block.reserve(4 + message.size() + std::size_t(std::max(trailingBytes, 0)));
    appendLittleEndian(block, quint32(message.size()));
    block += message;
    block.append(std::size_t(std::max(trailingBytes, 0)), char(0xFF));
    return block;
}

// The first four bytes read as kErasedLength, which tells this block from a stored one.
std::string erasedBlock()
{
    // Erased flash reads all ones, length word included.
    return std::string(16, char(0xFF));
}

} // namespace SimulatedConfiguration
