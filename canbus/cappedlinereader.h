#pragma once

#include <QByteArray>

class QIODevice;

enum class LineRead { Line, Overlong, End };

// Splits the input into lines itself: a line too long to keep is dropped as
// it streams by, so memory stays at two pieces whatever the input holds.
class CappedLineReader
{
public:
    enum class Ends { LineFeed, Any };

    // With Ends::Any a line ends at CR LF, LF or a lone CR.
    CappedLineReader(QIODevice& in, int maxLineBytes, Ends ends = Ends::LineFeed);

    // The next line without its end; Overlong for one over maxLineBytes.
    LineRead next(QByteArray& line);

    bool atEnd() const;

private:
    bool fill();

    QIODevice& in_;
    QByteArray buffer_;
    int start_ = 0;
    int maxLineBytes_;
    Ends ends_;
    bool skipLineFeed_ = false; // the last line ended at a CR that may be followed by its LF
};
