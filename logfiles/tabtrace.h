#pragma once

// 1,234<TAB>Rx<TAB>1<TAB>123<TAB>8<TAB>0102030405060708

#include "readresult.h"

#include <QIODevice>

// Tab-separated traces: time (decimal comma or point), two unread fields,
// hex id, length, hex payload; lines of other shapes are skipped (PCAN-View's
// ".trc" files go to readPcanTrace). Prints "trc file!"; summary
// "Read trc file. %1 canbus frames"; timestamp in the file's unit.
ReadResult readTabTrace(QIODevice& in, const ReadOptions& options);
