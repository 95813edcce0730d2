#pragma once

// 12:00:00.500 -> X:ID=256:L=2:0a:0b

#include "readresult.h"

#include <QIODevice>

// Arrow text traces: clock time, " -> ", colon-separated elements with a
// decimal id and hex bytes. Summary "Read txt file. %1 canbus frames";
// timestamp in milliseconds from the first line's clock time.
ReadResult readArrowTrace(QIODevice& in, const ReadOptions& options);
