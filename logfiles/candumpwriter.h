#pragma once

// (1700000000.123456) can1 123#deadbeef
// (1700000000.123457) can2 12345678##1001122334455667788

#include "framewriter.h"

// candump -l logs: standard ids in 3 hex digits, extended in 8, CAN FD
// frames with "##" and the flags digit (1 = bit-rate switch); the bus as
// "can" + number. Times in seconds as the frames have them.
std::unique_ptr<FrameWriter> makeCandumpWriter(QIODevice& out);
