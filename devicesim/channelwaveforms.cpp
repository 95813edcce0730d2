/*
 * Computes simulated logger channels as pure functions of the device time, so any moment can be
 * asked for in any order and gives the same answer. driveState runs a 60-second driving cycle in
 * which speed sets the gear and both set the engine speed; channelValue scales that state, adds
 * noise and rounds. Virtual inputs are passed through from the caller, and channels without a case
 * get a waveform derived from their number.
 */
#include "channelwaveforms.h"

#include "bitmix.h"

#include <algorithm>
#include <cmath>

namespace ChannelWaveforms {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCycleSeconds = 60.0;
constexpr double kFinalDrive = 3.2;
// Metres per minute at 1 km/h over the circumference at radius 0.32 m: about 8.29 turns per
// minute.
constexpr double kWheelRpmPerKmh = 1000.0 / 60.0 / (2 * kPi * 0.32);
constexpr double kGearRatios[] = {4.7, 3.1, 2.1, 1.67, 1.29, 1.0};
constexpr double kUpshiftKmh[] = {18, 34, 52, 72, 95};

// Stands until 5 s, climbs towards 130 until 35 s, holds about 121.5 until 45 s, then falls evenly
// to 0 at 57 s. cruise repeats the climb's formula at its end, so the speed does not jump there.
double vehicleSpeed(double phase)
{
    if (phase < 5)
        return 0;
    if (phase < 35)
        return 130.0 * (1.0 - std::exp(-(phase - 5) / 11.0));
    const double cruise = 130.0 * (1.0 - std::exp(-30.0 / 11.0));
    if (phase < 45)
        return cruise;
    if (phase < 57)
        return cruise * (57 - phase) / 12.0;
    return 0;
}

// Returns 1 to 6, one more for each threshold reached: 60 km/h passes 18, 34 and 52 and gives gear
// 4. The thresholds must stay one fewer than the gear ratios, which are indexed by gear - 1.
int gearFor(double speedKmh)
{
    int gear = 1;
    for (double threshold : kUpshiftKmh)
        if (speedKmh >= threshold)
            ++gear;
    return gear;
}

// Slow first-order warm-up from a cold start at boot.
double warmUp(double seconds, double cold, double hot, double timeConstant)
{
    return hot - (hot - cold) * std::exp(-seconds / timeConstant);
}

qint32 rounded(double value)
{
    return qint32(std::lround(value));
}

} // namespace

// Returns a value from -1 to 1 that is fixed for a given seed and time. Hashing the seed first
// gives channels unrelated noise at the same moment.
double noise(quint32 seed, quint32 deviceMs)
{
    const quint32 bits = mix(deviceMs * 0x9e3779b9U ^ mix(seed + 0x632be5abU));
    return double(bits) / double(0xffffffffU) * 2.0 - 1.0;
}

DriveState driveState(quint32 deviceMs)
{
    DriveState state;
    const double seconds = deviceMs / 1000.0;
    const double phase = std::fmod(seconds, kCycleSeconds);
    state.vehicleSpeedKmh = vehicleSpeed(phase);
    state.gear = gearFor(state.vehicleSpeedKmh);
    if (phase >= 5 && phase < 35)
        state.throttlePerMille = 550 + 250 * std::sin(phase * 0.7);
    else if (phase >= 35 && phase < 45)
        state.throttlePerMille = 220;
    if (phase >= 45 && phase < 57)
        state.brakePressureMbar = 18000;
    else if (phase >= 57)
        state.brakePressureMbar = 6000;

    state.outputShaftRpm = state.vehicleSpeedKmh * kWheelRpmPerKmh * kFinalDrive;
    const double engine = state.outputShaftRpm * kGearRatios[state.gear - 1];
    // The lower limit keeps the engine turning at standstill, where the shaft speed is 0, and
    // rises with throttle to at most 1100, well below the upper one as clamp requires. At 40 s,
    // gear 6 with ratio 1.0 gives about 3223 rpm.
    state.engineSpeedRpm = std::clamp(engine, 780.0 + state.throttlePerMille * 0.4, 6500.0);
    return state;
}

qint32 channelValue(int channel, quint32 deviceMs, const VirtualInputs& virtualInputs)
{
    if (channel < 0 || channel >= kLoggerChannelCount)
        return 0;
    const double seconds = deviceMs / 1000.0;
    const double jitter = noise(quint32(channel), deviceMs);
    if (channel >= FirstVirtualInput && channel < FirstVirtualInput + kVirtualInputCount)
        return virtualInputs[std::size_t(channel - FirstVirtualInput)];

    const DriveState drive = driveState(deviceMs);
    const double wheelKmh100 = drive.vehicleSpeedKmh * 100.0;
    switch (channel) {
    case EngineSpeed: return rounded(drive.engineSpeedRpm + 6 * jitter);
    case OutputShaftSpeed: return rounded(drive.outputShaftRpm + 2 * jitter);
    case OilTemperature: return rounded(warmUp(seconds, 200, 905, 900) + 3 * jitter);
    case CoolantTemperature: return rounded(warmUp(seconds, 180, 880, 600) + 2 * jitter);
    case LinePressure:
        return rounded(4500 + drive.throttlePerMille * 9 + 400 * std::sin(seconds * 3.1) + 60 * jitter);
    case Throttle: return rounded(drive.throttlePerMille);
    case SensorNoise: return rounded(2048 + 40 * jitter);
    case SupplyVoltage: return rounded(13800 - drive.throttlePerMille * 0.3 + 25 * jitter);
    case Gear: return drive.gear;
    case ShiftSolenoidA: return (drive.gear == 1 || drive.gear == 4 || drive.gear == 5) ? 1000 : 0;
    case ShiftSolenoidB: return (drive.gear <= 3) ? 850 : 150;
    case PressureControlCurrent:
        return rounded(320 + drive.throttlePerMille * 0.55 + 4 * jitter);
    case LockupClutch: return (drive.gear >= 4 && drive.vehicleSpeedKmh > 60) ? 1000 : 0;
    // asin of sin is a triangle wave, here running between 0 and 5000 about every 12.6 s.
    case AnalogueOutput: return rounded(2500 + 2500 * std::asin(std::sin(seconds * 0.5)) / (kPi / 2));
    case WheelSpeedFrontLeft: return rounded(wheelKmh100 * 1.002 + 5 * jitter);
    case WheelSpeedFrontRight: return rounded(wheelKmh100 * 0.998 + 5 * jitter);
    case WheelSpeedRearLeft: return rounded(wheelKmh100 * 1.004 + 5 * jitter);
    case WheelSpeedRearRight: return rounded(wheelKmh100 * 0.996 + 5 * jitter);
    case LateralAcceleration: return rounded(180 * std::sin(seconds * 0.45) * drive.vehicleSpeedKmh / 130 + 15 * jitter);
    // The absolute value lets noise only add, so the pressure does not go below its base.
    case BrakePressure: return rounded(drive.brakePressureMbar + 50 * std::abs(jitter));
    default: break;
    }

    // Channels nothing is routed to still carry a plausible signal each:
    // slow sines, steps, ramps, each with its own period and scale.
    const quint32 traits = mix(quint32(channel) * 2654435761U);
    // One hash gives each channel a period of 2 to 26 s, an amplitude of 50 to 2049 and an offset
    // of -1000 to 2999. The period is never 0, so the divisions below are defined.
    const double period = 2.0 + (traits % 97) / 4.0;
    const double amplitude = 50.0 + (traits >> 8) % 2000;
    const double offset = double((traits >> 16) % 4000) - 1000.0;
    // Neighbouring channels take turns as sine, square wave, rising ramp and plain noise.
    switch (channel % 4) {
    case 0: return rounded(offset + amplitude * std::sin(2 * kPi * seconds / period) + amplitude * 0.02 * jitter);
    case 1: return rounded(offset + (std::fmod(seconds, period) < period / 2 ? amplitude : 0));
    case 2: return rounded(offset + amplitude * std::fmod(seconds, period) / period);
    default: return rounded(offset + amplitude * 0.1 * jitter);
    }
}

} // namespace ChannelWaveforms
