/*
 * Copies integers to and from raw bytes with memcpy, so a field may start at any address. The type
 * argument sets the field's width, and callers must make sure that many bytes are there.
 */
#pragma once

// Little-endian fields of the binary formats, read from and written to
// byte buffers without alignment assumptions.

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstring>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "fields are copied as the host stores them");

namespace lebytes {

template <typename T>
T get(const char* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline std::uint8_t u8(const char* p) { return std::uint8_t(*p); }
inline std::uint16_t u16(const char* p) { return get<std::uint16_t>(p); }
inline std::uint32_t u32(const char* p) { return get<std::uint32_t>(p); }
inline std::uint64_t u64(const char* p) { return get<std::uint64_t>(p); }

// The value's type decides how many bytes are added: std::uint16_t(5) appends 05 00.
template <typename T>
void put(QByteArray& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), int(sizeof value));
}

template <typename T>
void putAt(QByteArray& out, int offset, T value)
{
    // Overwrites bytes already in the buffer and does not grow it.
    std::memcpy(out.data() + offset, &value, sizeof value);
}

} // namespace lebytes
