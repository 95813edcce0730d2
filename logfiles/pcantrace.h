#pragma once

// ;$FILEVERSION=2.1
// ;$COLUMNS=N,O,T,B,I,d,R,L,D
//       1      1059.900 DT 1      0300 Rx -  8    00 01 02 03 04 05 06 07

#include "readresult.h"

#include <QIODevice>

// True when the device begins with ";" header lines, as PCAN-View begins
// every trace, and its first message line has no tab, as a tab trace's
// would. Nothing is consumed.
bool looksLikePcanTrace(QIODevice& in);

// PCAN-View ".trc" traces of file versions 1.0, 1.1, 1.2, 1.3, 2.0 and 2.1,
// the version from ";$FILEVERSION=" (none: 1.0), the columns of a 2.x file
// from ";$COLUMNS=". timestamp: seconds from the first frame; bus from the
// line where the version has one, else 0. Remote, error and status lines
// are skipped and counted, and so is any line shape the version does not
// have. Prints "trc file!"; summary "Read trc file. %1 canbus frames".
ReadResult readPcanTrace(QIODevice& in, const ReadOptions& options);
