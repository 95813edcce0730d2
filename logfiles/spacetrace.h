#pragma once

//      2)       500.0  Rx         0300  8  01 02 03 04 05 06 07 08

#include "readresult.h"

#include <QIODevice>

// Space-separated traces as PCAN-View writes them (";" starts a comment).
// Summary "Read candump file. %1 canbus frames"; timestamp = time / 1000, so
// seconds for millisecond files; bus 1.
ReadResult readSpaceTrace(QIODevice& in, const ReadOptions& options);
