#pragma once

// "LOGG" header, then LOG_CONTAINER objects of up to 128 KiB deflated, each
// holding CAN_MESSAGE (classic) and CAN_FD_MESSAGE (CAN FD) objects with
// 1 ns times (from the first frame's millisecond for dates, else as they
// are). See blftrace.h for the layouts.

#include "framewriter.h"

// Vector BLF as CANalyzer, CANoe and python-can read it: channel = bus
// (bus 0 as channel 1). The header's sizes and object count are written at
// the end when the device can seek back; the start time is the first
// frame's when that reads as a date (epoch seconds), else left empty.
std::unique_ptr<FrameWriter> makeBlfWriter(QIODevice& out);
