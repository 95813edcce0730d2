#pragma once

// "LOGG" file header (144 bytes: sizes, object count, start and stop time)
// "LOBJ" LOG_CONTAINER: deflated (or plain) run of objects, ~128 KiB each,
//        an object may begin in one container and end in the next
//   "LOBJ" header v1: flags (1 = 10 us, 2 = 1 ns), client, version, time
//          CAN_MESSAGE:  channel u16, flags u8, dlc u8, id u32, data[8]
//          CAN_FD_MESSAGE_64: channel u8, dlc u8, valid bytes u8, ... data[]

#include "readresult.h"

#include <QIODevice>

// Vector's binary logging format as CANalyzer, CANoe, loggers and python-can
// write it: CAN_MESSAGE, CAN_MESSAGE2, CAN_FD_MESSAGE and CAN_FD_MESSAGE_64
// give frames; remote and error frames are counted and skipped; other
// objects are passed over by their size. bus = the file's channel (1-based,
// as in ASC); timestamp in seconds as the file gives it (from the start of
// the measurement). Summary "Read blf file. %1 canbus frames".
ReadResult readBlfTrace(QIODevice& in, const ReadOptions& options);
