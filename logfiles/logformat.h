#pragma once

// The formats "Open with Timestamp" and datalogger-cli read: one row per
// format in logformat.cpp. The window's dispatch, the open dialog's filters,
// the CLI's help and the content sniffing all come from that table.

#include "readresult.h"

#include <QIODevice>
#include <QString>

#include <vector>

// What a format holds, which decides what the importer does with it.
enum class LogContent {
    CanFrames, // read by the row's reader into frames
    DataLog,   // samples and tags of this tool's data log (readDataLog)
    Blackbox,  // the device's recording: samples and frames (readBlackbox)
};

// True when the content is this format's; must consume nothing (peek).
using FormatSniffer = bool (*)(QIODevice& in);
using FrameReader = ReadResult (*)(QIODevice& in, const ReadOptions& options);

struct LogFormatRow
{
    const char* name;            // "candump trace": for the dialog and the CLI
    const char* endings;         // space-separated, case-sensitive: ".candump .log"
    LogContent content;
    FrameReader read;            // CanFrames rows only
    // Where rows share an ending, the first whose sniffer accepts the content
    // is taken, else the first row without a sniffer.
    FormatSniffer sniff;
    const char* convertedPrefix; // the import writes "<prefix>-<time>.candump"; nullptr: none
};

// Every row, in the order endings and sniffers are tried.
const std::vector<LogFormatRow>& logFormats();

struct ChosenFormat
{
    const LogFormatRow* row = nullptr; // never null
    bool bySniffing = false;           // a sniffer chose it among rows sharing the ending
};

// The format of path: its ending, and where the ending is shared, the
// content (content may be null: the ending's first row is taken). A path
// that no ending matches is a data log.
ChosenFormat chooseLogFormat(const QString& path, QIODevice* content);

// The open dialog's filters: every ending, then one filter per format.
QString logFileDialogFilter();

// Legacy ids of the formats read by ending (tests and benchmarks name them).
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
