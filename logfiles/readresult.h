#pragma once

#include "canframelist.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>

// Called now and then with the bytes read so far and the file size (0 when
// unknown). Returning false cancels: the reader stops and keeps what it read.
using ReadProgress = std::function<bool(qint64 bytesRead, qint64 bytesTotal)>;

// Receives the diagnostic words the readers print ("trc file!", ...).
using ReadTrace = std::function<void(const QByteArray& line)>;

struct ReadOptions
{
    ReadProgress progress;
    ReadTrace trace;
    // Frames are appended here when set (so a caller's list grows in place
    // without a second copy); otherwise into ReadResult::frames.
    CanFrameList* appendTo = nullptr;
    // Import stops with an error once the list holds this many frames (a
    // caller that drains it as frames come is never stopped). 0 picks a
    // limit from the machine's memory.
    std::size_t maxFrames = 0;
    // False when the caller drains appendTo as frames come (progress): room
    // for the whole file is then not reserved up front.
    bool reserveForFile = true;
    // False: a blackbox recording's CAN lines are counted, not collected.
    bool collectFrames = true;
    // The candump reader numbers the bus from the interface's trailing
    // digits ("can2" is bus 2) instead of leaving it 0: for this tool's own
    // captures, whose interfaces are the device's buses.
    bool busFromInterface = false;
    // Formats read whole (tab trace, blackbox) refuse larger files.
    qint64 maxWholeFileBytes = qint64(1) << 30;
};

// What a reader did besides its frames: the log panel line and what it left out.
struct ReadReport
{
    QString summary;              // the line for the log panel
    qint64 frames = 0;            // frames appended by this import
    qint64 lines = 0;             // lines looked at
    qint64 skippedLines = 0;      // lines that could not be read
    qint64 firstSkippedLine = 0;  // 1-based, 0 = none
    qint64 remoteFrames = 0;      // remote requests carry no data: skipped
    qint64 errorFrames = 0;       // bus error reports: skipped
    qint64 statusLines = 0;       // bus status, error counter and event lines: skipped
    qint64 stoppedAtLine = 0;     // the empty line that ended reading, 0 = none
    bool lastLineCut = false;     // the last line has no line end and does not read whole
    bool cancelled = false;
    QString error;                // why reading stopped early, empty = did not

    // One line listing what was left out, empty when nothing was.
    QString skippedText() const;
};

struct ReadResult
{
    CanFrameList frames;
    ReadReport report;
};

// The machine-sized default for ReadOptions::maxFrames: half of the memory,
// or of the address space the process may use where that is smaller.
std::size_t defaultMaxFrames();
