#pragma once

#include <QString>

#include <cstddef>

// Largest identifier of each type: 11 bits standard, 29 bits extended.
constexpr unsigned kStandardCanIdMax = 0x7FF;
constexpr unsigned kExtendedCanIdMax = 0x1FFFFFFF;
// Largest payload of each frame mode: 8 bytes classic, 64 bytes CAN FD.
constexpr std::size_t kClassicPayloadMax = 8;
constexpr std::size_t kFdPayloadMax = 64;

inline unsigned canIdMax(bool extended)
{
    return extended ? kExtendedCanIdMax : kStandardCanIdMax;
}

inline std::size_t canPayloadMax(bool fd)
{
    return fd ? kFdPayloadMax : kClassicPayloadMax;
}

// Why a frame cannot go on the bus as entered, for the status line; empty
// when it can. A cut id or an overlong payload would reach a vehicle bus as
// a different message than the one typed.
QString canSendRefusal(unsigned id, bool extended, std::size_t payloadSize, bool fd);
