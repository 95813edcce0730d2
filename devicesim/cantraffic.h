#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

// The traffic the simulated firmware relays from its two CAN buses: a fixed
// set of messages per bus, standard and extended, classic and CAN FD (with
// and without bit-rate switch), whose bytes change at different rates.
struct CanTrafficFrame {
    quint32 bus = 0;
    quint32 id = 0;
    bool extended = false;
    bool fd = false;
    bool brs = false;
    std::string data;
};

struct CanMessageDefinition {
    quint32 id = 0;
    bool extended = false;
    bool fd = false;
    bool brs = false;
    int length = 8;
    int weight = 1; // share of the bus's frames, relative to the others
};

class CanTraffic
{
public:
    // bus 1 or 2; another number gets bus 1's message set.
    explicit CanTraffic(quint32 bus);

    // The next frame on the bus, its content taken at deviceMs.
    CanTrafficFrame next(quint32 deviceMs);

    const std::vector<CanMessageDefinition>& messages() const { return m_messages; }

private:
    void fillData(std::size_t message, quint32 occurrence, quint32 deviceMs, std::string& data) const;

    quint32 m_bus;
    std::vector<CanMessageDefinition> m_messages;
    std::vector<int> m_credit;       // smooth weighted round robin
    std::vector<quint32> m_occurrences;
    int m_totalWeight = 0;
};

// The data lengths a CAN FD frame can carry; others round up to the next.
int canFdLength(int length);
