#pragma once

#include <QStringList>

#include <cstdio>

// datalogger-cli convert IN OUT [--to FORMAT]: the CAN frames of any trace
// or recording the tool reads, written in another tool's format, streaming.
// Returns the exit code; the count written goes to out, the report to err.
int convertCommand(const QStringList& arguments, std::FILE* out, std::FILE* err);
