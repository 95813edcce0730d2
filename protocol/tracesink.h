#pragma once

#include <string_view>

// Where the link's trace lines go: standard output, each write flushed at
// once, so the lines of a process killed a moment later are all there.
// One system call per call, however many lines `text` holds.
void writeTrace(std::string_view text);
// `line` and its line end, in one write.
void writeTraceLine(std::string_view line);
