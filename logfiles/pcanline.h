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

// The same for a line read straight, without splitting it: true only for a
// line parsePcanLine reads as a frame of at most 8 bytes, with the same
// frame and time. Lines it does not take go to parsePcanLine. The direction before the id and the
// length after it are passed over where they repeat the line before's.
class PlainPcanLines
{
public:
    bool read(std::string_view line, InlineFrame& frame, double& time);

private:
    textscan::RepeatedText direction; // "  Rx         "
    textscan::RepeatedText lengthWord; // "  8"
    int length = 0;
};
