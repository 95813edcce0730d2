/*
 * Splits a device's bytes into lines held as views into one reused buffer. The bytes from begin to
 * end are read but not yet handed out; nextSlow searches them for a line end and calls fill when
 * it finds none. Since fill moves and may reallocate the buffer, a line is valid only until the
 * next request. The progress callback runs after each read and can end the reading.
 */
#include "linesource.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kBlock = std::size_t(1) << 20;
}

LineSource::LineSource(QIODevice& device, const ReadProgress& progress, bool breakAtCr)
    : device(device), progress(progress), breakAtCr(breakAtCr)
{
    // Measured from the current position; 0 means unknown, as for a pipe.
    total = device.isSequential() ? 0 : device.size() - device.pos();
    // Small files (and empty ones) get a small buffer; large ones and pipes
    // read in 1 MiB blocks.
    const qint64 initial = total > 0 ? std::min<qint64>(total + 1, qint64(2 * kBlock))
                                     : device.isSequential() ? qint64(kBlock) : 0;
    buffer.resize(std::size_t(std::max<qint64>(initial, 4096)));
}

bool LineSource::fill()
{
    if (atEnd || isCancelled)
        return false;
    // Moves the unfinished line to the front so that its remainder can be read directly behind it.
    if (begin > 0) {
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    // Reached when one unfinished line nearly fills the buffer, so the buffer grows with the
    // longest line, not with the file.
    if (buffer.size() - end < 4096)
        buffer.resize(buffer.size() * 2);
    const qint64 room = qint64(std::min(kBlock, buffer.size() - end));
    const qint64 n = device.isOpen() ? device.read(buffer.data() + end, room) : -1;
    // A read error ends the input just as the end of the file does.
    if (n <= 0) {
        atEnd = true;
        // A pipe whose wait was given up ends early: that was a cancel.
        isCancelled = progress && !progress(consumed, total);
        return false;
    }
    end += std::size_t(n);
    consumed += n;
    if (progress && !progress(consumed, total)) {
        isCancelled = true;
        return false;
    }
    return true;
}

bool LineSource::nextSlow(std::string_view& line)
{
    for (;;) {
        // Taken afresh on each pass, because fill may have moved the bytes.
        const char* start = buffer.data() + begin;
        const void* lf = begin < end ? std::memchr(start, '\n', end - begin) : nullptr;
        if (breakAtCr && begin < end) {
            // Searches for a CR only before the LF, so the nearer one ends the line: "a\rb\n"
            // gives "a" first.
            const std::size_t span = lf ? std::size_t(static_cast<const char*>(lf) - start) : end - begin;
            if (const void* cr = std::memchr(start, '\r', span))
                lf = cr;
        }
        if (lf) {
            const std::size_t length = std::size_t(static_cast<const char*>(lf) - start);
            begin += length + 1;
            if (breakAtCr && *static_cast<const char*>(lf) == '\r' && begin < end && buffer[begin] == '\n')
                ++begin; // CR LF is one line end
            if (dropping) {
                // Tail of an overlong line: the head was handed out already.
                dropping = false;
                continue;
            }
            line = std::string_view(start, length);
            ++lineCount;
            return true;
        }
        // No line end lies in these bytes, so all of them can be discarded after the first
        // kMaxLine are handed out.
        if (end - begin >= kMaxLine && !dropping) {
            line = std::string_view(start, kMaxLine);
            begin = end;
            dropping = true;
            ++lineCount;
            return true;
        }
        // Discarding at once keeps the buffer from growing while the tail is skipped.
        if (dropping)
            begin = end; // still inside an overlong line
        if (!fill()) {
            // After a cancel, a partial line is withheld, so it can't be mistaken for the file's
            // last line.
            if (isCancelled || begin == end)
                return false;
            // Last line without LF.
            line = std::string_view(buffer.data() + begin, end - begin);
            begin = end;
            unended = true;
            if (dropping) {
                dropping = false;
                return false;
            }
            ++lineCount;
            return true;
        }
    }
}
