/*
 * Turns chunks of any size into whole payloads, keeping unfinished prefixes and payloads in
 * members between calls. feed passes bytes to process, which collects a 4-byte length, then that
 * many bytes, and gives the result to deliver. When checks are installed and a frame breaks them,
 * startResync moves the held bytes into m_scan, and process works through scan until a believable
 * frame turns up. Handlers run inside these calls and may feed or reset, which m_pending and
 * m_generation account for. No lock is taken, so calls from several threads need one outside.
 */
#include "framereceiver.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

void appendNumber(std::string& text, std::size_t value)
{
    // The largest 64-bit value has 20 decimal digits, so to_chars cannot run out of room and its
    // error code is not looked at.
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
    // The checks count only as a pair: if one is missing, both are cleared, so a test of m_check
    // elsewhere stands for both.
    if (!m_check || !m_landingCheck) {
        m_check = {};
        m_landingCheck = {};
    }
    m_maxLength = m_check ? std::min(maxLength, kMaxPayloadLength) : kMaxPayloadLength;
}

void FrameReceiver::setPrefixCheck(std::unique_ptr<PayloadPrefixCheck> prefixCheck)
{
    m_prefixCheck = std::move(prefixCheck);
}

bool FrameReceiver::prefixHolds(const char* data, std::size_t size)
{
    // Without payload checks the prefix check is not consulted. It keeps state between calls, so
    // callers pass each stretch of bytes once, in order.
    return !m_check || !m_prefixCheck || m_prefixCheck->take(data, size);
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
    m_candidateAt = std::string::npos;
    // Tells deliver that its handler called reset. Bytes the handler feeds after that are queued
    // anew and read from a fresh prefix.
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

// Calls m_onTrace untested, and an empty std::function throws, so callers test it first.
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
    // A handler is feeding from inside process. Its bytes were counted above and are only queued,
    // as reading them now would put them ahead of the rest of the current chunk.
    if (m_feeding) {
        m_pending.append(data, size);
        return;
    }
    struct FeedingScope
    {
        bool& flag;
        explicit FeedingScope(bool& f) : flag(f) { flag = true; }
        // Runs on an exception from a handler too; a flag left set would make later feeds queue
        // their bytes without reading them.
        ~FeedingScope() { flag = false; }
    } scope(m_feeding);

    process(data, size);
    while (!m_pending.empty()) {
        std::string next;
        // The queue is emptied before its bytes are read, so a nested feed appends to another
        // string and cannot move the data in use.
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
            // data will point into this string, so it must outlive the loop pass, which rest does
            // not. The old contents are already copied into m_scan.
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
            // Bytes 05 01 00 00 give 5 + 1 * 256 = 261. The casts come before the shifts because a
            // byte would otherwise be promoted to signed int, which << 24 can overflow.
            m_rxLength = quint32(m_prefix[0]) | quint32(m_prefix[1]) << 8
                         | quint32(m_prefix[2]) << 16 | quint32(m_prefix[3]) << 24;
            m_rxState = 1;
            if (m_onTrace)
                traceNumber("Header:  ", m_rxLength);
            if (m_rxLength > m_maxLength) {
                ++m_discardedFrames;
                if (m_onOversize)
                    m_onOversize(m_rxLength);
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
            if (m_check && m_prefixCheck)
                m_prefixCheck->start(m_rxLength);
        }

        const std::size_t available = m_payload.size() + (size - pos);
        if (m_onTrace)
            traceRatio("Wait for data:  ", m_rxLength, available);
        const bool complete = available >= m_rxLength;
        // With length 10, 4 bytes held and 9 new ones, available is 13 and take is 6; the last 3
        // bytes belong to the next frame. A length of 0 is complete at once and delivers an empty
        // payload.
        const std::size_t take = complete ? m_rxLength - m_payload.size() : size - pos;
        m_payload.append(data + pos, take);
        pos += take;
        // Neither rule can refuse a frame of a sound stream, whatever its
        // payload holds: only then is the prefix taken for noise.
        if (!prefixHolds(m_payload.data() + m_payload.size() - take, take)
            || (complete && m_check && !m_payload.empty() && !m_check(m_payload))) {
            ++m_discardedFrames;
            std::string tail;
            // Only the bytes taken so far go along; those from pos on are appended behind them at
            // the top of the loop.
            tail.swap(m_payload);
            startResync("Frame not a message:  ", tail);
            continue;
        }
        if (!complete)
            return;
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
    // Cleared before the handler runs, so that it finds the receiver waiting for a prefix.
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
    // m_prefix still holds the refused length. From AA BB CC DD and a tail of 01 02, the scan
    // starts with BB CC DD 01 02, since a real prefix may begin at any of these bytes.
    m_scan.assign(reinterpret_cast<const char*>(m_prefix) + 1, sizeof m_prefix - 1);
    m_scan += frameTail;
    m_rxLength = 0;
    m_candidateAt = std::string::npos;
}

bool FrameReceiver::scan(std::string& rest)
{
    std::size_t at = 0;
    while (m_scan.size() - at >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(m_scan.data() + at);
        const quint32 length = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        // Empty frames prove nothing: a run of zero bytes would be a run of them.
        if (length == 0 || length > m_maxLength) {
            ++at;
            continue;
        }
        // Capped at the candidate's length, so that the prefix check is not shown bytes of the
        // frame behind it.
        const std::size_t available = std::min<std::size_t>(m_scan.size() - at - 4, length);
        if (m_prefixCheck) {
            // A candidate still being followed from an earlier chunk keeps its state, and take
            // gets only the bytes not yet seen. Any other position starts the check afresh.
            if (m_candidateAt != at) {
                m_candidateAt = at;
                m_candidateTaken = 0;
                m_prefixCheck->start(length);
            }
            const bool holds = m_prefixCheck->take(m_scan.data() + at + 4 + m_candidateTaken,
                                                   available - m_candidateTaken);
            m_candidateTaken = available;
            if (!holds) {
                m_candidateAt = std::string::npos;
                ++at;
                continue;
            }
        }
        // Still plausible but not whole: stop here and keep it, as skipping ahead could lose a
        // real frame.
        if (available < length)
            break;
        std::string payload = m_scan.substr(at + 4, length);
        if (!m_landingCheck(payload)) {
            // Moves on by one byte, not by the refused length, because the real frame may start
            // inside this payload.
            ++at;
            continue;
        }
        if (m_onTrace)
            traceNumber("Resynchronised, bytes skipped:  ", at);
        rest = m_scan.substr(at + 4 + length);
        m_resynchronising = false;
        m_scan.clear();
        m_candidateAt = std::string::npos;
        if (m_onTrace)
            traceNumber("Red:  ", payload.size());
        return deliver(std::move(payload));
    }
    m_scan.erase(0, at);
    // Erasing the skipped bytes moves a followed candidate to the front: one at offset 7 is at 0
    // from now on. Otherwise at most 3 bytes are left, too few for a prefix.
    m_candidateAt = m_candidateAt == at ? 0 : std::string::npos;
    return false;
}
