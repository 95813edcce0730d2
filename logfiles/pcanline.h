#pragma once

//      2)       500.0  Rx         0300  8  01 02 03 04 05 06 07 08

#include "linereading.h"
#include "textscan.h"

#include <string_view>
#include <vector>

// One frame line of a PCAN-View version 1 trace, already split into words:
// number, time, direction, hex id, length, one hex byte per word. Fills the
// frame except its timestamp and gives the line's raw time.
LineKind parsePcanLine(const textscan::Fields& words, CanFrames& frame, double& time);
