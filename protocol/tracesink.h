#pragma once

#include <string_view>

// Where the link's trace lines go: standard output, each write flushed at
// once, so the lines of a process killed a moment later are all there.
// One system call per call, however many lines `text` holds.
void writeTrace(std::string_view text);
// `line` and its line end, in one write.
void writeTraceLine(std::string_view line);

// From holdTrace() to releaseTrace(), the calling thread's trace lines are
// kept in order as in a TraceBatch; flushHeldTrace() writes what is kept in
// one write. For a thread whose event loop flushes before it sleeps: a poll
// and the answers handled in the same wake-up share one write.
void holdTrace();
void flushHeldTrace();
void releaseTrace();

// While one lives on a thread, that thread's trace lines are kept in order
// and leave in one write when the outermost one ends: one pass of the
// receiver, with the lines its handlers print, costs one system call.
class TraceBatch
{
public:
    TraceBatch();
    ~TraceBatch();
    TraceBatch(const TraceBatch&) = delete;
    TraceBatch& operator=(const TraceBatch&) = delete;
};
