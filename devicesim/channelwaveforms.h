#pragma once

#include <QtGlobal>

#include <array>

// The values the simulated firmware reports on its logger channels, as pure
// functions of its millisecond clock, so a test can predict every sample.
namespace ChannelWaveforms {

constexpr int kVirtualInputCount = 12;
constexpr int kLoggerChannelCount = 128;

// Where the configuration routes its signals (see simulatedconfiguration.h).
enum Channel : int {
    EngineSpeed = 0,          // rpm
    OutputShaftSpeed = 1,     // rpm
    OilTemperature = 2,       // 0.1 degC
    CoolantTemperature = 3,   // 0.1 degC
    LinePressure = 4,         // mbar
    Throttle = 5,             // per mille
    SensorNoise = 6,          // raw ADC counts
    SupplyVoltage = 7,        // mV
    Gear = 8,                 // 1..6
    ShiftSolenoidA = 9,       // duty per mille
    ShiftSolenoidB = 10,      // duty per mille
    PressureControlCurrent = 11, // mA
    LockupClutch = 12,        // duty per mille
    AnalogueOutput = 13,      // mV
    WheelSpeedFrontLeft = 14, // 0.01 km/h
    WheelSpeedFrontRight = 15,
    WheelSpeedRearLeft = 16,
    WheelSpeedRearRight = 17,
    LateralAcceleration = 18, // mg
    BrakePressure = 19,       // mbar
    FirstVirtualInput = 20,   // 20..31: virtual inputs 0..11
};

using VirtualInputs = std::array<int, kVirtualInputCount>;

// The drive the waveforms follow: a 60 s cycle of standing, pulling away
// through the gears, cruising and braking to a stop.
struct DriveState {
    double vehicleSpeedKmh = 0;
    double throttlePerMille = 0;
    int gear = 1;
    double engineSpeedRpm = 0;
    double outputShaftRpm = 0;
    double brakePressureMbar = 0;
};
DriveState driveState(quint32 deviceMs);

// Deterministic noise in [-1, 1] for a channel at a time.
double noise(quint32 seed, quint32 deviceMs);

// Channels 0..127; any other channel reads 0.
qint32 channelValue(int channel, quint32 deviceMs, const VirtualInputs& virtualInputs);

} // namespace ChannelWaveforms
