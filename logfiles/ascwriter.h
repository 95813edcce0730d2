#pragma once

// date Sat Dec 19 00:00:00 2026
// base hex  timestamps absolute
// no internal events logged
//    0.000000 1  123             Rx   d 4 DE AD BE EF
//    0.100000 CANFD   2 Rx   12345678x                                  1 0 9 12 11 22 ...   130000  130     3000 0 0 0 0 0

#include "framewriter.h"

// Vector ASC traces in the shape can-utils' log2asc writes (and asc2log,
// CANalyzer and python-can read): times in seconds from the first frame,
// channel = bus (bus 0, which formats without a bus give, as channel 1),
// extended ids with "x", CAN FD frames as CANFD lines with BRS and the EDL flag.
std::unique_ptr<FrameWriter> makeAscWriter(QIODevice& out);
