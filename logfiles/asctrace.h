#pragma once

//    0.001000 1  123             Rx   d 8 01 02 03 04 05 06 07 08

#include "readresult.h"

#include <QIODevice>

// ASC traces as Vector tools and can-utils' log2asc write them: classic and
// CANFD frame lines, ids with "x" for extended ones, "base hex|dec" and
// "timestamps absolute|relative" headers. Other lines carry no frame.
// Summary "Read candump file. %1 canbus frames"; timestamp in seconds minus
// the first line's time (0 when the first line is a header); bus = channel.
// The converted candump file is written by the caller (convertedcandump.h).
ReadResult readAscTrace(QIODevice& in, const ReadOptions& options);
