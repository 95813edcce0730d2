#include "tracesink.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

thread_local int t_batchDepth = 0;
thread_local std::string t_batched;

// Lets a thread's hold count once in the depth, however often holdTrace() is called.
thread_local bool t_held = false;

void writeNow(std::string_view text)
{
    // Past the descriptor, not through stdio: stdio cuts a text longer than
    // its buffer into two writes, wherever the cut falls. What stdio still
    // holds goes first.
    std::fflush(stdout);
    while (!text.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(std::size_t(written));
    }
}

void writeBatched()
{
    if (t_batched.empty())
        return;
    writeNow(t_batched);
    t_batched.clear();
}

} // namespace

void writeTrace(std::string_view text)
{
    if (text.empty())
        return;
    if (t_batchDepth == 0) {
        writeNow(text);
        return;
    }
    t_batched.append(text.data(), text.size());
    if (t_batched.size() < kHeldBytesMax)
        return;
    // A line never leaves in two writes: the unfinished one stays behind.
    const std::size_t lineEnd = t_batched.rfind('\n');
    if (lineEnd == std::string::npos)
        return;
    writeNow(std::string_view(t_batched).substr(0, lineEnd + 1));
    t_batched.erase(0, lineEnd + 1);
}

TraceBatch::TraceBatch()
{
    ++t_batchDepth;
}

TraceBatch::~TraceBatch()
{
    if (--t_batchDepth == 0)
        writeBatched();
}

void holdTrace()
{
    if (t_held)
        return;
    t_held = true;
    ++t_batchDepth;
}

void flushHeldTrace()
{
    writeBatched();
}

void releaseTrace()
{
    if (!t_held)
        return;
    t_held = false;
    if (--t_batchDepth == 0)
        writeBatched();
}

bool hasHeldTrace()
{
    return !t_batched.empty();
}

void writeTraceLine(std::string_view line)
{
    thread_local std::string buffer;
    buffer.assign(line.data(), line.size());
    buffer.push_back('\n');
    writeTrace(buffer);
}
