#pragma once

#include "wireprefixcheck.h"

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Cuts frames out of a byte stream: a 4-byte little-endian payload length,
// then that many payload bytes. Fed arbitrary chunks, it hands out every
// complete payload in order. Knows nothing about ports, so it is tested and
// fuzzed on its own.
class FrameReceiver
{
public:
    // No real payload comes near this; a larger prefix is noise or a
    // firmware fault, and waiting for it would stall the link for good.
    static constexpr quint32 kMaxPayloadLength = 16u * 1024u * 1024u;

    using PayloadHandler = std::function<void(std::string&& payload)>;
    // Receives each trace line without its line end.
    using TraceHandler = std::function<void(const std::string& line)>;
    // True for a non-empty payload that can be a real message.
    using PayloadCheck = std::function<bool(const std::string& payload)>;
    // Told the announced length of each frame dropped as too long.
    using OversizeHandler = std::function<void(quint32 length)>;

    explicit FrameReceiver(PayloadHandler onPayload, TraceHandler onTrace = {});

    // Without checks, an oversized prefix drops what has arrived and reading
    // starts over with the next chunk. With them, the receiver knows what a
    // frame of its stream looks like and resynchronises instead, on rules
    // that a sound stream can never meet, whatever its payloads hold: a
    // prefix above `maxLength`, a completed payload `frameCheck` refuses (it
    // must pass every frame of a sound stream), or payload bytes the prefix
    // check refuses. It then scans forward, byte by byte, for a prefix whose
    // payload passes the prefix check and `landingCheck`, the stricter of the
    // two, and hands that frame out as soon as it is whole. Nothing is dropped
    // for time: a real frame is waited for however slowly its bytes come.
    void setPayloadCheck(PayloadCheck frameCheck, PayloadCheck landingCheck, quint32 maxLength);
    // Only used together with the payload checks. Without one, a plausible
    // length read from noise is waited for.
    void setPrefixCheck(std::unique_ptr<PayloadPrefixCheck> prefixCheck);
    void setOversizeHandler(OversizeHandler onOversize) { m_onOversize = std::move(onOversize); }

    // Consumes the whole chunk. Payload handlers run synchronously, in order.
    // A handler may feed again: those bytes are queued behind the rest of the
    // current chunk, so the stream order holds.
    void feed(const char* data, std::size_t size);

    // Back to waiting for a prefix; drops any partial frame. Called from a
    // payload handler, it also drops the rest of the chunk being fed.
    void reset();

    // 0 = waiting for a length prefix (or scanning for one), 1 = waiting
    // for the payload.
    quint32 rxState() const { return m_rxState; }
    bool isResynchronising() const { return m_resynchronising; }
    // Bytes of the current partial prefix or payload held so far.
    std::size_t bufferedBytes() const;
    // Frames dropped for an oversized prefix, or as no message, since
    // construction.
    quint64 discardedFrames() const { return m_discardedFrames; }
    // Bytes handed to feed since construction, queued ones included.
    quint64 bytesFed() const { return m_bytesFed; }

private:
    void process(const char* data, std::size_t size);
    // Drops the current frame's first byte; the rest of it, and what comes
    // after, is scanned for the next frame that passes the landing check.
    void startResync(const char* reason, const std::string& frameTail);
    // True when a frame was found and handed out, with the bytes behind it
    // in `rest`, to be read as a sound stream; false while still scanning,
    // or when the handler reset the receiver.
    bool scan(std::string& rest);
    // True when the next payload bytes may still begin a valid payload.
    bool prefixHolds(const char* data, std::size_t size);
    bool deliver(std::string&& payload);
    void trace(const std::string& line) const;
    // Label followed by one number, or by "a/b"; reuses one buffer so that
    // tracing costs no allocation per line.
    void traceNumber(const char* label, std::size_t value);
    void traceRatio(const char* label, std::size_t value, std::size_t total);

    PayloadHandler m_onPayload;
    TraceHandler m_onTrace;
    OversizeHandler m_onOversize;
    quint32 m_rxState = 0;
    quint32 m_rxLength = 0;
    unsigned char m_prefix[4] = {};
    std::size_t m_prefixSize = 0;
    std::string m_payload;
    quint64 m_discardedFrames = 0;
    quint64 m_bytesFed = 0;
    bool m_feeding = false;
    std::string m_pending;
    std::string m_traceLine;
    quint64 m_generation = 0;
    PayloadCheck m_check;
    PayloadCheck m_landingCheck;
    quint32 m_maxLength = kMaxPayloadLength;
    bool m_resynchronising = false;
    std::unique_ptr<PayloadPrefixCheck> m_prefixCheck;
    std::string m_scan;
    // The frame being followed in m_scan, and how many of its payload bytes
    // the prefix check has taken.
    std::size_t m_candidateAt = std::string::npos;
    std::size_t m_candidateTaken = 0;
};
