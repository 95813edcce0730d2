#pragma once

// (1700000000.123456) can0 123#DEADBEEF

#include "readresult.h"

#include <QIODevice>

// Candump logs as can-utils' "candump -l" and this tool's capture write them.
// Summary "Read candump file. %1 canbus frames"; timestamp in seconds.
ReadResult readCandump(QIODevice& in, const ReadOptions& options);
