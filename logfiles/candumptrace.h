#pragma once

// (1700000000.123456) can0 123#DEADBEEF

#include "readresult.h"

#include <QIODevice>

// True when the first lines (up to eight, at least one) are all candump
// lines: "(" seconds ")" interface, id "#" data; "#" comment lines are passed over. No line of a data log can be
// one: its header starts "#;", its tags "$;" and its samples with a number.
// Nothing is consumed.
bool looksLikeCandump(QIODevice& in);

// Candump logs as can-utils' "candump -l" and this tool's capture write them.
// Summary "Read candump file. %1 canbus frames"; timestamp in seconds.
ReadResult readCandump(QIODevice& in, const ReadOptions& options);
