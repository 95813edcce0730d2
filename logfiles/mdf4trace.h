#pragma once

// ##ID "MDF     4.10" (or "UnFinMF " while a logger still writes it)
// ##HD start time -> ##DG (record id size) -> ##CG (source ##SI bus type CAN)
//   ##CN "t" master, ##CN "CAN_DataFrame" with the children .BusChannel .ID
//   .IDE .DLC .DataLength .DataBytes (fixed bytes, or an offset into ##SD)
//   .BRS .EDL; records in ##DT, ##DZ (deflate, transposed), ##DL, ##HL

#include "readresult.h"

#include <QIODevice>

// ASAM MDF 4 bus logging files of CAN: every channel group whose channels
// are the CAN_DataFrame structure gives frames; CAN_RemoteFrame and
// CAN_ErrorFrame groups are counted and skipped; other groups are passed
// over. Sorted and unsorted data groups, unfinalised files as far as their
// records reach. timestamp: seconds of the master channel, measured from
// the header's start time; bus = BusChannel. Files of other buses, MDF 3
// and data the reader cannot decode are refused with the reason in the
// report. Summary "Read mf4 file. %1 canbus frames". Needs a seekable device.
ReadResult readMdf4Trace(QIODevice& in, const ReadOptions& options);
