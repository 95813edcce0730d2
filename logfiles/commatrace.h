#pragma once

// TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD
// R,1234!,123,01,02,03,,,,,,...,1,10

#include "readresult.h"

#include <QIODevice>

// Comma traces: frame lines follow the header line above. Prints "csv file!",
// "Found start marker" and "Invalid line >...<"; summary
// "Read csv file. %1 canbus frames"; timestamp in the file's unit.
ReadResult readCommaTrace(QIODevice& in, const ReadOptions& options);
