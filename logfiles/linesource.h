#pragma once

#include "readresult.h"

#include <QIODevice>

#include <cstring>
#include <string_view>
#include <vector>

// Hands out the lines of a device one at a time, reading it in large blocks,
// so a file of any size costs one block of memory. Reports progress per block.
class LineSource
{
public:
    // breakAtCr: a CR ends a line too (the tab trace's files use either).
    LineSource(QIODevice& device, const ReadProgress& progress, bool breakAtCr = false);

    // The next line without its LF (a CR stays). False at the end, or when
    // the progress callback cancelled (see cancelled()).
    bool next(std::string_view& line)
    {
        // The usual case inline: a whole LF-ended line in the buffer.
        if (!breakAtCr && !dropping && begin < end) {
            const char* start = buffer.data() + begin;
            if (const void* lf = std::memchr(start, '\n', end - begin)) {
                const std::size_t length = std::size_t(static_cast<const char*>(lf) - start);
                begin += length + 1;
                line = std::string_view(start, length);
                ++lineCount;
                return true;
            }
        }
        return nextSlow(line);
    }

    bool cancelled() const { return isCancelled; }
    // True when the line last handed out ended the file without a line end:
    // a file still being written or a truncated copy ends that way.
    bool lastLineUnended() const { return unended; }
    qint64 lineNumber() const { return lineCount; }
    qint64 bytesRead() const { return consumed; }
    // Offset just past the last line handed out.
    qint64 position() const { return consumed - qint64(end - begin); }
    qint64 bytesTotal() const { return total; }
    // Lines longer than this are cut; the rest up to the LF is dropped.
    static constexpr std::size_t kMaxLine = std::size_t(1) << 24;

private:
    bool nextSlow(std::string_view& line);
    bool fill();

    QIODevice& device;
    const ReadProgress& progress;
    std::vector<char> buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
    qint64 consumed = 0;
    qint64 total = 0;
    qint64 lineCount = 0;
    bool atEnd = false;
    bool isCancelled = false;
    bool dropping = false;
    bool breakAtCr = false;
    bool unended = false;
};
