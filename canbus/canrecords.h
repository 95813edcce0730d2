#pragma once

#include <QString>

#include <array>
#include <cstdint>

// One CAN frame read from a trace file.
struct CanFrames
{
    double timestamp = 0;   // from the file's reference time, in its reader's unit
    int bus = 0;
    int id = 0;
    int length = 0;         // valid bytes in data, 0..64
    bool extended = false;  // 29-bit identifier
    bool fd = false;        // CAN FD frame
    bool brs = false;       // CAN FD bit-rate switch
    std::array<std::uint8_t, 64> data{};
};

// Which frames a definition's id stands for.
enum class CanIdKind : std::uint8_t {
    Any,      // rows typed into the table: the id alone decides
    Standard, // 11-bit frames only
    Extended, // 29-bit frames only
};

// A frame with an id above 11 bits is extended whatever its reader said.
inline bool isExtendedFrame(const CanFrames& frame)
{
    return frame.extended || frame.id > 0x7ff;
}

// One signal definition of the signal trace table (one row).
struct CanSignalData
{
    int frameId = 0;
    int offset = 0;
    int length = 0;
    double multiplier = 0;
    double add = 0;
    bool visible = false;
    int muxOffset = 0;
    int muxLength = 0;          // 0 = no multiplexer condition
    std::int64_t muxValue = 0;
    int show = 0;               // decode code, 0 = not drawn
    int frameLength = -1;       // -1 = any length
    QString name;
    CanIdKind idKind = CanIdKind::Any;
    int idMask = -1;            // id bits compared; J1939 groups leave out priority and source address
};
