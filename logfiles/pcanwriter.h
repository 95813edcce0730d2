#pragma once

// ;$FILEVERSION=2.1
// ;$COLUMNS=N,O,T,B,I,d,R,L,D
//       1         0.000 DT  1     0300 Rx -  8    00 01 02 03 04 05 06 07
//       2       100.500 FB  2 18FF1234 Rx -  9    01 02 03 04 05 06 07 08 09 0A 0B 0C

#include "framewriter.h"

// PCAN-View traces of file version 2.1: time offset in milliseconds from
// the first frame, bus (0 written as 1), DT for classic frames, FD and FB
// (bit-rate switch) for CAN FD ones with their length code.
std::unique_ptr<FrameWriter> makePcanWriter(QIODevice& out);
