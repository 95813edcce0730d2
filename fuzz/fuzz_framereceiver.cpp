// The link's frame receiver fed a byte stream in arbitrary chunks.
// Input: one byte (low 4 bits: n; bit 4: trace on; bit 5: the link's own
// checks), n chunk sizes (cycled; 0 feeds an empty chunk, then one byte),
// then the rest. Without checks the rest is the stream, and whatever the
// chunking, the payloads must be the ones a one-piece reading of it gives,
// up to the first oversized prefix. With them, the rest describes genuine
// responses (their contents free, so frame-shaped bytes land inside them):
// every payload must come out unchanged, in order, and nothing held back.
#include "commandsresponsereceiver.h"
#include "framereceiver.h"
#include "wireprefixcheck.h"

#include "device.pb.h"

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

// Reads the description of responses: per response a case byte, a length
// byte and that many content bytes (fewer at the end of the input).
class ResponseSource
{
public:
    ResponseSource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos >= m_size; }

    std::string next()
    {
        const std::uint8_t kind = byte();
        const std::size_t length = byte();
        const std::size_t available = std::min(length, m_size - m_pos);
        const std::string content(reinterpret_cast<const char*>(m_data + m_pos), available);
        m_pos += available;
        device::Response response;
        if (kind & 0x80)
            response.set_version(kind & 0x0F);
        switch (kind % 12) {
        case 0: {
            auto* data = response.mutable_logger_data();
            data->set_number(std::uint32_t(content.size()) * 0x01010101u);
            data->set_timestamp(kind);
            // Pairs of bytes as small signed values: 3,0,0,0,802,0 and the like.
            for (std::size_t i = 0; i + 1 < content.size(); i += 2)
                data->add_values(std::int16_t(std::uint8_t(content[i]) | std::uint8_t(content[i + 1]) << 8));
            break;
        }
        case 1: {
            auto* frame = response.mutable_candump_frame();
            frame->set_bus(kind & 1);
            frame->set_id(0x7e8);
            frame->set_fd(content.size() > 8);
            frame->set_data(content.substr(0, 64));
            break;
        }
        case 2: {
            // A configuration block: the content repeated, as large as the
            // longest answer allows.
            std::string block;
            const std::size_t copies = content.empty() ? 0 : 1 + byte() * 4;
            for (std::size_t i = 0; i < copies && block.size() + content.size() < kMaxResponseLength - 16; ++i)
                block += content;
            response.mutable_read_configuration()->set_payload(block);
            break;
        }
        case 3: response.mutable_logger_started(); break;
        case 4: response.mutable_logger_stopped(); break;
        case 5: response.mutable_candump_start(); break;
        case 6: response.mutable_candump_stop(); break;
        case 7: response.set_bootloader_resp3(int(kind) - 200); break;
        case 8: {
            auto* map = response.mutable_map_tuner_map();
            for (unsigned char c : content)
                map->add_values(int(c) - 3);
            break;
        }
        case 9: {
            auto* faults = response.mutable_fault_get_faults();
            for (unsigned char c : content)
                faults->add_faults()->set_fault_id(c);
            break;
        }
        case 10: {
            auto* scope = response.mutable_scope_data();
            for (unsigned char c : content)
                scope->add_values(-int(c));
            break;
        }
        default:
            break;  // version only, or empty
        }
        return response.SerializeAsString();
    }

private:
    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Whatever parses as a response, the prefix check lets through.
void checkPrefixSoundness(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size > kMaxResponseLength || !isResponse(bytes))
        return;
    WirePrefixCheck prefix;
    prefix.start(std::uint32_t(size));
    for (std::size_t i = 0; i < size; ++i)
        check(prefix.take(bytes.data() + i, 1));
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
    std::size_t streamSize = size - 1 - chunkCount;

    std::vector<std::string> received;
    std::size_t traceLines = 0;
    FrameReceiver::TraceHandler onTrace;
    if (data[0] & 0x10)
        onTrace = [&](const std::string& line) { traceLines += !line.empty(); };
    FrameReceiver receiver([&](std::string&& payload) { received.push_back(std::move(payload)); },
                           onTrace);
    const bool checked = data[0] & 0x20;
    std::vector<std::string> sent;
    std::string built;
    if (checked) {
        receiver.setPayloadCheck(&isResponse, &isKnownResponse, kMaxResponseLength);
        receiver.setPrefixCheck(std::make_unique<WirePrefixCheck>());
        const auto* rest = data + 1 + chunkCount;
        checkPrefixSoundness(rest, streamSize);
        ResponseSource source(rest, streamSize);
        while (!source.atEnd() && built.size() < 4 * kMaxResponseLength) {
            sent.push_back(source.next());
            const std::uint32_t length = std::uint32_t(sent.back().size());
            for (int shift = 0; shift < 32; shift += 8)
                built += char((length >> shift) & 0xFF);
            built += sent.back();
        }
        stream = built.data();
        streamSize = built.size();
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
    }

    check(receiver.bytesFed() == streamSize);
    if (checked) {
        check(received == sent);
        check(receiver.discardedFrames() == 0);
        check(!receiver.isResynchronising());
        check(receiver.bufferedBytes() == 0);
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
