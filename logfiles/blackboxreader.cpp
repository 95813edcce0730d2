#include "blackboxreader.h"

#include "linereading.h"

#include "device.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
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
    std::size_t canLines = 0;    // field can_lines: counted, found again by forEachCanLine
    bool complete = false;       // parsed to the end without a fault
    bool outOfRoom = false;      // stopped at the memory budget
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
    google::protobuf::io::CodedInputStream stream(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                  bytes.size());
    const int logField = device::BlackboxFileL::kLogLinesFieldNumber;
    const int canField = device::BlackboxFileL::kCanLinesFieldNumber;
    for (;;) {
        const int start = stream.CurrentPosition();
        stoppedAt = start;
        const std::uint32_t tag = stream.ReadTag();
        if (tag == 0)
            return stream.CurrentPosition() == bytes.size() ? WalkEnd::Complete : WalkEnd::Fault;
        const int field = int(WireFormatLite::GetTagFieldNumber(tag));
        if ((field == logField || field == canField)
            && WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            std::uint32_t size = 0;
            if (!stream.ReadVarint32(&size) || size > std::uint32_t(bytes.size() - stream.CurrentPosition()))
                return WalkEnd::Fault;
            if (!onEntry(field == canField, Entry{bytes.constData() + stream.CurrentPosition(), int(size)}))
                return WalkEnd::Stopped;
            stream.Skip(int(size));
        } else if (!WireFormatLite::SkipField(&stream, tag)) {
            return WalkEnd::Fault;
        }
    }
}

// Notes where each log entry lies and counts the CAN entries (an index of
// those would be written and read once more than the frames they give).
// The index and the frames stay within budget bytes: a small file of empty
// CAN entries would otherwise ask for gigabytes.
Entries findEntries(const QByteArray& bytes, std::size_t budget, std::size_t canEntryCost)
{
    std::size_t used = 0;
    Entries entries;
    const WalkEnd end = walkEntries(bytes, entries.faultAt, [&](bool isCanLine, const Entry& entry) {
        used += isCanLine ? canEntryCost : sizeof(Entry);
        if (used > budget) {
            entries.outOfRoom = true;
            return false;
        }
        if (isCanLine) {
            ++entries.canLines;
            return true;
        }
        std::vector<Entry>& list = entries.logLines;
        if (list.size() == list.capacity())
            reserveRoom(list, std::max<std::size_t>(list.size(), 1024));
        list.push_back(entry);
        return true;
    });
    entries.complete = end == WalkEnd::Complete;
    return entries;
}

// onCanLine(index, entry) for the first count CAN entries findEntries counted,
// until it returns false.
template <typename OnCanLine>
void forEachCanLine(const QByteArray& bytes, std::size_t count, OnCanLine&& onCanLine)
{
    if (count == 0)
        return;
    std::size_t index = 0;
    qint64 stoppedAt = 0;
    walkEntries(bytes, stoppedAt, [&](bool isCanLine, const Entry& entry) {
        if (!isCanLine)
            return true;
        return onCanLine(index, entry) && ++index < count;
    });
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

// BlackboxCandumpFileLine as the device writes it, decoded straight into a
// frame: parsing into the message costs a string per entry. False for any
// entry this does not read exactly as the protobuf parser would (unknown
// fields, other wire types), which then goes to that parser.
bool decodeCanLine(const char* data, int size, CanFrames& frame)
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
        if (!readVarint(p, end, value))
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
    frame.timestamp = double(std::uint32_t(timeMs)) / 1000;
    frame.bus = int(std::uint32_t(bus));
    frame.id = std::int32_t(std::uint32_t(canId));
    // Recordings store no id kind: only an id beyond 11 bits tells.
    frame.extended = std::uint32_t(canId) > 0x7ff;
    frame.length = int(std::min<std::uint64_t>(payloadSize, 8));
    if (frame.length > 0)
        std::copy_n(payload, frame.length, frame.data.begin());
    return true;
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

    Entries entries;
    if (!report.cancelled && report.error.isEmpty()) {
        const std::size_t frameLimit = options.maxFrames ? options.maxFrames : defaultMaxFrames();
        constexpr std::size_t kFrameCost = sizeof(CanFrameList::Record);
        const std::size_t budget = frameLimit > std::size_t(-1) / kFrameCost ? std::size_t(-1) : frameLimit * kFrameCost;
        const std::size_t canEntryCost = sizeof(Entry) + (options.collectFrames ? kFrameCost : 0);
        try {
            entries = findEntries(bytes, budget, canEntryCost);
        } catch (const std::bad_alloc&) {
            report.error = QStringLiteral("not enough memory for the recording's entries");
            result.refused = true;
        }
        result.reachedEnd = complete && entries.complete;
        if (entries.outOfRoom && report.error.isEmpty())
            report.error = QStringLiteral("not enough memory for more than %1 entries: the rest of the "
                                          "recording after byte %2 was not read")
                               .arg(entries.logLines.size() + entries.canLines)
                               .arg(entries.faultAt);
        else if (!entries.complete && report.error.isEmpty())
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

    const qint64 total = bytes.size();
    const auto stillWanted = [&](const char* at) {
        if (!options.progress || options.progress(total / 2 + (at - bytes.constData()) / 2, total))
            return true;
        report.cancelled = true;
        return false;
    };

    ReadResult frames;
    FrameCollector collector(frames, options);
    const std::size_t framesWanted = options.collectFrames ? entries.canLines : 0;
    collector.reserve(framesWanted);
    device::BlackboxCandumpFileLine canLine;
    CanFrames frame;
    forEachCanLine(bytes, framesWanted, [&](std::size_t i, const Entry& entry) {
        if (i % 65536 == 65535 && !stillWanted(entry.data))
            return false;
        clearFrame(frame);
        if (decodeCanLine(entry.data, entry.size, frame))
            return collector.add(frame);
        if (!canLine.ParseFromArray(entry.data, entry.size)) {
            if (frames.report.skippedLines++ == 0)
                frames.report.firstSkippedLine = qint64(i) + 1;
            return true;
        }
        frame.timestamp = double(canLine.time_ms()) / 1000;
        frame.bus = int(canLine.bus());
        frame.id = canLine.can_id();
        frame.extended = std::uint32_t(frame.id) > 0x7ff;
        frame.length = int(std::min<std::size_t>(canLine.payload().size(), 8));
        std::copy_n(canLine.payload().data(), frame.length, frame.data.begin());
        return collector.add(frame);
    });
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
            if (i % 65536 == 65535 && !stillWanted(entries.logLines[i].data))
                break;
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
