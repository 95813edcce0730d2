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

void FrameReceiver::setPayloadCheck(PayloadCheck frameCheck, PayloadCheck landingCheck, quint32 maxLength)
{
    m_check = std::move(frameCheck);
    m_landingCheck = std::move(landingCheck);
    if (!m_check || !m_landingCheck) {
        m_check = {};
        m_landingCheck = {};
    }
    m_maxLength = m_check ? std::min(maxLength, kMaxPayloadLength) : kMaxPayloadLength;
}

void FrameReceiver::reset()
{
    m_rxState = 0;
    m_rxLength = 0;
    m_prefixSize = 0;
    m_payload.clear();
    m_pending.clear();
    m_resynchronising = false;
    m_scan.clear();
    ++m_generation;
}

std::size_t FrameReceiver::bufferedBytes() const
{
    if (m_resynchronising)
        return m_scan.size();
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
    // What follows a resynchronisation is read on in this loop, not by
    // recursion: a long stretch of noise must not deepen the stack.
    std::string carried;
    std::size_t pos = 0;
    for (;;) {
        if (m_resynchronising) {
            m_scan.append(data + pos, size - pos);
            std::string rest;
            if (!scan(rest) || rest.empty())
                return;
            carried.swap(rest);
            data = carried.data();
            size = carried.size();
            pos = 0;
            continue;
        }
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
            if (m_rxLength > m_maxLength) {
                ++m_discardedFrames;
                if (m_check) {
                    startResync("Frame too long:  ", std::string());
                    continue;
                }
                // Whatever follows a corrupt prefix cannot be trusted to be
                // aligned to frames: drop what has arrived and start over.
                if (m_onTrace)
                    trace("Frame too long:  " + std::to_string(m_rxLength) + ", discarding "
                          + std::to_string(size - pos) + " bytes");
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
            // A run of whole frames inside what was to be one payload: the
            // prefix was noise read as a length, and the stream goes on.
            if (m_check && m_payload.size() >= 12 && findRun(m_payload, 0, 3) != std::string::npos) {
                ++m_discardedFrames;
                std::string tail;
                tail.swap(m_payload);
                startResync("Frame out of step:  ", tail);
                pos = size;
                continue;
            }
            return;
        }
        const std::size_t need = m_rxLength - m_payload.size();
        m_payload.append(data + pos, need);
        pos += need;
        if (m_check && !m_payload.empty() && !m_check(m_payload)) {
            ++m_discardedFrames;
            std::string tail;
            tail.swap(m_payload);
            startResync("Frame not a message:  ", tail);
            continue;
        }
        if (m_onTrace)
            traceNumber("Red:  ", m_payload.size());
        std::string payload;
        payload.swap(m_payload);
        if (!deliver(std::move(payload)) || pos == size)
            return;
    }
}

bool FrameReceiver::deliver(std::string&& payload)
{
    m_rxState = 0;
    m_rxLength = 0;
    const quint64 generation = m_generation;
    if (m_onPayload)
        m_onPayload(std::move(payload));
    // A handler that reset the receiver ended this stream.
    return generation == m_generation;
}

void FrameReceiver::startResync(const char* reason, const std::string& frameTail)
{
    if (m_onTrace)
        trace(reason + std::to_string(m_rxLength) + ", resynchronising");
    m_resynchronising = true;
    m_rxState = 0;
    m_scan.assign(reinterpret_cast<const char*>(m_prefix) + 1, sizeof m_prefix - 1);
    m_scan += frameTail;
    m_rxLength = 0;
}

bool FrameReceiver::passes(const std::string& bytes, std::size_t at, std::size_t* frameSize) const
{
    if (bytes.size() - at < 4)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const quint32 length = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    // Empty frames prove nothing: a run of zero bytes would be a run of them.
    if (length == 0 || length > m_maxLength || bytes.size() - at - 4 < length)
        return false;
    if (!m_landingCheck(bytes.substr(at + 4, length)))
        return false;
    *frameSize = 4 + std::size_t(length);
    return true;
}

std::size_t FrameReceiver::findRun(const std::string& bytes, std::size_t from, int count) const
{
    for (std::size_t start = from; start + 4 <= bytes.size(); ++start) {
        std::size_t at = start;
        int found = 0;
        std::size_t frameSize = 0;
        while (found < count && passes(bytes, at, &frameSize)) {
            at += frameSize;
            ++found;
        }
        if (found == count)
            return start;
    }
    return std::string::npos;
}

bool FrameReceiver::scan(std::string& rest)
{
    std::size_t at = 0;
    while (m_scan.size() - at >= 4) {
        std::size_t frameSize = 0;
        if (passes(m_scan, at, &frameSize)) {
            if (m_onTrace)
                traceNumber("Resynchronised, bytes skipped:  ", at);
            std::string payload = m_scan.substr(at + 4, frameSize - 4);
            rest = m_scan.substr(at + frameSize);
            m_resynchronising = false;
            m_scan.clear();
            if (m_onTrace)
                traceNumber("Red:  ", payload.size());
            return deliver(std::move(payload));
        }
        const auto* p = reinterpret_cast<const unsigned char*>(m_scan.data() + at);
        const quint32 length = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        if (length != 0 && length <= m_maxLength && m_scan.size() - at - 4 < length) {
            // A plausible frame still incomplete: wait for it, unless a run
            // of checked frames further on shows it was noise.
            const std::size_t run = findRun(m_scan, at + 1, 2);
            if (run == std::string::npos)
                break;
            at = run;
            continue;
        }
        ++at;
    }
    m_scan.erase(0, at);
    return false;
}
