#pragma once

#include <QByteArray>

class QIODevice;

enum class LineRead { Line, Overlong, End };

// Splits the input into lines itself: a line too long to keep is dropped as
// it streams by, so memory stays at two pieces whatever the input holds.
class CappedLineReader
{
public:
    CappedLineReader(QIODevice& in, int maxLineBytes);

    // The next line without its LF; Overlong for one over maxLineBytes.
    LineRead next(QByteArray& line);

    bool atEnd() const;

private:
    bool fill();

    QIODevice& in_;
    QByteArray buffer_;
    int start_ = 0;
    int maxLineBytes_;
};
