#pragma once

#include "readresult.h"

#include <QIODevice>
#include <QString>

enum class LogFormat {
    ArrowTrace,  // ".txt"
    Candump,     // ".candump"
    TabTrace,    // ".trc"
    CommaTrace,  // ".csv"
    AscTrace,    // ".asc"
    SpaceTrace,  // ".trace"
    Blackbox,    // ".qbb"
    DataLog,     // anything else, ".log" included
    BlfTrace,    // ".blf"
    Mdf4Trace,   // ".mf4"
};

// The reader for a path, by its ending, case-sensitive: "x.TXT" is a data log.
LogFormat logFormatForPath(const QString& path);

// True for the six CAN trace formats, which readCanTrace reads.
bool isCanTrace(LogFormat format);

// Runs the CAN trace reader of format (an empty result for the others).
ReadResult readCanTrace(LogFormat format, QIODevice& in, const ReadOptions& options);
