/*
 * Walks a payload's top-level fields byte by byte as a state machine whose whole position lives in
 * members, so a payload may be cut into chunks anywhere. Tag leads to Varint, Length or Skip, and
 * these lead back to Tag. start() must run before each payload.
 */
#include "wireprefixcheck.h"

#include <algorithm>

namespace {

constexpr int kMaxVarintBytes = 10;
constexpr int kMaxTagBytes = 5;

} // namespace

void WirePrefixCheck::start(quint32 length)
{
    m_state = State::Tag;
    m_remaining = length;
    m_value = 0;
    m_varintBytes = 0;
    m_skip = 0;
}

bool WirePrefixCheck::take(const char* data, std::size_t size)
{
    std::size_t pos = 0;
    while (pos < size) {
        switch (m_state) {
        case State::Unchecked:
            m_remaining -= size - pos;
            return true;
        case State::Skip: {
            const quint64 step = std::min<quint64>(m_skip, size - pos);
            pos += std::size_t(step);
            m_skip -= step;
            m_remaining -= step;
            if (m_skip == 0)
                m_state = State::Tag;
            break;
        }
        case State::Tag:
        case State::Varint:
        case State::Length: {
            const auto byte = static_cast<unsigned char>(data[pos++]);
            --m_remaining;
            // Nine bytes of seven bits fill 63 bits; a tenth byte is consumed but adds nothing to
            // the value.
            if (m_varintBytes < 9)
                m_value |= quint64(byte & 0x7F) << (7 * m_varintBytes);
            ++m_varintBytes;
            if (byte & 0x80) {
                if (m_state == State::Tag && m_varintBytes >= kMaxTagBytes)
                    m_state = State::Unchecked;
                else if (m_varintBytes >= kMaxVarintBytes)
                    return false;
                break;
            }
            const quint64 value = m_value;
            m_value = 0;
            m_varintBytes = 0;
            if (m_state == State::Varint) {
                m_state = State::Tag;
                break;
            }
            if (m_state == State::Length) {
                // The length's own bytes are already off m_remaining. In a payload of 4 bytes, 0A
                // 03 leaves 2, and 3 > 2 refuses it.
                if (value > m_remaining)
                    return false;
                m_skip = value;
                m_state = value ? State::Skip : State::Tag;
                break;
            }
            if ((value >> 3) == 0)
                return false;
            switch (value & 7) {
            case 0: m_state = State::Varint; break;
            case 1: m_skip = 8; break;
            case 2: m_state = State::Length; break;
            case 5: m_skip = 4; break;
            case 3:
            case 4: m_state = State::Unchecked; break;
            default: return false;
            }
            // Skip has run m_skip down to 0 before a tag is read, so it is nonzero here just for
            // the fixed-size types.
            if (m_skip) {
                if (m_skip > m_remaining)
                    return false;
                m_state = State::Skip;
            }
            break;
        }
        }
    }
    return true;
}
