/*
 * Generates an endless, repeatable stream of CAN frames for one bus. Each call of next() picks a
 * message by smooth weighted round robin and lets fillData build its bytes from hashes, a rolling
 * counter and, for some ids, the simulated drive. Credits and occurrence counts carry over between
 * calls, so the order of frames depends on the number of calls and not on the time passed in.
 */
#include "cantraffic.h"

#include "bitmix.h"
#include "channelwaveforms.h"

#include <algorithm>
#include <cmath>

namespace {

// fillData recognises messages by these ids, so changing an id drops its drive values. It also
// writes some bytes by fixed index: 0x0C9 needs at least three.
std::vector<CanMessageDefinition> messagesOfBus(quint32 bus)
{
    // id, extended, fd, brs, length, weight
    if (bus == 2) {
        return {
            {0x100, false, false, false, 8, 100},
            {0x200, false, false, false, 6, 50},
            {0x2F0, false, false, false, 2, 20},
            {0x500, false, false, false, 0, 1},
            {0x18DAF110, true, false, false, 8, 5},
            {0x18FF5027, true, false, false, 3, 20},
            {0x321, false, true, true, 64, 10},
            {0x654, false, true, false, 16, 10},
            {0x1ABCDE01, true, true, true, 20, 5},
        };
    }
    return {
        {0x0C9, false, false, false, 8, 100},
        {0x1A0, false, false, false, 8, 50},
        {0x3E9, false, false, false, 4, 10},
        {0x7E8, false, false, false, 8, 1},
        {0x0CF00400, true, false, false, 8, 100},
        {0x18FEEE00, true, false, false, 8, 1},
        {0x18FEF100, true, false, false, 8, 10},
        {0x123, false, true, true, 32, 20},
        {0x456, false, true, false, 12, 10},
        {0x1F0A0B0C, true, true, true, 64, 5},
    };
}

void putLittleEndian16(std::string& data, std::size_t at, quint32 value)
{
    if (at + 1 < data.size()) {
        data[at] = char(value & 0xFF);
        data[at + 1] = char((value >> 8) & 0xFF);
    }
}

} // namespace

// A length of 9 gives 12; negative lengths give 0 and those above 64 give 64.
int canFdLength(int length)
{
    static constexpr int kLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    for (int allowed : kLengths)
        if (length <= allowed)
            return allowed;
    return 64;
}

// The credit and occurrence lists take their size from m_messages, which must stay declared before
// them.
CanTraffic::CanTraffic(quint32 bus)
    : m_bus(bus), m_messages(messagesOfBus(bus)), m_credit(m_messages.size(), 0),
      m_occurrences(m_messages.size(), 0)
{
    for (const CanMessageDefinition& message : m_messages)
        m_totalWeight += message.weight;
}

CanTrafficFrame CanTraffic::next(quint32 deviceMs)
{
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < m_messages.size(); ++i) {
        // Each message gains its weight and the winner pays the total, so the credits always add
        // up to 0 after a call. Bus 1 totals 307: 0x0C9 wins first, the earlier of two at 100, and
        // drops to -207; then 0x0CF00400 wins with 200, then 0x1A0 with 150.
        m_credit[i] += m_messages[i].weight;
        if (m_credit[i] > m_credit[chosen])
            chosen = i;
    }
    m_credit[chosen] -= m_totalWeight;

    const CanMessageDefinition& message = m_messages[chosen];
    CanTrafficFrame frame;
    frame.bus = m_bus;
    frame.id = message.id;
    frame.extended = message.extended;
    frame.fd = message.fd;
    frame.brs = message.brs;
    frame.data.assign(std::size_t(message.length), '\0');
    fillData(chosen, m_occurrences[chosen]++, deviceMs, frame.data);
    return frame;
}

void CanTraffic::fillData(std::size_t message, quint32 occurrence, quint32 deviceMs,
                          std::string& data) const
{
    // Byte j changes every kChangeEvery[j % 8] occurrences (0: never), so
    // some bytes flicker, some creep and some stand still.
    static constexpr quint32 kChangeEvery[] = {1, 0, 3, 16, 0, 64, 1, 400};
    const quint32 seed = mix(m_bus * 131u + quint32(message) * 7919u);
    for (std::size_t j = 0; j < data.size(); ++j) {
        const quint32 every = kChangeEvery[j % 8];
        const quint32 step = every == 0 ? 0 : occurrence / every;
        data[j] = char(mix(seed ^ quint32(j) * 0x45d9f3bU ^ step * 0x27d4eb2dU) & 0xFF);
    }
    // 0x500 carries no data, and back() needs at least one byte.
    if (data.empty())
        return;
    // A rolling counter in the last byte, as most ECUs send.
    data.back() = char((data.back() & 0xF0) | (occurrence & 0x0F));

    // A few messages carry the drive the logger channels show.
    const ChannelWaveforms::DriveState drive = ChannelWaveforms::driveState(deviceMs);
    const quint32 id = m_messages[message].id;
    if (id == 0x0C9) {
        // Low byte first: 780 rpm * 4 is 3120, or 0x0C30, stored as 0x30, 0x0C. At the 6500 rpm
        // limit even the factor 8 gives 52000, which fits 16 bits.
        putLittleEndian16(data, 0, quint32(drive.engineSpeedRpm * 4));
        data[2] = char(quint32(drive.throttlePerMille / 4) & 0xFF);
    } else if (id == 0x0CF00400) {
        putLittleEndian16(data, 3, quint32(drive.engineSpeedRpm * 8));
    } else if (id == 0x18FEF100) {
        putLittleEndian16(data, 1, quint32(drive.vehicleSpeedKmh * 256));
    } else if (id == 0x100) {
        data[0] = char(drive.gear);
        putLittleEndian16(data, 2, quint32(drive.vehicleSpeedKmh * 100));
    } else if (id == 0x3E9) {
        const quint32 oil = quint32(ChannelWaveforms::channelValue(ChannelWaveforms::OilTemperature, deviceMs, {}));
        // An oil value of 905 is sent as 90 + 40 = 130.
        data[0] = char((oil / 10 + 40) & 0xFF);
    }
}
