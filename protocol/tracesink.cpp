#include "tracesink.h"

#include <cstdio>
#include <string>

namespace {

thread_local int t_batchDepth = 0;
thread_local std::string t_batched;

void writeNow(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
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
    if (--t_batchDepth == 0 && !t_batched.empty()) {
        writeNow(t_batched);
        t_batched.clear();
    }
}

void writeTraceLine(std::string_view line)
{
    thread_local std::string buffer;
    buffer.assign(line.data(), line.size());
    buffer.push_back('\n');
    writeTrace(buffer);
}
