/*
 * Splits a device's bytes into lines of limited length, reading 64 KB pieces into a buffer. next()
 * searches from start_ for a line end; if there is none it drops the used bytes and lets fill()
 * append more. Bytes of a line already too long are thrown away while the search goes on, so such
 * a line yields one Overlong.
 */
#include "cappedlinereader.h"

#include <QIODevice>

#include <cstring>

namespace {

constexpr int kPiece = 64 * 1024;

const char* lineEnd(const char* begin, int available, CappedLineReader::Ends ends)
{
    const auto* lineFeed = static_cast<const char*>(std::memchr(begin, '\n', std::size_t(available)));
    if (ends == CappedLineReader::Ends::LineFeed)
        return lineFeed;
    // A CR counts only before the first LF, so the earlier end wins: "a\rb\n" gives "a" first.
    const std::size_t before = lineFeed ? std::size_t(lineFeed - begin) : std::size_t(available);
    const auto* carriageReturn = static_cast<const char*>(std::memchr(begin, '\r', before));
    return carriageReturn ? carriageReturn : lineFeed;
}

} // namespace

CappedLineReader::CappedLineReader(QIODevice& in, int maxLineBytes, Ends ends)
    : in_(in)
    , maxLineBytes_(maxLineBytes)
    , ends_(ends)
{
}

LineRead CappedLineReader::next(QByteArray& line)
{
    bool overlong = false;
    for (;;) {
        // The flag stays set while the buffer is empty, because the LF may open the next piece.
        if (skipLineFeed_ && start_ < buffer_.size()) {
            if (buffer_.at(start_) == '\n')
                ++start_;
            skipLineFeed_ = false;
        }
        const char* begin = buffer_.constData() + start_;
        const int available = buffer_.size() - start_;
        if (const char* end = lineEnd(begin, available, ends_)) {
            const int length = int(end - begin);
            start_ += length + 1;
            skipLineFeed_ = *end == '\r';
            if (overlong || length > maxLineBytes_)
                return LineRead::Overlong;
            line = QByteArray(begin, length);
            return LineRead::Line;
        }
        if (available > maxLineBytes_) {
            overlong = true;
            start_ = buffer_.size();
        }
        buffer_.remove(0, start_);
        start_ = 0;
        if (!fill()) {
            // The input ended without a line end: leftover bytes form the last line, and nothing
            // left means End.
            const bool tooLong = overlong || buffer_.size() > maxLineBytes_;
            line = buffer_;
            buffer_.clear();
            if (tooLong)
                return LineRead::Overlong;
            return line.isEmpty() ? LineRead::End : LineRead::Line;
        }
    }
}

bool CappedLineReader::atEnd() const
{
    return start_ == buffer_.size() && in_.atEnd();
}

bool CappedLineReader::fill()
{
    const int kept = buffer_.size();
    buffer_.resize(kept + kPiece);
    const qint64 n = in_.read(buffer_.data() + kept, kPiece);
    buffer_.resize(kept + int(n > 0 ? n : 0));
    return n > 0;
}
