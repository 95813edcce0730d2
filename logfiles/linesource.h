#pragma once

#include "readresult.h"

#include <QIODevice>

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
    bool next(std::string_view& line);

    bool cancelled() const { return isCancelled; }
    qint64 lineNumber() const { return lineCount; }
    qint64 bytesRead() const { return consumed; }
    // Offset just past the last line handed out.
    qint64 position() const { return consumed - qint64(end - begin); }
    qint64 bytesTotal() const { return total; }
    // Lines longer than this are cut; the rest up to the LF is dropped.
    static constexpr std::size_t kMaxLine = std::size_t(1) << 24;

private:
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
};
