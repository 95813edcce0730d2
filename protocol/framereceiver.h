#pragma once

#include <QtGlobal>

#include <cstddef>
#include <functional>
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

    explicit FrameReceiver(PayloadHandler onPayload, TraceHandler onTrace = {});

    // Consumes the whole chunk. Payload handlers run synchronously, in order.
    // A handler may feed again: those bytes are queued behind the rest of the
    // current chunk, so the stream order holds.
    void feed(const char* data, std::size_t size);

    // Back to waiting for a prefix; drops any partial frame. Called from a
    // payload handler, it also drops the rest of the chunk being fed.
    void reset();

    // 0 = waiting for a length prefix, 1 = waiting for the payload.
    quint32 rxState() const { return m_rxState; }
    quint32 rxLength() const { return m_rxLength; }
    // Bytes of the current partial prefix or payload held so far.
    std::size_t bufferedBytes() const;
    // Frames dropped for an oversized prefix since construction.
    quint64 discardedFrames() const { return m_discardedFrames; }
    // Bytes handed to feed since construction, queued ones included.
    quint64 bytesFed() const { return m_bytesFed; }

private:
    void process(const char* data, std::size_t size);
    void trace(const std::string& line) const;
    // Label followed by one number, or by "a/b"; reuses one buffer so that
    // tracing costs no allocation per line.
    void traceNumber(const char* label, std::size_t value);
    void traceRatio(const char* label, std::size_t value, std::size_t total);

    PayloadHandler m_onPayload;
    TraceHandler m_onTrace;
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
};
