#include "framereceiver.h"

#include <algorithm>
#include <utility>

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

void FrameReceiver::feed(const char* data, std::size_t size)
{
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
            trace("dataAvaliable " + std::to_string(bufferedBytes() + remaining));

        if (m_rxState == 0) {
            if (m_prefixSize + remaining < 4) {
                std::copy(data + pos, data + size, m_prefix + m_prefixSize);
                m_prefixSize += remaining;
                return;
            }
            const std::size_t take = 4 - m_prefixSize;
            std::copy(data + pos, data + pos + take, m_prefix + m_prefixSize);
            pos += take;
            m_prefixSize = 0;
            m_rxLength = quint32(m_prefix[0]) | quint32(m_prefix[1]) << 8
                         | quint32(m_prefix[2]) << 16 | quint32(m_prefix[3]) << 24;
            m_rxState = 1;
            if (m_onTrace)
                trace("Header:  " + std::to_string(m_rxLength));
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
            trace("Wait for data:  " + std::to_string(m_rxLength) + "/" + std::to_string(available));
        if (available < m_rxLength) {
            m_payload.append(data + pos, size - pos);
            return;
        }
        const std::size_t need = m_rxLength - m_payload.size();
        m_payload.append(data + pos, need);
        pos += need;
        if (m_onTrace)
            trace("Red:  " + std::to_string(m_payload.size()));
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
