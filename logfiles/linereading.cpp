/*
 * Handles what the inline add functions leave over: growing the frame list, stopping at the limit
 * and wording the result. Frames reach addSlow() when the list is full, at its limit, or the frame
 * does not fit inline. The page warmer works on the list's spare memory from another thread, so it
 * must stop before that block moves. Failures become the report's error text, which summaryLine()
 * appends.
 */
#include "linereading.h"

#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

void adviseLargePages(void* begin, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLarge = std::uintptr_t(1) << 21;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + kLarge - 1) & ~(kLarge - 1);
    // Start rounds up and end down, so only whole 2 MiB pages inside count: 6 MiB starting at 3
    // MiB gives 4 to 8 MiB.
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(kLarge - 1);
    // A small block can give last below first, and the unsigned length would wrap.
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

void reserveFrameRoom(CanFrameList& frames, std::size_t more)
{
    try {
        if (frames.capacity() - frames.size() >= more)
            return;
        frames.reserve(frames.size() + more);
        adviseLargePages(frames.spareRecords(), frames.spareRecordBytes());
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

FrameCollector::FrameCollector(ReadResult& result, const ReadOptions& options)
    : result(result),
      frames(options.appendTo ? *options.appendTo : result.frames),
      limit(options.maxFrames ? options.maxFrames : defaultMaxFrames())
{
}

bool FrameCollector::addSlow(const CanFrames& frame)
{
    // Counts frames already in an appended list too, unlike report.frames.
    if (frames.size() >= limit) {
        result.report.error = QStringLiteral("not enough memory for more than %1 frames: "
                                             "the rest of the file was not read")
                                  .arg(limit);
        return false;
    }
    if (frames.size() == frames.capacity() && frames.size() >= 4096)
        makeRoom(frames.size()); // the doubling the vector would do, in large pages
    // Still full if the list is small or makeRoom() got no memory.
    if (frames.size() == frames.capacity())
        warmer.stop(); // push_back moves the frames: the old block goes away
    try {
        frames.push_back(frame);
    } catch (const std::bad_alloc&) {
        result.report.error = QStringLiteral("out of memory after %1 frames: "
                                             "the rest of the file was not read")
                                  .arg(result.report.frames);
        return false;
    }
    ++result.report.frames;
    return true;
}

void FrameCollector::reserveFor(qint64 bytesTotal, qint64 bytesSeen, qint64 framesSeen)
{
    if (bytesTotal <= 0 || bytesSeen <= 0 || framesSeen <= 0)
        return;
    // Reserving up front spares the copy a doubling vector makes of tens of
    // millions of frames, and the memory peak that copy costs.
    const double perFrame = double(bytesSeen) / double(framesSeen);
    // With 50 bytes per frame, 1,000,000 bytes give 20,000 frames, plus 5% and 1024: about 22,024.
    std::size_t expected = std::size_t(double(bytesTotal) / perFrame * 1.05) + 1024;
    // The inner min stops the subtraction wrapping when an appended list already exceeds the
    // limit.
    const std::size_t room = limit - std::min(limit, frames.size());
    expected = std::min(expected, room);
    makeRoom(expected);
}

void FrameCollector::makeRoom(std::size_t more)
{
    if (frames.capacity() - frames.size() >= more)
        return;
    warmer.stop(); // the block moves
    reserveFrameRoom(frames, more);
    // advance() counts bytes from here, so this must match the start of the spare records.
    warmedFrom = frames.size();
    warmer.start(frames.spareRecords(), frames.spareRecordBytes());
}

QString summaryLine(const QString& text, const ReadReport& report)
{
    QString line = text.arg(report.frames);
    if (report.cancelled)
        line += QStringLiteral(" (import cancelled, the frames read so far were kept)");
    else if (!report.error.isEmpty())
        line += QStringLiteral(" (stopped: %1)").arg(report.error);
    return line;
}
