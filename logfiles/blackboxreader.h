#pragma once

// One serialised device.BlackboxFileL: log_lines (BlackboxFileLine) and
// can_lines (BlackboxCandumpFileLine), each entry a serialised message.

#include "readresult.h"

#include <QIODevice>
#include <QStringList>

// Receives the plot points of the log lines, the channel layout applied.
class BlackboxSink
{
public:
    virtual ~BlackboxSink() = default;
    // x = timeMs in single precision / 1000: device seconds, nothing subtracted.
    virtual void onPoint(double x, int channel, qint32 value) = 0;
    // Called before the points of each log line.
    virtual void onLogLine(qint32 timeMs) { Q_UNUSED(timeMs) }
};

struct BlackboxResult
{
    CanFrameList frames;             // when ReadOptions::appendTo is not set
    ReadReport report;               // summary "Read log file. ..."
    int inputCount = 0;              // nIn, from the first log line
    int outputCount = 0;             // nOut, from the first log line
    qint64 logLines = 0;
    qint64 canLines = 0;
    bool reachedEnd = false;         // the whole file was read and parsed
    bool hasLogLines = false;
    bool refused = false;            // not read at all: not opened, too large, not enough memory
    qint32 firstTimeMs = 0;          // time_ms of the first log line, 0 without one
};

// Parses the whole file (at most ReadOptions::maxWholeFileBytes), appends the
// CAN frames (payload cut to 8 bytes, timestamp time_ms / 1000) and hands
// the log line values to sink, which may be null.
BlackboxResult readBlackbox(QIODevice& in, const ReadOptions& options, BlackboxSink* sink);

// Texts of check boxes 0..: "In%1" for the inputs, then "Out%1", 128 at most.
QStringList blackboxChannelLabels(int inputCount, int outputCount);
