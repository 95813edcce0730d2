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
constexpr qint64 kBlock = qint64(1) << 20;

// Reads the device whole, within the limit. Empty on failure, with why.
QByteArray readWhole(QIODevice& in, const ReadOptions& options, ReadReport& report, bool& complete)
{
    complete = false;
    QByteArray bytes;
    PageWarmer warmer; // declared after bytes: stops before the buffer is freed
    if (!in.isOpen() || !in.isReadable()) {
        report.error = QStringLiteral("the file could not be opened");
        return bytes;
    }
    const qint64 total = in.isSequential() ? 0 : in.size() - in.pos();
    if (total > options.maxWholeFileBytes) {
        report.error = QStringLiteral("the file is larger than %1 MiB and was not read")
                           .arg(options.maxWholeFileBytes >> 20);
        return bytes;
    }
    try {
        if (total > 0) {
            // One block more than the file: the read that finds the end must
            // not outgrow the buffer, which would copy the whole file.
            bytes.reserve(int(std::min(total + kBlock, options.maxWholeFileBytes + 1)));
            adviseLargePages(bytes.data(), std::size_t(total));
            warmer.start(bytes.data(), std::size_t(total));
        }
        for (;;) {
            const qint64 room = std::min(kBlock, options.maxWholeFileBytes + 1 - bytes.size());
            if (room <= 0) {
                report.error = QStringLiteral("the file is larger than %1 MiB and was not read")
                                   .arg(options.maxWholeFileBytes >> 20);
                return QByteArray();
            }
            const int start = bytes.size();
            if (start + room > bytes.capacity())
                warmer.stop(); // the buffer moves (a file that grew while read)
            bytes.resize(start + int(room));
            const qint64 n = in.read(bytes.data() + start, room);
            bytes.resize(start + int(std::max<qint64>(n, 0)));
            warmer.advance(std::size_t(bytes.size()));
            if (n <= 0)
                break;
            if (options.progress && !options.progress(bytes.size(), total)) {
                report.cancelled = true;
                return bytes;
            }
        }
    } catch (const std::bad_alloc&) {
        report.error = QStringLiteral("not enough memory to read the file");
        return QByteArray();
    }
    complete = true;
    return bytes;
}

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

struct Entry
{
    const char* data;
    int size;
};

struct Entries
{
    std::vector<Entry> logLines; // field log_lines
    std::size_t canLines = 0;    // field can_lines
    bool complete = false;       // parsed to the end without a fault
    bool outOfRoom = false;      // stopped at the memory budget
    bool cancelled = false;
    qint64 faultAt = 0;
};

// Walks the BlackboxFileL wire format, handing each log and CAN entry to
// onEntry(isCanLine, entry) in file order, until onEntry returns false or
// the wire format ends or breaks. Entries point into bytes: nothing is copied.
enum class WalkEnd { Complete, Fault, Stopped };
template <typename OnEntry>
WalkEnd walkEntries(const QByteArray& bytes, qint64& stoppedAt, OnEntry&& onEntry)
{
    using google::protobuf::internal::WireFormatLite;
    const int logField = device::BlackboxFileL::kLogLinesFieldNumber;
    const int canField = device::BlackboxFileL::kCanLinesFieldNumber;
    const auto tagOf = [](int field) {
        return std::uint8_t(field << 3 | WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
    };
    const std::uint8_t logTag = tagOf(logField);
    const std::uint8_t canTag = tagOf(canField);
    const auto* const begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::uint8_t* const end = begin + bytes.size();
    const std::uint8_t* p = begin;
    for (;;) {
        stoppedAt = p - begin;
        if (p == end)
            return WalkEnd::Complete;
        // The entries of a device's recording: a tag and a size of one byte each.
        if (end - p >= 2 && (p[0] == logTag || p[0] == canTag) && p[1] < 0x80 && p[1] <= end - p - 2) {
            const int size = p[1];
            if (!onEntry(p[0] == canTag, Entry{reinterpret_cast<const char*>(p + 2), size}))
                return WalkEnd::Stopped;
            p += 2 + size;
            continue;
        }
        // Anything else, as the protobuf parser reads it.
        google::protobuf::io::CodedInputStream stream(p, int(end - p));
        const std::uint32_t tag = stream.ReadTag();
        if (tag == 0)
            return p + stream.CurrentPosition() == end ? WalkEnd::Complete : WalkEnd::Fault;
        const int field = int(WireFormatLite::GetTagFieldNumber(tag));
        if ((field == logField || field == canField)
            && WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            std::uint32_t size = 0;
            if (!stream.ReadVarint32(&size) || size > std::uint32_t(end - p - stream.CurrentPosition()))
                return WalkEnd::Fault;
            const std::uint8_t* const data = p + stream.CurrentPosition();
            if (!onEntry(field == canField, Entry{reinterpret_cast<const char*>(data), int(size)}))
                return WalkEnd::Stopped;
            p = data + size;
        } else if (!WireFormatLite::SkipField(&stream, tag)) {
            return WalkEnd::Fault;
        } else {
            p += stream.CurrentPosition();
        }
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

// A CAN entry's frame as the fields of its record.
struct CanLineFrame
{
    double timestamp;
    std::int32_t id;
    std::uint16_t bus;
    std::uint8_t length;
    std::uint8_t flags;
    std::uint64_t payload;
};

// BlackboxCandumpFileLine as the device writes it, decoded straight into a
// frame: parsing into the message costs a string per entry. False for any
// entry this does not read exactly as the protobuf parser would (unknown
// fields, other wire types), which then goes to that parser, as do buses
// beyond 16 bits. Bytes up to bufferEnd may be read past the entry.
Q_ALWAYS_INLINE bool decodeCanLine(const char* data, int size, const char* bufferEnd, CanLineFrame& frame)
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
    frame.payload = word;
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

// One walk over the recording: notes where each log entry lies, counts the
// CAN entries and, with a collector, decodes their frames into it. The index
// and the frames stay within budget bytes: a small file of empty CAN entries
// would otherwise ask for gigabytes. stillWanted(at) is asked now and then.
template <typename StillWanted>
Entries walkRecording(const QByteArray& bytes, std::size_t budget, std::size_t canEntryCost,
                      FrameCollector* collector, ReadReport& frameReport, StillWanted&& stillWanted)
{
    std::size_t used = 0;
    qint64 firstCanLineAt = 0;
    Entries entries;
    device::BlackboxCandumpFileLine canLine;
    CanFrames frame;
    CanLineFrame decoded;
    const char* const bufferEnd = bytes.constData() + bytes.size();
    // Inlined into the walk: a call per entry costs a tenth of the reading.
    const auto onEntry = [&](bool isCanLine, const Entry& entry) __attribute__((always_inline)) {
        used += isCanLine ? canEntryCost : sizeof(Entry);
        if (used > budget) {
            entries.outOfRoom = true;
            return false;
        }
        if (!isCanLine) {
            std::vector<Entry>& list = entries.logLines;
            if (list.size() == list.capacity())
                reserveRoom(list, std::max<std::size_t>(list.size(), 1024));
            list.push_back(entry);
            return true;
        }
        const std::size_t index = entries.canLines++;
        if (index % 65536 == 65535 && !stillWanted(entry.data)) {
            entries.cancelled = true;
            return false;
        }
        if (!collector)
            return true;
        // Room for the rest as the first entries suggest, measured from the
        // first CAN entry on: writers put every log entry ahead of them.
        const qint64 at = entry.data - bytes.constData();
        if (index == 0)
            firstCanLineAt = at;
        else if (index == 4096)
            collector->reserveFor(bytes.size() - firstCanLineAt, at - firstCanLineAt, qint64(index));
        // A frame that does not fit ends the collecting, not the counting.
        if (decodeCanLine(entry.data, entry.size, bufferEnd, decoded)) {
            if (!collector->addInline(decoded.timestamp, decoded.id, decoded.bus, decoded.length, decoded.flags,
                                      decoded.payload))
                collector = nullptr;
            return true;
        }
        clearFrame(frame);
        if (parseCanLine(entry, canLine, frame)) {
            if (!collector->add(frame))
                collector = nullptr;
        } else if (frameReport.skippedLines++ == 0) {
            frameReport.firstSkippedLine = qint64(index) + 1;
        }
        return true;
    };
    entries.complete = walkEntries(bytes, entries.faultAt, onEntry) == WalkEnd::Complete;
    return entries;
}

} // namespace

BlackboxResult readBlackbox(QIODevice& in, const ReadOptions& options, BlackboxSink* sink)
{
    BlackboxResult result;
    ReadReport& report = result.report;
    bool complete = false;
    // Reading is the first half of the progress, the entries the second.
    ReadOptions reading = options;
    if (options.progress)
        reading.progress = [&options](qint64 done, qint64 total) { return options.progress(done / 2, total); };
    const QByteArray bytes = readWhole(in, reading, report, complete);
    result.refused = !report.error.isEmpty();

    const qint64 total = bytes.size();
    const auto stillWanted = [&](const char* at) {
        return !options.progress || options.progress(total / 2 + (at - bytes.constData()) / 2, total);
    };
    ReadResult frames;
    FrameCollector collector(frames, options);
    Entries entries;
    if (!report.cancelled && report.error.isEmpty()) {
        const std::size_t frameLimit = options.maxFrames ? options.maxFrames : defaultMaxFrames();
        constexpr std::size_t kFrameCost = sizeof(CanFrameList::Record);
        const std::size_t budget = frameLimit > std::size_t(-1) / kFrameCost ? std::size_t(-1) : frameLimit * kFrameCost;
        const std::size_t canEntryCost = sizeof(Entry) + (options.collectFrames ? kFrameCost : 0);
        try {
            entries = walkRecording(bytes, budget, canEntryCost, options.collectFrames ? &collector : nullptr,
                                    frames.report, stillWanted);
        } catch (const std::bad_alloc&) {
            report.error = QStringLiteral("not enough memory for the recording's entries");
            result.refused = true;
        }
        report.cancelled = entries.cancelled;
        result.reachedEnd = complete && entries.complete;
        if (entries.outOfRoom && report.error.isEmpty())
            report.error = QStringLiteral("not enough memory for more than %1 entries: the rest of the "
                                          "recording after byte %2 was not read")
                               .arg(entries.logLines.size() + entries.canLines)
                               .arg(entries.faultAt);
        else if (!entries.complete && !entries.cancelled && report.error.isEmpty())
            report.error = QStringLiteral("the recording is damaged after byte %1").arg(entries.faultAt);
    }
    result.logLines = qint64(entries.logLines.size());
    result.canLines = qint64(entries.canLines);
    result.hasLogLines = result.logLines > 0;

    device::BlackboxFileLine line;
    if (result.hasLogLines) {
        line.ParseFromArray(entries.logLines[0].data, entries.logLines[0].size);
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
            if (i % 65536 == 65535 && !stillWanted(entries.logLines[i].data)) {
                report.cancelled = true;
                break;
            }
            line.Clear();
            line.ParsePartialFromArray(entries.logLines[i].data, entries.logLines[i].size);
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
