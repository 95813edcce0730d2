/*
 * Writes trace text to standard output at once, or collects it per thread while that thread's
 * batch depth is above zero. Batches and a hold raise the same depth, so they nest, and the text
 * leaves when the last one ends.
 */
#include "tracesink.h"

#include <cstdio>
#include <string>

namespace {

thread_local int t_batchDepth = 0;
thread_local std::string t_batched;

// Lets a thread's hold count once in the depth, however often holdTrace() is called.
thread_local bool t_held = false;

void writeNow(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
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
    if (t_batchDepth > 0)
        t_batched.append(text.data(), text.size());
    else
        writeNow(text);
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

void writeTraceLine(std::string_view line)
{
    thread_local std::string buffer;
    buffer.assign(line.data(), line.size());
    buffer.push_back('\n');
    writeTrace(buffer);
}
