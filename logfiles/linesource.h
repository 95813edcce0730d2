#pragma once

#include "readresult.h"

#include <QIODevice>

#include <cstring>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
        // The usual case inline: a whole line in the buffer, its end seen.
        if (!dropping && begin < end) {
            const char* start = buffer.data() + begin;
            const std::size_t left = end - begin;
            if (!breakAtCr) {
                const std::size_t length = lineFeedAt(start, left);
                if (length < left) {
                    begin += length + 1;
                    line = std::string_view(start, length);
                    ++lineCount;
                    return true;
                }
            } else {
                const std::size_t length = lineBreakAt(start, left);
                // A CR that ends the buffer may be the first half of a CR LF.
                if (length + 1 < left || (length < left && start[length] == '\n')) {
                    begin += length + 1;
                    if (start[length] == '\r' && start[length + 1] == '\n')
                        ++begin; // CR LF is one line end
                    line = std::string_view(start, length);
                    ++lineCount;
                    return true;
                }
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
    // Offset of the first LF in [p, p + n), n when there is none. The first
    // bytes inline: for lines of a few dozen bytes a library call costs more
    // than the search; longer ones go on in the library's wider search.
    static std::size_t lineFeedAt(const char* p, std::size_t n)
    {
        std::size_t i = 0;
#ifdef __SSE2__
        constexpr std::size_t kInline = 128;
        const __m128i lf = _mm_set1_epi8('\n');
        for (; i + 16 <= n && i < kInline; i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (const unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf))))
                return i + std::size_t(__builtin_ctz(hits));
        }
#endif
        const void* found = std::memchr(p + i, '\n', n - i);
        return found ? std::size_t(static_cast<const char*>(found) - p) : n;
    }
    // Offset of the first CR or LF in [p, p + n), n when there is none:
    // one pass for both, where two memchr calls would each scan the line.
    static std::size_t lineBreakAt(const char* p, std::size_t n)
    {
        std::size_t i = 0;
#ifdef __SSE2__
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        for (; i + 16 <= n; i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const unsigned hits =
                unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr))));
            if (hits)
                return i + std::size_t(__builtin_ctz(hits));
        }
#endif
        for (; i < n; ++i)
            if (p[i] == '\n' || p[i] == '\r')
                return i;
        return n;
    }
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
