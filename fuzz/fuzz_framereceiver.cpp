// The link's frame receiver fed an arbitrary byte stream in arbitrary chunks.
// Input: one byte (low 4 bits: n; bit 4: trace on; bit 5: resynchronising
// with payload checks), n chunk sizes (cycled; 0 feeds an empty chunk, then
// one byte), then the stream. Without checks, whatever the chunking, the
// payloads must be the ones a one-piece reading of the stream gives, up to
// the first oversized prefix. With them, the receiver never holds more than
// one longest frame, and every payload it hands out passed a check.
#include "framereceiver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Reading
{
    std::vector<std::string> payloads;
    bool stoppedAtOversized = false;
    std::size_t trailingBytes = 0;  // of a frame still incomplete at the end
};

Reading readInOnePiece(const char* data, std::size_t size)
{
    Reading reading;
    std::size_t pos = 0;
    while (size - pos >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(data + pos);
        const std::uint32_t length = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8
                                     | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        if (length > FrameReceiver::kMaxPayloadLength) {
            reading.stoppedAtOversized = true;
            return reading;
        }
        if (size - pos - 4 < length)
            break;
        reading.payloads.emplace_back(data + pos + 4, length);
        pos += 4 + length;
    }
    reading.trailingBytes = size - pos;
    return reading;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunkCount = data[0] % 16;
    if (size < 1 + chunkCount)
        return 0;
    const std::uint8_t* chunkSizes = data + 1;
    const char* stream = reinterpret_cast<const char*>(data + 1 + chunkCount);
    const std::size_t streamSize = size - 1 - chunkCount;

    std::vector<std::string> received;
    std::size_t traceLines = 0;
    FrameReceiver::TraceHandler onTrace;
    if (data[0] & 0x10)
        onTrace = [&](const std::string& line) { traceLines += !line.empty(); };
    FrameReceiver receiver([&](std::string&& payload) { received.push_back(std::move(payload)); },
                           onTrace);
    const bool resynchronising = data[0] & 0x20;
    constexpr std::size_t kCheckedMax = 512;
    if (resynchronising) {
        receiver.setPayloadCheck([](const std::string& p) { return p[0] != 'x'; },
                                 [](const std::string& p) { return p[0] == 'm'; }, kCheckedMax);
    }

    std::size_t pos = 0;
    std::size_t chunk = 0;
    while (pos < streamSize) {
        std::size_t length = chunkCount ? chunkSizes[chunk++ % chunkCount] : streamSize;
        if (length == 0) {
            receiver.feed(stream + pos, 0);
            length = 1;
        }
        if (length > streamSize - pos)
            length = streamSize - pos;
        receiver.feed(stream + pos, length);
        pos += length;
        check(receiver.rxState() <= 1);
        check(receiver.bufferedBytes() <= 4 + std::size_t(FrameReceiver::kMaxPayloadLength));
        if (resynchronising)
            check(receiver.bufferedBytes() <= 4 + kCheckedMax + 255);
    }

    check(receiver.bytesFed() == streamSize);
    if (resynchronising) {
        for (const std::string& payload : received)
            check(payload.empty() || payload[0] != 'x');
        return 0;
    }

    const Reading expected = readInOnePiece(stream, streamSize);
    check(received.size() >= expected.payloads.size());
    for (std::size_t i = 0; i < expected.payloads.size(); ++i)
        check(received[i] == expected.payloads[i]);
    if (receiver.discardedFrames() == 0) {
        check(!expected.stoppedAtOversized);
        check(received.size() == expected.payloads.size());
        const std::size_t held = receiver.rxState() == 0 ? receiver.bufferedBytes()
                                                         : 4 + receiver.bufferedBytes();
        check(held == expected.trailingBytes);
    } else {
        check(expected.stoppedAtOversized);
    }
    return 0;
}
