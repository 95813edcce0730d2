#include "framereceiver.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

void appendNumber(std::string& text, std::size_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

} // namespace

FrameReceiver::FrameReceiver(PayloadHandler onPayload, TraceHandler onTrace)
    : m_onPayload(std::move(onPayload)), m_onTrace(std::move(onTrace))
{
}

void FrameReceiver::reset()
{
    m_rxState = 0;
    m_rxLength = 0;
    m_prefixSize = 0;
    m_payload.clear();
    m_pending.clear();
    ++m_generation;
}

std::size_t FrameReceiver::bufferedBytes() const
{
    return m_rxState == 0 ? m_prefixSize : m_payload.size();
}

void FrameReceiver::trace(const std::string& line) const
{
    if (m_onTrace)
        m_onTrace(line);
}

void FrameReceiver::traceNumber(const char* label, std::size_t value)
{
    m_traceLine.assign(label);
    appendNumber(m_traceLine, value);
    m_onTrace(m_traceLine);
}

void FrameReceiver::traceRatio(const char* label, std::size_t value, std::size_t total)
{
    m_traceLine.assign(label);
    appendNumber(m_traceLine, value);
    m_traceLine += '/';
    appendNumber(m_traceLine, total);
    m_onTrace(m_traceLine);
}

void FrameReceiver::feed(const char* data, std::size_t size)
{
    m_bytesFed += size;
    if (m_feeding) {
        m_pending.append(data, size);
        return;
    }
    struct FeedingScope
    {
        bool& flag;
        explicit FeedingScope(bool& f) : flag(f) { flag = true; }
        ~FeedingScope() { flag = false; }
    } scope(m_feeding);

    process(data, size);
    while (!m_pending.empty()) {
        std::string next;
        next.swap(m_pending);
        process(next.data(), next.size());
    }
}

void FrameReceiver::process(const char* data, std::size_t size)
{
    std::size_t pos = 0;
    for (;;) {
        const std::size_t remaining = size - pos;
        if (m_onTrace)
            traceNumber("dataAvaliable ", bufferedBytes() + remaining);

        if (m_rxState == 0) {
            while (m_prefixSize < sizeof m_prefix && pos < size)
                m_prefix[m_prefixSize++] = static_cast<unsigned char>(data[pos++]);
            if (m_prefixSize < sizeof m_prefix)
                return;
            m_prefixSize = 0;
            m_rxLength = quint32(m_prefix[0]) | quint32(m_prefix[1]) << 8
                         | quint32(m_prefix[2]) << 16 | quint32(m_prefix[3]) << 24;
            m_rxState = 1;
            if (m_onTrace)
                traceNumber("Header:  ", m_rxLength);
            if (m_rxLength > kMaxPayloadLength) {
                // Whatever follows a corrupt prefix cannot be trusted to be
                // aligned to frames: drop what has arrived and start over.
                if (m_onTrace)
                    trace("Frame too long:  " + std::to_string(m_rxLength) + ", discarding "
                          + std::to_string(size - pos) + " bytes");
                ++m_discardedFrames;
                reset();
                return;
            }
            m_payload.clear();
            // Grow with the bytes that really arrive, not with the claim.
            m_payload.reserve(std::min<std::size_t>(m_rxLength, 64 * 1024));
        }

        const std::size_t available = m_payload.size() + (size - pos);
        if (m_onTrace)
            traceRatio("Wait for data:  ", m_rxLength, available);
        if (available < m_rxLength) {
            m_payload.append(data + pos, size - pos);
            return;
        }
        const std::size_t need = m_rxLength - m_payload.size();
        m_payload.append(data + pos, need);
        pos += need;
        if (m_onTrace)
            traceNumber("Red:  ", m_payload.size());
        std::string payload;
        payload.swap(m_payload);
        m_rxState = 0;
        m_rxLength = 0;
        const quint64 generation = m_generation;
        if (m_onPayload)
            m_onPayload(std::move(payload));
        // A handler that reset the receiver ended this stream.
        if (generation != m_generation || pos == size)
            return;
    }
}
