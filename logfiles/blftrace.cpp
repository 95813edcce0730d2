/*
 * Walks the objects at file level, unpacks log containers and feeds their bytes to a stream parser
 * that cuts out objects and turns the CAN ones into frames for the collector. The parser outlives
 * the single container, so an object split over two is joined before it is decoded. Objects found
 * outside containers go through the same parser. Parser and reading loop share one report: a
 * parser failure leaves its text there and the loop stops on the returned false. Data has to be
 * fed in file order, since leftover bytes are continued by whatever comes next.
 */
#include "blftrace.h"

#include "blfobjects.h"
#include "lebytes.h"
#include "linereading.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace blf;
using lebytes::u16;
using lebytes::u32;
using lebytes::u64;
using lebytes::u8;

namespace {

// Containers hold ~128 KiB; anything near this limit is no container but a
// broken or hostile size, which would otherwise make the reader buffer the file.
constexpr std::uint32_t kMaxObjectSize = 64u << 20;

// p needs four readable bytes; both callers first make sure of a whole 16-byte base header.
bool isSignature(const char* p)
{
    return std::memcmp(p, kObjectSignature, 4) == 0;
}

// The objects that arrive from the containers, parsed as soon as one is
// complete; the tail of a container waits for the next one.
class ObjectStream
{
public:
    ObjectStream(ReadResult& result, FrameCollector& collector)
        : report(result.report), collector(collector)
    {
    }

    // False once reading must stop (limit reached, broken object).
    bool feed(const char* data, std::size_t size)
    {
        // Parsed bytes are dropped here and not after each object, as parse() just moves begin.
        // With nothing left over, clearing copies nothing.
        if (begin > 0 && begin == pending.size()) {
            pending.clear();
            // A leftover tail moves to the front only once more than 1 MiB, and more than half of
            // the buffer, has been parsed. With 3 of 4 MiB parsed, 1 MiB is copied; with 2 of 60
            // MiB parsed, nothing moves.
            begin = 0;
        } else if (begin > (1u << 20) && begin * 2 > pending.size()) {
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(begin));
            begin = 0;
        }
        // This may reallocate, so no pointer into pending may be kept from one feed() to the next.
        pending.insert(pending.end(), data, data + size);
        return parse();
    }

    // True when a piece of an object was left over at the end of the file.
    bool hasTail() const { return pending.size() > begin; }

private:
    // True means that more bytes are needed, false that reading ends. An object is decoded only
    // when all its bytes are in pending, so take() may read up to objectSize.
    bool parse()
    {
        while (true) {
            const std::size_t left = pending.size() - begin;
            const char* p = pending.data() + begin;
            // Objects are padded to four bytes with zeros; no object begins with one.
            if (left > 0 && *p == 0 && padding < 3) {
                // The count is a member because the padding can be split as well: two zeros ending
                // one container and one starting the next make three. A fourth zero stays in place
                // and fails the signature test.
                ++begin;
                ++padding;
                continue;
            }
            if (left < kObjectHeaderBaseSize)
                return true;
            if (!isSignature(p))
                return fail(QStringLiteral("an object inside a log container has no \"LOBJ\" signature"));
            const std::uint16_t headerSize = u16(p + 4);
            const std::uint16_t headerVersion = u16(p + 6);
            const std::uint32_t objectSize = u32(p + 8);
            const std::uint32_t type = u32(p + 12);
            // These bounds keep objectSize - headerSize in take() from wrapping and make each
            // object at least 16 bytes long, so the loop cannot stand still. The upper limit
            // bounds what pending gathers while waiting for one object.
            if (headerSize < kObjectHeaderBaseSize || objectSize < headerSize || objectSize > kMaxObjectSize)
                return fail(QStringLiteral("an object inside a log container has a broken size"));
            if (left < objectSize)
                return true; // continues in the next container
            if (!take(p, headerSize, headerVersion, objectSize, type))
                return false;
            begin += objectSize;
            padding = 0;
        }
    }

    // Decodes one complete object. True also covers objects that give no frame, so an odd one does
    // not end the reading; false comes only from the collector.
    bool take(const char* p, std::uint16_t headerSize, std::uint16_t headerVersion, std::uint32_t objectSize,
              std::uint32_t type)
    {
        if (type == kCanError || type == kCanErrorExt || type == kCanFdError64) {
            ++report.errorFrames;
            return true;
        }
        if (type != kCanMessage && type != kCanMessage2 && type != kCanFdMessage && type != kCanFdMessage64)
            return true; // not a CAN frame: passed over by its size
        // Both header versions begin with the flags and keep the time at +24.
        if ((headerVersion != 1 && headerVersion != 2) || headerSize < kObjectHeaderV1Size) {
            ++report.skippedLines;
            return true;
        }
        const std::uint32_t flags = u32(p + 16);
        // With both bits set nanoseconds win, and with neither the time is read as nanoseconds
        // too. A raw time of 150000 is 1.5 s with only the 10 us flag and 0.00015 s otherwise.
        const double unit = (flags & kTimeOneNanos) ? 1e-9 : (flags & kTimeTenMicros) ? 1e-5 : 1e-9;
        // The body is found by the declared header size, so a header longer than 32 bytes is
        // passed over whole.
        const char* body = p + headerSize;
        const std::uint32_t bodySize = objectSize - headerSize;

        CanFrames frame;
        clearFrame(frame);
        frame.timestamp = double(u64(p + 24)) * unit;
        std::uint32_t id = 0;
        std::uint32_t length = 0;
        const char* data = nullptr;
        bool remote = false;
        if (type == kCanMessage || type == kCanMessage2) {
            // Sixteen bytes include all of data[8], so the copy below stays inside the object even
            // at the largest length.
            if (bodySize < kCanMessageSize)
                return cutShort();
            frame.bus = u16(body);
            remote = (u8(body + 2) & kRemoteFlag) != 0;
            // A classic frame may carry a length code of 9 to 15, which still means 8 data bytes.
            length = std::min<std::uint32_t>(u8(body + 3), 8);
            id = u32(body + 4);
            data = body + 8;
        } else if (type == kCanFdMessage) {
            if (bodySize < kCanFdMessageHeadSize)
                return cutShort();
            frame.bus = u16(body);
            remote = (u8(body + 2) & kRemoteFlag) != 0;
            id = u32(body + 4);
            const std::uint8_t fdFlags = u8(body + 13);
            frame.fd = (fdFlags & kFdEdl) != 0;
            frame.brs = frame.fd && (fdFlags & kFdBrs) != 0;
            // Takes the count of valid bytes, not the length code, where 15 would stand for 64
            // bytes. The count is also cut to what the object holds: a body of 28 bytes gives 8 at
            // most.
            length = std::min<std::uint32_t>({u8(body + 14), 64, bodySize - kCanFdMessageHeadSize});
            data = body + kCanFdMessageHeadSize;
        } else {
            if (bodySize < kCanFdMessage64HeadSize)
                return cutShort();
            // The channel is a single byte in this layout, and the flags sit together in one
            // 32-bit word with bit values of their own.
            frame.bus = u8(body);
            id = u32(body + 4);
            const std::uint32_t fdFlags = u32(body + 12);
            remote = (fdFlags & kFd64Remote) != 0;
            frame.fd = (fdFlags & kFd64Edl) != 0;
            frame.brs = frame.fd && (fdFlags & kFd64Brs) != 0;
            // The data area varies in length here, so the bytes after the 40-byte head are the
            // third bound: a body of 52 bytes gives 12 at most.
            length = std::min<std::uint32_t>({u8(body + 2), 64, bodySize - kCanFdMessage64HeadSize});
            data = body + kCanFdMessage64HeadSize;
        }
        if (remote) {
            ++report.remoteFrames;
            return true;
        }
        // Bit 31 marks a 29-bit id and is masked off: 0x98FF1234 becomes the extended id
        // 0x18FF1234.
        frame.extended = (id & kExtendedId) != 0;
        frame.id = int(id & 0x1FFFFFFF);
        frame.length = int(length);
        std::memcpy(frame.data.data(), data, length);
        return collector.add(frame);
    }

    bool cutShort()
    {
        // report.lines counts file-level objects, so an object inside a container is reported by
        // the number of its container.
        if (report.skippedLines++ == 0)
            report.firstSkippedLine = report.lines;
        return true;
    }

    bool fail(const QString& why)
    {
        report.error = why + QStringLiteral(": the rest of the file was not read");
        return false;
    }

    ReadReport& report;
    FrameCollector& collector;
    // Bytes fed and not yet dropped; those before begin are already parsed.
    std::vector<char> pending;
    std::size_t begin = 0;
    // Zero bytes skipped since the last object, 0 to 3.
    int padding = 0;
};

// Inflates a container's data; a container cut off by the end of the file
// gives what its complete part holds.
bool inflateContainer(const QByteArray& packed, std::uint32_t declaredSize, std::vector<char>& out)
{
    // Deflate expands at most 1032 times: a larger size is no promise worth the memory.
    const std::uint64_t possible = std::uint64_t(packed.size()) * 1032 + 64;
    // The declared size only caps the output buffer. 100 packed bytes get at most 103264 bytes of
    // room, whatever the file claims.
    out.resize(std::size_t(std::min<std::uint64_t>({declaredSize, kMaxObjectSize, possible})));
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = inflate(&stream, Z_FINISH);
    // Cut to what inflate produced, so that the parser sees neither filler nor bytes of the
    // container before.
    out.resize(stream.total_out);
    inflateEnd(&stream);
    // Z_BUF_ERROR says that input or output ran out before the end of the stream, as in a
    // truncated container, and the bytes gained so far count. Corrupt data gives another status
    // and the container is given up.
    return status == Z_STREAM_END || status == Z_BUF_ERROR || (status == Z_OK && stream.avail_out == 0);
}

} // namespace

// Each way out passes through finish(), so a failed or cancelled read also gets its summary and
// keeps the frames collected before.
ReadResult readBlfTrace(QIODevice& in, const ReadOptions& options)
{
    ReadResult result;
    ReadReport& report = result.report;
    FrameCollector collector(result, options);
    ObjectStream objects(result, collector);
    const auto finish = [&] {
        report.summary = summaryLine(QStringLiteral("Read blf file. %1 canbus frames"), report);
        return result;
    };
    const auto stop = [&](const QString& why) {
        report.error = why;
        return finish();
    };

    const QByteArray fileHeader = in.read(8);
    if (fileHeader.size() < 8 || !fileHeader.startsWith(kFileSignature))
        return stop(QStringLiteral("not a BLF file (no \"LOGG\" signature)"));
    // The size in the file is followed instead of assuming 144. The lower bound keeps the
    // subtraction below from wrapping, the upper one keeps the read small.
    const std::uint32_t fileHeaderSize = u32(fileHeader.constData() + 4);
    if (fileHeaderSize < 8 || fileHeaderSize > (1u << 16))
        return stop(QStringLiteral("the BLF file header has a broken size"));
    // Read and dropped instead of skipped by a seek, which also works on a sequential device.
    if (in.read(fileHeaderSize - 8).size() != int(fileHeaderSize - 8))
        return stop(QStringLiteral("the file ends inside the BLF file header"));

    const qint64 total = in.isSequential() ? 0 : in.size();
    // Kept across containers so that its memory is reused.
    std::vector<char> inflated;
    bool reserved = false;
    while (true) {
        // Zero padding up to four bytes after each object.
        char c = 0;
        // peek() looks before getChar() takes, so the first byte that is not zero stays in the
        // device for the header read.
        for (int i = 0; i < 3 && in.peek(&c, 1) == 1 && c == 0; ++i)
            in.getChar(&c);
        const QByteArray head = in.read(kObjectHeaderBaseSize);
        // Nothing left at an object boundary is the regular end of the file.
        if (head.isEmpty())
            break;
        ++report.lines;
        if (head.size() < int(kObjectHeaderBaseSize)) {
            report.error = QStringLiteral("the file ends inside an object header (the logger stopped writing?)");
            break;
        }
        if (!isSignature(head.constData())) {
            report.error = QStringLiteral("no \"LOBJ\" signature at byte %1: the rest of the file was not read")
                               .arg(in.pos() - kObjectHeaderBaseSize);
            break;
        }
        const std::uint32_t objectSize = u32(head.constData() + 8);
        const std::uint32_t type = u32(head.constData() + 12);
        if (objectSize < kObjectHeaderBaseSize || objectSize > kMaxObjectSize) {
            report.error = QStringLiteral("an object at byte %1 has a broken size: the rest of the file was not read")
                               .arg(in.pos() - kObjectHeaderBaseSize);
            break;
        }
        const QByteArray body = in.read(objectSize - kObjectHeaderBaseSize);
        // A short body is not refused at once: a truncated container is still unpacked for the
        // objects it holds whole, and the error is set afterwards.
        const bool complete = body.size() == int(objectSize - kObjectHeaderBaseSize);
        bool more = true;
        if (type == kLogContainer) {
            if (body.size() < int(kLogContainerHeadSize)) {
                report.error = QStringLiteral("the file ends inside a log container (the logger stopped writing?)");
                break;
            }
            const std::uint16_t method = u16(body.constData());
            const std::uint32_t declaredSize = u32(body.constData() + 8);
            const QByteArray packed = body.mid(int(kLogContainerHeadSize));
            if (method == kNoCompression) {
                more = objects.feed(packed.constData(), std::size_t(packed.size()));
            } else if (method == kZlibDeflate) {
                if (!inflateContainer(packed, declaredSize, inflated)) {
                    report.error = QStringLiteral("a log container at byte %1 does not inflate: "
                                                  "the rest of the file was not read")
                                       .arg(in.pos() - objectSize);
                    break;
                }
                more = objects.feed(inflated.data(), inflated.size());
            } else {
                report.error = QStringLiteral("a log container uses the unknown compression %1: "
                                              "the rest of the file was not read")
                                   .arg(method);
                break;
            }
        } else if (complete) {
            // Files of old loggers keep their objects outside containers.
            more = objects.feed(head.constData(), std::size_t(head.size())) &&
                   objects.feed(body.constData(), std::size_t(body.size()));
        }
        // Tested before the truncation check, which would otherwise overwrite the error set by the
        // parser.
        if (!more)
            break;
        if (!complete) {
            report.error = QStringLiteral("the file ends inside an object (the logger stopped writing?): "
                                          "the frames up to there were read");
            break;
        }
        if (options.progress && !options.progress(in.pos(), total)) {
            report.cancelled = true;
            break;
        }
        // Done once, and only when some frames exist to set against the bytes read so far.
        if (!reserved && options.reserveForFile && report.frames > 0) {
            collector.reserveFor(total, in.pos(), report.frames);
            reserved = true;
        }
    }
    if (report.error.isEmpty() && !report.cancelled && objects.hasTail())
        report.error = QStringLiteral("the last object is cut short (the logger stopped writing?)");
    return finish();
}
