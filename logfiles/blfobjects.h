#pragma once

// Object types, sizes and flags of Vector's binary logging format, shared
// by its reader and writer.

#include <cstdint>

namespace blf {

constexpr char kFileSignature[] = "LOGG";
constexpr char kObjectSignature[] = "LOBJ";
constexpr std::uint32_t kFileHeaderSize = 144;

constexpr std::uint32_t kObjectHeaderBaseSize = 16; // signature, sizes, version, type
constexpr std::uint32_t kObjectHeaderV1Size = 32;   // + flags, client, object version, time
constexpr std::uint32_t kLogContainerHeadSize = 16; // method, reserved, uncompressed size

enum ObjectType : std::uint32_t {
    kCanMessage = 1,
    kCanError = 2,
    kLogContainer = 10,
    kCanErrorExt = 73,
    kCanMessage2 = 86,
    kCanFdMessage = 100,
    kCanFdMessage64 = 101,
    kCanFdError64 = 104,
};

constexpr std::uint16_t kNoCompression = 0;
constexpr std::uint16_t kZlibDeflate = 2;

constexpr std::uint32_t kTimeTenMicros = 1;
constexpr std::uint32_t kTimeOneNanos = 2;

constexpr std::uint32_t kExtendedId = 0x80000000u;
constexpr std::uint8_t kRemoteFlag = 0x80; // CAN_MESSAGE, CAN_FD_MESSAGE flags
constexpr std::uint8_t kFdEdl = 0x1;       // CAN_FD_MESSAGE fd flags
constexpr std::uint8_t kFdBrs = 0x2;
constexpr std::uint32_t kFd64Remote = 0x0010; // CAN_FD_MESSAGE_64 flags
constexpr std::uint32_t kFd64Edl = 0x1000;
constexpr std::uint32_t kFd64Brs = 0x2000;

constexpr std::uint32_t kCanMessageSize = 16;         // channel .. data[8]
constexpr std::uint32_t kCanFdMessageHeadSize = 20;   // channel .. reserved, then data[64]
constexpr std::uint32_t kCanFdMessageSize = 84;
constexpr std::uint32_t kCanFdMessage64HeadSize = 40; // channel .. crc, then data[valid]

} // namespace blf
