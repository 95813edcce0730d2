#pragma once

#include <cstddef>
#include <string_view>

// Held output (trace lines, recording lines) is written once it passes this
// many bytes, whatever its age: whole lines only.
constexpr std::size_t kHeldBytesMax = 64 * 1024;

// Where the link's trace lines go: standard output, each write flushed at
// once (lines held by holdTrace() within a few milliseconds), never a line
// in two writes. One system call per call, however many lines `text` holds.
void writeTrace(std::string_view text);
// `line` and its line end, in one write.
void writeTraceLine(std::string_view line);

// From holdTrace() to releaseTrace(), the calling thread's trace lines are
// kept in order as in a TraceBatch; flushHeldTrace() writes what is kept in
// one write. For a thread that writes its lines every few milliseconds, not
// per wake-up: the polls and answers of several wake-ups share one write.
void holdTrace();
void flushHeldTrace();
void releaseTrace();
// Lines are kept by holdTrace() or a TraceBatch and not written yet.
bool hasHeldTrace();

// While one lives on a thread, that thread's trace lines are kept in order
// and leave in one write when the outermost one ends: one pass of the
// receiver, with the lines its handlers print, costs one system call.
// Past kHeldBytesMax, the whole lines kept so far are written at once.
class TraceBatch
{
public:
    TraceBatch();
    ~TraceBatch();
    TraceBatch(const TraceBatch&) = delete;
    TraceBatch& operator=(const TraceBatch&) = delete;
};
