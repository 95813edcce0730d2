#pragma once

// The loop every line-based CAN trace reader shares: lines in file order,
// trimmed, frames collected within the memory limit, skips counted.

#include "linesource.h"
#include "pagewarmer.h"
#include "textscan.h"
#include "readresult.h"

#include <QIODevice>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

enum class LineKind {
    Frame,      // the line gave the frame
    ShortFrame, // a frame with fewer bytes than its length says: cut if it is the unended last line
    NoFrame,    // a line of the format that carries no frame (header, comment)
    Incomplete, // no frame, but could be the head of a frame line: cut if it is the unended last line
    Unreadable, // cut short or malformed: skipped and counted
    Remote,     // remote request: skipped and counted
    Error,      // error frame: skipped and counted
    Status,     // bus status, error counter or event: skipped and counted
};

// Asks for large pages for the untouched memory [begin, begin + bytes):
// faulting in tens of megabytes in 4 KiB pages costs more than parsing them.
void adviseLargePages(void* begin, std::size_t bytes);

// Makes room for more items at the end of items, in large pages where the
// system has them. Does nothing when memory is short: growing still works.
template <typename T>
void reserveRoom(std::vector<T>& items, std::size_t more)
{
    try {
        if (items.capacity() - items.size() >= more)
            return;
        items.reserve(items.size() + more);
        adviseLargePages(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

// As reserveRoom() for the records of a frame list.
void reserveFrameRoom(CanFrameList& frames, std::size_t more);

// Value-initialising a frame, or a memset of it, compiles to a "rep stos"
// whose start-up costs more than parsing a line; plain stores do not.
inline void clearFrame(CanFrames& frame)
{
    static_assert(std::is_trivially_copyable<CanFrames>::value, "frames are cleared as bytes");
#ifdef __SSE2__
    constexpr std::size_t kWide = sizeof(CanFrames) / 16;
    auto* bytes = reinterpret_cast<char*>(&frame);
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t i = 0; i < kWide; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * i), zero);
    if (sizeof(CanFrames) % 16 != 0)
        std::memset(bytes + 16 * kWide, 0, sizeof(CanFrames) % 16);
#else
    frame = CanFrames();
#endif
}

// Collects frames into the caller's list or the result, within the limit.
class FrameCollector
{
public:
    FrameCollector(ReadResult& result, const ReadOptions& options);
    // False when the limit is reached or memory runs out; the report says so.
    bool add(const CanFrames& frame)
    {
        if (frames.size() < limit && frames.size() < frames.capacity() && CanFrameList::fitsInline(frame)) {
            frames.push_back(frame); // room is there and no arena bytes are needed: cannot throw
            ++result.report.frames;
            warmer.advance((frames.size() - warmedFrom) * sizeof(CanFrameList::Record));
            return true;
        }
        return addSlow(frame);
    }
    // The same for a frame given as the fields of its record (see
    // CanFrameList::emplaceInline()).
    bool addInline(double timestamp, std::int32_t id, std::uint16_t bus, std::uint8_t length, std::uint8_t flags,
                   std::uint64_t payloadWord)
    {
        if (frames.size() < limit && frames.size() < frames.capacity()) {
            frames.emplaceInline(timestamp, id, bus, length, flags, payloadWord); // room is there: cannot throw
            ++result.report.frames;
            warmer.advance((frames.size() - warmedFrom) * sizeof(CanFrameList::Record));
            return true;
        }
        return addSlow(frames.inlineFrame(timestamp, id, bus, length, flags, payloadWord));
    }
    // Reserves room for the frames a file of this size likely holds.
    void reserveFor(qint64 bytesTotal, qint64 bytesSeen, qint64 framesSeen);

private:
    bool addSlow(const CanFrames& frame);
    void makeRoom(std::size_t more);

    ReadResult& result;
    CanFrameList& frames;
    std::size_t limit;
    PageWarmer warmer;
    std::size_t warmedFrom = 0; // index of the first frame of the warmed block
};

// The time of a file's first frame, which every frame is measured from.
class ReferenceTime
{
public:
    double since(double time)
    {
        if (!known) {
            reference = time;
            known = true;
        }
        return time - reference;
    }

private:
    bool known = false;
    double reference = 0;
};

// "Read candump file. %1 canbus frames", plus why it stopped early if it did.
QString summaryLine(const QString& text, const ReadReport& report);

struct LineLoopSettings
{
    bool stopAtEmptyLine = true;
    bool breakAtCr = false;
};

// A classic frame as the fields of its list record (see
// CanFrameList::emplaceInline()), for a reader's usual line.
struct InlineFrame
{
    double timestamp = 0;
    std::int32_t id = 0;
    std::uint16_t bus = 0;
    std::uint8_t length = 0;
    std::uint8_t flags = 0;
    std::uint64_t payload = 0; // bytes past length 0

    // Everything but the time, from a usual line's parts (bytes past
    // length already 0).
    void setClassic(std::int32_t frameId, std::uint16_t frameBus, bool extended, int byteCount,
                    const std::uint8_t (&bytes)[8])
    {
        id = frameId;
        bus = frameBus;
        flags = extended ? CanFrameList::kExtended : 0;
        length = std::uint8_t(byteCount);
        std::memcpy(&payload, bytes, sizeof bytes);
    }
};

// Runs parse(line, frame) on every trimmed line; parse returns its LineKind.
// usual(line, inlineFrame) is tried first: true when the line is a frame it
// read whole, false to leave the line to parse. The usual line then costs
// neither a cleared CanFrames nor its conversion to a record.
template <typename Usual, typename Parse>
void readFrameLines(QIODevice& in, const ReadOptions& options, ReadResult& result,
                    const LineLoopSettings& settings, Usual&& usual, Parse&& parse)
{
    ReadReport& report = result.report;
    FrameCollector collector(result, options);
    LineSource lines(in, options.progress, settings.breakAtCr);
    std::string_view raw;
    bool reserved = false;
    CanFrames frame;
    InlineFrame fields;
    const auto reserveOnce = [&] {
        if (report.lines == 4096 && !reserved && options.reserveForFile) {
            collector.reserveFor(lines.bytesTotal(), lines.position(), report.frames);
            reserved = true;
        }
    };
    while (lines.next(raw)) {
        ++report.lines;
        const std::string_view line = textscan::trimmed(raw);
        if (line.empty() && settings.stopAtEmptyLine) {
            // Reading ends here; a blank line at the very end changes nothing.
            std::string_view rest;
            bool more = false;
            for (int i = 0; i < 16 && !more && lines.next(rest); ++i)
                more = !textscan::trimmed(rest).empty();
            if (more)
                report.stoppedAtLine = report.lines;
            break;
        }
        if (usual(line, fields)) {
            if (!collector.addInline(fields.timestamp, fields.id, fields.bus, fields.length, fields.flags,
                                     fields.payload))
                return;
            reserveOnce();
            continue;
        }
        clearFrame(frame);
        switch (parse(line, frame)) {
        case LineKind::ShortFrame:
            if (lines.lastLineUnended()) {
                report.lastLineCut = true;
                break;
            }
            [[fallthrough]];
        case LineKind::Frame:
            if (!collector.add(frame))
                return;
            break;
        case LineKind::Incomplete:
            report.lastLineCut = report.lastLineCut || lines.lastLineUnended();
            break;
        case LineKind::NoFrame:
            break;
        case LineKind::Unreadable:
            if (lines.lastLineUnended()) {
                // Never read as a frame with its bytes shifted: the rest of it is missing.
                report.lastLineCut = true;
            } else if (!line.empty()) {
                if (report.skippedLines++ == 0)
                    report.firstSkippedLine = report.lines;
            }
            break;
        case LineKind::Remote:
            ++report.remoteFrames;
            break;
        case LineKind::Error:
            ++report.errorFrames;
            break;
        case LineKind::Status:
            ++report.statusLines;
            break;
        }
        reserveOnce();
    }
    report.cancelled = lines.cancelled();
}

// As above for a reader without a usual line of its own.
template <typename Parse>
void readFrameLines(QIODevice& in, const ReadOptions& options, ReadResult& result,
                    const LineLoopSettings& settings, Parse&& parse)
{
    readFrameLines(in, options, result, settings, [](std::string_view, InlineFrame&) { return false; },
                   std::forward<Parse>(parse));
}
