#include "tracesink.h"

#include <cstdio>
#include <string>

void writeTrace(std::string_view text)
{
    if (text.empty())
        return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void writeTraceLine(std::string_view line)
{
    thread_local std::string buffer;
    buffer.assign(line.data(), line.size());
    buffer.push_back('\n');
    writeTrace(buffer);
}
