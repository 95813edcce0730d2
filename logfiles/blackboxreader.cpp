#include "blackboxreader.h"

#include "linereading.h"

#include "device.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {
constexpr int kChannels = 128;
} // namespace

QStringList blackboxChannelLabels(int inputCount, int outputCount)
{
    QStringList labels;
    for (int k = 0; k < std::min(inputCount, kChannels); ++k)
        labels << QStringLiteral("In%1").arg(k);
    if (inputCount <= kChannels - 1) {
        for (int j = 0; j < outputCount && inputCount + j <= kChannels - 1; ++j)
            labels << QStringLiteral("Out%1").arg(j);
    }
    return labels;
}

namespace {

constexpr std::size_t kBlock = std::size_t(1) << 18;
// Progress is told (and batches handed over) after this many bytes.
constexpr qint64 kProgressStep = qint64(1) << 20;
// Every field but a long length-delimited one fits in this many bytes; the
// rest of a block is moved to its start before the next read, so it is kept
// small.
constexpr std::size_t kLookAhead = std::size_t(1) << 12;

// The recording's bytes as they are read, a block at a time: a copy of the
// whole file, read back once more from memory, costs more than parsing it.
// Pointers into the block hold until the next call of need().
class RecordingBlocks
{
public:
    RecordingBlocks(QIODevice& in, qint64 total, const ReadOptions& options)
        : in(in), total(total), options(options)
    {
    }

    // At least `bytes` bytes from p on, unless the file ends first; returns
    // where p's byte now lies, or null when reading stops: cancelled or over
    // the limit.
    const std::uint8_t* need(const std::uint8_t* p, std::size_t bytes)
    {
        if (std::size_t(filledEnd() - p) >= bytes || ended)
            return p;
        const std::size_t kept = std::size_t(filledEnd() - p);
        const std::size_t from = std::size_t(p - block.data());
        if (bytes + kBlock > block.size()) {
            std::vector<std::uint8_t> larger(std::max(bytes + kBlock, 2 * block.size()));
            std::copy_n(block.data() + from, kept, larger.data());
            block.swap(larger);
        } else {
            std::memmove(block.data(), block.data() + from, kept);
        }
        base += qint64(from);
        filled = kept;
        while (filled < bytes && !ended) {
            const qint64 n = in.read(reinterpret_cast<char*>(block.data() + filled), qint64(block.size() - filled));
            ended = n <= 0;
            filled += std::size_t(std::max<qint64>(n, 0));
            if (base + qint64(filled) > options.maxWholeFileBytes) {
                tooLarge = true;
                return nullptr;
            }
            const qint64 done = base + qint64(filled);
            if (options.progress && (done - toldAt >= kProgressStep || ended)) {
                toldAt = done;
                if (!options.progress(done, total)) {
                    cancelled = true;
                    return nullptr;
                }
            }
        }
        return block.data();
    }
    const std::uint8_t* filledEnd() const { return block.data() + filled; }
    // No more bytes after filledEnd().
    bool atEnd() const { return ended; }
    qint64 offsetOf(const std::uint8_t* p) const { return base + (p - block.data()); }
    qint64 bytesRead() const { return base + qint64(filled); }
    bool wasCancelled() const { return cancelled; }
    bool wasTooLarge() const { return tooLarge; }

private:
    QIODevice& in;
    const qint64 total;
    const ReadOptions& options;
    std::vector<std::uint8_t> block;
    std::size_t filled = 0;
    qint64 base = 0; // file offset of block[0]
    qint64 toldAt = 0;
    bool ended = false;
    bool cancelled = false;
    bool tooLarge = false;
};

struct Entry
{
    const char* data;
    int size;
};

// A log entry kept for the sink: its bytes lie in Entries::logBytes.
struct LogEntry
{
    std::size_t offset;
    int size;
};

struct Entries
{
    std::vector<LogEntry> logLines; // field log_lines: the first, or all when kept
    std::vector<char> logBytes;
    std::size_t logLineCount = 0;
    std::size_t canLines = 0;       // field can_lines
    bool complete = false;          // parsed to the end without a fault
    bool outOfRoom = false;         // stopped at the memory budget
    qint64 faultAt = 0;
};

// Walks the BlackboxFileL wire format, handing each log and CAN entry to
// onEntry(isCanLine, entry) in file order, until onEntry returns false or
// the wire format ends or breaks. Entries point into the block.
enum class WalkEnd { Complete, Fault, Stopped };
// onCanRun(p, end, canTag) may take a run of CAN entries from p on and
// returns where it stopped.
template <typename OnEntry, typename OnCanRun>
WalkEnd walkEntries(RecordingBlocks& blocks, qint64& stoppedAt, OnEntry&& onEntry, OnCanRun&& onCanRun)
{
    using google::protobuf::internal::WireFormatLite;
    const int logField = device::BlackboxFileL::kLogLinesFieldNumber;
    const int canField = device::BlackboxFileL::kCanLinesFieldNumber;
    const auto tagOf = [](int field) {
        return std::uint8_t(field << 3 | WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
    };
    const std::uint8_t logTag = tagOf(logField);
    const std::uint8_t canTag = tagOf(canField);
    const std::uint8_t* p = blocks.need(nullptr, kLookAhead);
    const std::uint8_t* end = blocks.filledEnd();
    // Where the field at p begins in the file, told on every way out.
    const auto leave = [&](WalkEnd how) {
        stoppedAt = p ? blocks.offsetOf(p) : blocks.bytesRead();
        return how;
    };
    for (;;) {
        if (!p)
            return leave(WalkEnd::Stopped);
        if (std::size_t(end - p) < kLookAhead && !blocks.atEnd()) {
            p = blocks.need(p, kLookAhead);
            end = blocks.filledEnd();
            continue;
        }
        if (p == end)
            return leave(WalkEnd::Complete);
        if (p[0] == canTag) {
            const std::uint8_t* const next = onCanRun(p, end, canTag);
            if (next != p) {
                p = next;
                continue;
            }
        }
        // The entries of a device's recording: a tag and a size of one byte each.
        if (end - p >= 2 && (p[0] == logTag || p[0] == canTag) && p[1] < 0x80 && p[1] <= end - p - 2) {
            const int size = p[1];
            if (!onEntry(p[0] == canTag, Entry{reinterpret_cast<const char*>(p + 2), size}))
                return leave(WalkEnd::Stopped);
            p += 2 + size;
            continue;
        }
        // Anything else, as the protobuf parser reads it.
        google::protobuf::io::CodedInputStream stream(p, int(end - p));
        const std::uint32_t tag = stream.ReadTag();
        const int field = int(WireFormatLite::GetTagFieldNumber(tag));
        bool parsed = tag != 0;
        std::size_t wanted = 2 * std::size_t(end - p); // when cut by the block's end: again with more
        if (parsed && (field == logField || field == canField)
            && WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            std::uint32_t size = 0;
            parsed = stream.ReadVarint32(&size);
            const std::size_t head = std::size_t(stream.CurrentPosition());
            if (parsed && size <= std::size_t(end - p) - head) {
                if (!onEntry(field == canField, Entry{reinterpret_cast<const char*>(p + head), int(size)}))
                    return leave(WalkEnd::Stopped);
                p += head + size;
                continue;
            }
            wanted = head + size;
        } else if (parsed) {
            parsed = WireFormatLite::SkipField(&stream, tag);
            if (parsed) {
                p += stream.CurrentPosition();
                continue;
            }
        }
        if (!blocks.atEnd()) {
            p = blocks.need(p, wanted);
            end = blocks.filledEnd();
            continue;
        }
        // A tag cut by the file's end reads as its end, as the parser has it.
        return leave(tag == 0 && p + stream.CurrentPosition() == end ? WalkEnd::Complete : WalkEnd::Fault);
    }
}

// A varint of at most ten bytes whose value fits 64 bits; false for anything
// else, which the protobuf parser then judges.
bool readVarint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& value)
{
    std::uint64_t v = 0;
    for (int shift = 0; shift < 63; shift += 7) {
        if (p == end)
            return false;
        const std::uint8_t byte = *p++;
        v |= std::uint64_t(byte & 0x7f) << shift;
        if (byte < 0x80) {
            value = v;
            return true;
        }
    }
    if (p == end || *p > 1)
        return false;
    value = v | std::uint64_t(*p++) << 63;
    return true;
}

// One byte, the common case, without the loop.
inline bool readShortVarint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& value)
{
    if (p != end && *p < 0x80) {
        value = *p++;
        return true;
    }
    return readVarint(p, end, value);
}

// BlackboxCandumpFileLine as the device writes it, decoded straight into a
// frame: parsing into the message costs a string per entry. False for any
// entry this does not read exactly as the protobuf parser would (unknown
// fields, other wire types), which then goes to that parser, as do buses
// beyond 16 bits. Bytes up to bufferEnd may be read past the entry.
Q_ALWAYS_INLINE bool decodeCanLine(const char* data, int size, const char* bufferEnd, CanFrameList::Record& frame)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(data);
    const std::uint8_t* const end = p + size;
    std::uint64_t timeMs = 0;
    std::uint64_t bus = 0;
    std::uint64_t canId = 0;
    const std::uint8_t* payload = nullptr;
    std::uint64_t payloadSize = 0;
    while (p < end) {
        const std::uint8_t tag = *p++;
        const std::uint8_t* const start = p;
        std::uint64_t value = 0;
        if (!readShortVarint(p, end, value))
            return false;
        switch (tag) {
        case 0x0a: // payload, length-delimited; sizes of over four bytes go to the parser
            if (p - start > 4 || value > std::uint64_t(end - p))
                return false;
            payload = p;
            payloadSize = value;
            p += value;
            break;
        case 0x10:
            timeMs = value;
            break;
        case 0x18:
            bus = value;
            break;
        case 0x20:
            canId = value;
            break;
        default:
            return false;
        }
    }
    if (std::uint32_t(bus) > 0xffff)
        return false;
    const int length = int(std::min<std::uint64_t>(payloadSize, CanFrameList::kInlineBytes));
    std::uint64_t word = 0;
    if (length > 0 && bufferEnd - reinterpret_cast<const char*>(payload) >= 8) {
        std::memcpy(&word, payload, sizeof word);
        word &= length == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * length)) - 1;
    } else if (length > 0) {
        std::memcpy(&word, payload, std::size_t(length));
    }
    frame.timestamp = double(std::uint32_t(timeMs)) / 1000;
    frame.id = std::int32_t(std::uint32_t(canId));
    frame.bus = std::uint16_t(bus);
    frame.length = std::uint8_t(length);
    // Recordings store no id kind: only an id beyond 11 bits tells.
    frame.flags = std::uint32_t(canId) > 0x7ff ? CanFrameList::kExtended : 0;
    frame.payload.offset = word;
    return true;
}

// A varint of at most five bytes, the most a 32-bit field takes; false for
// a longer one. Branches on the length, which barely changes from one entry
// to the next. Bytes up to p + 5 must be readable.
Q_ALWAYS_INLINE bool readVarint32(const std::uint8_t*& p, std::uint32_t& value)
{
    std::uint32_t v = p[0];
    if (v < 0x80) {
        value = v;
        p += 1;
        return true;
    }
    v = (v & 0x7f) | std::uint32_t(p[1]) << 7;
    if (p[1] < 0x80) {
        value = v;
        p += 2;
        return true;
    }
    v = (v & 0x3fff) | std::uint32_t(p[2]) << 14;
    if (p[2] < 0x80) {
        value = v;
        p += 3;
        return true;
    }
    v = (v & 0x1fffff) | std::uint32_t(p[3]) << 21;
    if (p[3] < 0x80) {
        value = v;
        p += 4;
        return true;
    }
    if (p[4] >= 0x80)
        return false;
    value = (v & 0xfffffff) | std::uint32_t(p[4]) << 28;
    p += 5;
    return true;
}

// The device's own encoding of a CAN entry: the fields in their order, each
// at most once (a zero one left out), a payload of at most 8 bytes. Anything
// else returns false, for decodeCanLine(). Reads up to 16 bytes past the
// entry, which must lie before bufferEnd.
Q_ALWAYS_INLINE bool decodeDeviceCanLine(const char* data, int size, const char* bufferEnd,
                                         CanFrameList::Record& frame)
{
    constexpr std::ptrdiff_t kOverRead = 16;
    if (bufferEnd - data < size + kOverRead)
        return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data);
    const std::uint8_t* const end = p + size;
    std::uint64_t word = 0;
    unsigned length = 0;
    if (p < end && *p == 0x0a) {
        length = p[1];
        if (length > CanFrameList::kInlineBytes)
            return false;
        std::memcpy(&word, p + 2, sizeof word);
        word &= length ? ~std::uint64_t(0) >> (64 - 8 * length) : 0;
        p += 2 + length;
    }
    std::uint32_t timeMs = 0;
    std::uint32_t bus = 0;
    std::uint32_t canId = 0;
    if (p < end && *p == 0x10 && !readVarint32(++p, timeMs))
        return false;
    if (p < end && *p == 0x18 && !readVarint32(++p, bus))
        return false;
    if (p < end && *p == 0x20 && !readVarint32(++p, canId))
        return false;
    if (p != end || bus > 0xffff)
        return false;
    frame.timestamp = double(timeMs) / 1000;
    frame.id = std::int32_t(canId);
    frame.bus = std::uint16_t(bus);
    frame.length = std::uint8_t(length);
    frame.flags = canId > 0x7ff ? CanFrameList::kExtended : 0;
    frame.payload.offset = word;
    return true;
}

// The frame of a CAN entry the fast decoder leaves to the protobuf parser;
// false when that cannot parse it either.
bool parseCanLine(const Entry& entry, device::BlackboxCandumpFileLine& canLine, CanFrames& frame)
{
    if (!canLine.ParseFromArray(entry.data, entry.size))
        return false;
    frame.timestamp = double(canLine.time_ms()) / 1000;
    frame.bus = int(canLine.bus());
    frame.id = canLine.can_id();
    frame.extended = std::uint32_t(frame.id) > 0x7ff;
    frame.length = int(std::min<std::size_t>(canLine.payload().size(), 8));
    std::copy_n(canLine.payload().data(), frame.length, frame.data.begin());
    return true;
}

// Frames decoded straight into the list's reserved room, a batch at a
// time: a call into the list per frame costs as much as decoding it. The
// collector adds nothing while a batch is open.
class RecordBatch
{
public:
    RecordBatch(CanFrameList& list, std::size_t limit, ReadReport& report) : list(list), limit(limit), report(report)
    {
    }
    ~RecordBatch() { close(); }
    RecordBatch(const RecordBatch&) = delete;
    RecordBatch& operator=(const RecordBatch&) = delete;

    // The record to fill next, or null when the batch is used up or closed.
    CanFrameList::Record* next() const { return cursor != end ? cursor : nullptr; }
    std::size_t room() const { return std::size_t(end - cursor); }
    void filled(std::size_t records = 1) { cursor += records; }
    // A batch in the room left within the limit; none when there is none.
    void open()
    {
        close();
        const std::size_t size = list.size();
        const std::size_t room = std::min({list.capacity() - size, limit - std::min(limit, size), kBatch});
        if (room == 0)
            return;
        first = list.appendUnset(room);
        cursor = first;
        end = first + room;
    }
    // Keeps the records filled and gives the rest back.
    void close()
    {
        list.removeLast(std::size_t(end - cursor));
        report.frames += cursor - first;
        first = cursor = end = nullptr;
    }

private:
    // Small enough that the collector's page warming keeps up between batches.
    static constexpr std::size_t kBatch = 4096;
    CanFrameList& list;
    const std::size_t limit;
    ReadReport& report;
    CanFrameList::Record* first = nullptr;
    CanFrameList::Record* cursor = nullptr;
    CanFrameList::Record* end = nullptr;
};

// One walk over the recording: keeps each log entry, counts the CAN entries
// and, with a collector, decodes their frames into its list (list and
// frameLimit are the collector's). The index and the frames stay within
// budget bytes: a small file of empty CAN entries would
// otherwise ask for gigabytes.
Entries walkRecording(RecordingBlocks& blocks, qint64 total, std::size_t budget, std::size_t canEntryCost,
                      bool keepLogLines, FrameCollector* collector, CanFrameList& list, std::size_t frameLimit,
                      ReadReport& frameReport)
{
    RecordBatch batch(list, frameLimit, frameReport);
    std::size_t used = 0;
    qint64 firstCanLineAt = 0;
    bool reserved = false;
    Entries entries;
    device::BlackboxCandumpFileLine canLine;
    CanFrames frame;
    CanFrameList::Record decoded;
    // Inlined into the walk: a call per entry costs a tenth of the reading.
    const auto onEntry = [&](bool isCanLine, const Entry& entry) __attribute__((always_inline)) {
        used += isCanLine ? canEntryCost : sizeof(Entry);
        if (used > budget) {
            entries.outOfRoom = true;
            return false;
        }
        if (!isCanLine) {
            if (entries.logLineCount++ == 0 || keepLogLines) {
                std::vector<LogEntry>& list = entries.logLines;
                if (list.size() == list.capacity())
                    reserveRoom(list, std::max<std::size_t>(list.size(), 1024));
                list.push_back(LogEntry{entries.logBytes.size(), entry.size});
                entries.logBytes.insert(entries.logBytes.end(), entry.data, entry.data + entry.size);
            }
            return true;
        }
        const std::size_t index = entries.canLines++;
        if (!collector)
            return true;
        const char* const bufferEnd = reinterpret_cast<const char*>(blocks.filledEnd());
        if (CanFrameList::Record* record = batch.next()) {
            if (decodeDeviceCanLine(entry.data, entry.size, bufferEnd, *record)
                || decodeCanLine(entry.data, entry.size, bufferEnd, *record)) {
                batch.filled();
                return true;
            }
        }
        // Past the batch, the collector: it grows the list, keeps its pages
        // warm and stops at the limit.
        batch.close();
        // Room for the rest as the first entries suggest, measured from the
        // first CAN entry on: writers put every log entry ahead of them.
        if (index == 0) {
            firstCanLineAt = blocks.offsetOf(reinterpret_cast<const std::uint8_t*>(entry.data));
        } else if (index >= 4096 && !reserved && total > 0) {
            reserved = true;
            const qint64 at = blocks.offsetOf(reinterpret_cast<const std::uint8_t*>(entry.data));
            collector->reserveFor(total - firstCanLineAt, at - firstCanLineAt, qint64(index));
        }
        // A frame that does not fit ends the collecting, not the counting.
        bool added = true;
        if (decodeCanLine(entry.data, entry.size, bufferEnd, decoded)) {
            added = collector->addInline(decoded.timestamp, decoded.id, decoded.bus, decoded.length, decoded.flags,
                                         decoded.payload.offset);
        } else {
            clearFrame(frame);
            if (parseCanLine(entry, canLine, frame))
                added = collector->add(frame);
            else if (frameReport.skippedLines++ == 0)
                frameReport.firstSkippedLine = qint64(index) + 1;
        }
        if (added)
            batch.open();
        else
            collector = nullptr;
        return true;
    };
    // The device's CAN entries back to back, none of the above needed for
    // them: decoded in a loop of their own, its state in registers.
    const auto onCanRun = [&](const std::uint8_t* p, const std::uint8_t* end, std::uint8_t canTag)
                              __attribute__((always_inline)) {
        // Tag and size, the longest entry of a one-byte size, the decoder's over-read.
        constexpr std::ptrdiff_t kLongestEntry = 2 + 0x7f + 16;
        CanFrameList::Record* const out = batch.next();
        if (!out || end - p < kLongestEntry)
            return p;
        const std::size_t room = std::min(batch.room(), (budget - used) / canEntryCost);
        const std::uint8_t* const last = end - kLongestEntry;
        const char* const bufferEnd = reinterpret_cast<const char*>(end);
        std::size_t n = 0;
        while (n < room && p <= last && p[0] == canTag && p[1] < 0x80
               && decodeDeviceCanLine(reinterpret_cast<const char*>(p) + 2, p[1], bufferEnd, out[n])) {
            p += 2 + p[1];
            ++n;
        }
        batch.filled(n);
        used += n * canEntryCost;
        entries.canLines += n;
        return p;
    };
    entries.complete = walkEntries(blocks, entries.faultAt, onEntry, onCanRun) == WalkEnd::Complete;
    batch.close();
    return entries;
}

} // namespace

BlackboxResult readBlackbox(QIODevice& in, const ReadOptions& options, BlackboxSink* sink)
{
    BlackboxResult result;
    ReadReport& report = result.report;
    const QString tooLarge = QStringLiteral("the file is larger than %1 MiB and was not read")
                                 .arg(options.maxWholeFileBytes >> 20);
    const qint64 total = in.isOpen() && !in.isSequential() ? in.size() - in.pos() : 0;
    if (!in.isOpen() || !in.isReadable())
        report.error = QStringLiteral("the file could not be opened");
    else if (total > options.maxWholeFileBytes)
        report.error = tooLarge;
    result.refused = !report.error.isEmpty();

    ReadResult frames;
    FrameCollector collector(frames, options);
    RecordingBlocks blocks(in, total, options);
    Entries entries;
    if (report.error.isEmpty()) {
        const std::size_t frameLimit = options.maxFrames ? options.maxFrames : defaultMaxFrames();
        constexpr std::size_t kFrameCost = sizeof(CanFrameList::Record);
        const std::size_t budget = frameLimit > std::size_t(-1) / kFrameCost ? std::size_t(-1) : frameLimit * kFrameCost;
        const std::size_t canEntryCost = sizeof(Entry) + (options.collectFrames ? kFrameCost : 0);
        try {
            entries = walkRecording(blocks, total, budget, canEntryCost, sink != nullptr,
                                    options.collectFrames ? &collector : nullptr,
                                    options.appendTo ? *options.appendTo : frames.frames, frameLimit, frames.report);
        } catch (const std::bad_alloc&) {
            report.error = QStringLiteral("not enough memory for the recording's entries");
            result.refused = true;
        }
        report.cancelled = blocks.wasCancelled();
        if (blocks.wasTooLarge()) {
            report.error = tooLarge;
            result.refused = true;
        }
        result.reachedEnd = entries.complete;
        if (entries.outOfRoom && report.error.isEmpty())
            report.error = QStringLiteral("not enough memory for more than %1 entries: the rest of the "
                                          "recording after byte %2 was not read")
                               .arg(entries.logLineCount + entries.canLines)
                               .arg(entries.faultAt);
        else if (!entries.complete && !report.cancelled && report.error.isEmpty())
            report.error = QStringLiteral("the recording is damaged after byte %1").arg(entries.faultAt);
    }
    result.logLines = qint64(entries.logLineCount);
    result.canLines = qint64(entries.canLines);
    result.hasLogLines = result.logLines > 0;

    device::BlackboxFileLine line;
    if (result.hasLogLines) {
        line.ParseFromArray(entries.logBytes.data() + entries.logLines[0].offset, entries.logLines[0].size);
        result.inputCount = line.in_values_size();
        result.outputCount = line.out_values_size();
        result.firstTimeMs = line.time_ms();
    }
    report.summary = QStringLiteral("Read log file. %4 log points (%1 IN/%2 OUT), %3 canbus frames, %5")
                         .arg(result.inputCount)
                         .arg(result.outputCount)
                         .arg(result.canLines)
                         .arg(result.logLines)
                         .arg(result.reachedEnd ? 1 : 0);
    if (report.cancelled)
        report.summary += QStringLiteral(" (import cancelled)");
    else if (!report.error.isEmpty())
        report.summary += QStringLiteral(" (%1)").arg(report.error);

    report.frames = frames.report.frames;
    report.skippedLines = frames.report.skippedLines;
    report.firstSkippedLine = frames.report.firstSkippedLine;
    if (!frames.report.error.isEmpty()) {
        report.summary += QStringLiteral(" (%1)").arg(frames.report.error);
        if (report.error.isEmpty())
            report.error = frames.report.error;
    }
    if (!options.appendTo)
        result.frames = std::move(frames.frames);

    if (sink && result.hasLogLines && !report.cancelled) {
        const int nIn = result.inputCount;
        const int nOut = result.outputCount;
        for (std::size_t i = 0; i < entries.logLines.size(); ++i) {
            if (i % 65536 == 65535 && options.progress && !options.progress(blocks.bytesRead(), total)) {
                report.cancelled = true;
                break;
            }
            line.Clear();
            line.ParsePartialFromArray(entries.logBytes.data() + entries.logLines[i].offset, entries.logLines[i].size);
            const double x = double(float(line.time_ms()) / 1000.0f);
            sink->onLogLine(line.time_ms());
            for (int k = 0; k < nIn && k < line.in_values_size() && k < kChannels; ++k)
                sink->onPoint(x, k, line.in_values(k));
            if (nIn <= kChannels - 1) {
                for (int j = 0; j < nOut && j < line.out_values_size() && nIn + j < kChannels; ++j)
                    sink->onPoint(x, nIn + j, line.out_values(j));
            }
        }
    }
    if (report.cancelled && !report.summary.contains(QLatin1String("cancelled")))
        report.summary += QStringLiteral(" (import cancelled)");
    return result;
}
