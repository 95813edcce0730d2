#pragma once

#include <QString>

#include <cstddef>
#include <string>

// Largest identifier of each type: 11 bits standard, 29 bits extended.
constexpr unsigned kStandardCanIdMax = 0x7FF;
constexpr unsigned kExtendedCanIdMax = 0x1FFFFFFF;
// Largest payload of each frame mode: 8 bytes classic, 64 bytes CAN FD.
constexpr std::size_t kClassicPayloadMax = 8;
constexpr std::size_t kFdPayloadMax = 64;
// Highest bus number the device carries.
constexpr int kCanNetIdMax = 10;

inline unsigned canIdMax(bool extended)
{
    return extended ? kExtendedCanIdMax : kStandardCanIdMax;
}

inline std::size_t canPayloadMax(bool fd)
{
    return fd ? kFdPayloadMax : kClassicPayloadMax;
}

// The CAN FD length a payload of `size` bytes goes out with: the sizes
// above 8 that a DLC can say are 12, 16, 20, 24, 32, 48 and 64.
std::size_t canFdFrameLength(std::size_t size);

// Why a frame cannot go on the bus as entered, for the status line; empty
// when it can. A cut id or an overlong payload would reach a vehicle bus as
// a different message than the one typed.
QString canSendRefusal(unsigned id, bool extended, std::size_t payloadSize, bool fd);

// The send form's texts turned into a frame, or the reason it cannot be
// sent. The texts are read whole: a digit too many refuses the frame rather
// than being dropped.
struct CanSendRequest
{
    bool ok = false;
    int bus = 0;
    unsigned id = 0;
    std::string payload; // padded to a valid FD length
    QString note;        // the refusal, or what went out
};

CanSendRequest canSendRequest(const QString& netIdText, const QString& idText, const QString& dataText,
                              bool extended, bool fd);
