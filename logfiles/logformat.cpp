/*
 * Decides which reader handles a log file, from the path's ending and, where formats share an
 * ending, from the content. The table drives chooseLogFormat and the dialog filter, so a row added
 * there reaches both. The LogFormat ids take a separate route: logFormatForPath maps the ending to
 * an id, and readCanTrace runs the reader, sniffing the content for two of them. Sniffers get the
 * same device the reader uses afterwards, so they must leave its position unchanged.
 */
#include "logformat.h"

#include "arrowtrace.h"
#include "asctrace.h"
#include "blftrace.h"
#include "candumptrace.h"
#include "mdf4trace.h"
#include "commatrace.h"
#include "spacetrace.h"
#include "pcantrace.h"
#include "pythoncancsv.h"
#include "tabtrace.h"

#include <QStringList>

namespace {

// One row per format. Where rows share an ending, those with a sniffer are
// asked first, in this order; the first row without one takes the rest.
const LogFormatRow kFormats[] = {
    // name                     endings            content                 reader           sniffer             converted
    {"Arrow text trace",        ".txt",            LogContent::CanFrames, readArrowTrace,  nullptr,            nullptr},
    {"Candump trace",           ".candump .log",   LogContent::CanFrames, readCandump,     looksLikeCandump,   nullptr},
    {"PCAN-View trace",         ".trc",            LogContent::CanFrames, readPcanTrace,   looksLikePcanTrace, nullptr},
    {"Tab trace",               ".trc",            LogContent::CanFrames, readTabTrace,    nullptr,            nullptr},
    {"python-can CSV",          ".csv",            LogContent::CanFrames, readPythonCanCsv, looksLikePythonCanCsv, nullptr},
    {"Comma trace",             ".csv",            LogContent::CanFrames, readCommaTrace,  nullptr,            nullptr},
    {"ASC trace",               ".asc",            LogContent::CanFrames, readAscTrace,    nullptr,            "asc"},
    {"Space trace",             ".trace",          LogContent::CanFrames, readSpaceTrace,  nullptr,            nullptr},
    {"Vector BLF",              ".blf",            LogContent::CanFrames, readBlfTrace,    nullptr,            nullptr},
    {"MDF 4 bus logging",       ".mf4",            LogContent::CanFrames, readMdf4Trace,   nullptr,            nullptr},
    {"Blackbox recording",      ".qbb",            LogContent::Blackbox,  nullptr,         nullptr,            "canbb"},
    {"Data log",                ".log",            LogContent::DataLog,   nullptr,         nullptr,            nullptr},
};

// Searches by content rather than by position, so the table can be reordered. The last row is only
// a fallback that keeps the reference valid.
const LogFormatRow& dataLogRow()
{
    for (const LogFormatRow& row : logFormats())
        if (row.content == LogContent::DataLog)
            return row;
    return logFormats().back();
}

bool hasEnding(const QString& path, const LogFormatRow& row)
{
    // One row can list several endings separated by spaces; matching any of them is enough.
    const QStringList endings = QString::fromLatin1(row.endings).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& ending : endings)
        if (path.endsWith(ending, Qt::CaseSensitive))
            return true;
    return false;
}

} // namespace

const std::vector<LogFormatRow>& logFormats()
{
    // Built on the first call and not changed afterwards, so pointers to its rows, as in
    // ChosenFormat, stay valid for the rest of the program.
    static const std::vector<LogFormatRow> rows(std::begin(kFormats), std::end(kFormats));
    return rows;
}

// For "run.log" both the candump and the data log rows match. If the candump sniffer accepts the
// content, that row is returned with bySniffing true; otherwise, or with null content, the data
// log row is returned.
ChosenFormat chooseLogFormat(const QString& path, QIODevice* content)
{
    std::vector<const LogFormatRow*> candidates;
    for (const LogFormatRow& row : logFormats())
        if (hasEnding(path, row))
            candidates.push_back(&row);
    if (candidates.empty())
        return {&dataLogRow(), false};
    // An ending with a single row is decided without looking at the content, so a ".blf" file with
    // other content still goes to the BLF reader.
    if (candidates.size() == 1)
        return {candidates.front(), false};
    // Sniffers first, whatever their order: a row without one takes the rest.
    for (const LogFormatRow* row : candidates)
        if (row->sniff && content && row->sniff(*content))
            return {row, true};
    for (const LogFormatRow* row : candidates)
        if (!row->sniff)
            return {row, false};
    // Reached only if every matching row has a sniffer and none accepted; it keeps the returned
    // row non-null.
    return {candidates.front(), false};
}

QString logFileDialogFilter()
{
    QStringList all;
    QStringList filters;
    for (const LogFormatRow& row : logFormats()) {
        QStringList patterns;
        for (const QString& ending : QString::fromLatin1(row.endings).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString pattern = QLatin1Char('*') + ending;
            patterns << pattern;
            // Endings shared by several rows, such as "*.trc", appear once in the combined filter
            // but stay in each format's own filter.
            if (!all.contains(pattern))
                all << pattern;
        }
        filters << QStringLiteral("%1 (%2)").arg(QLatin1String(row.name), patterns.join(QLatin1Char(' ')));
    }
    // Qt separates the dialog's filters with ";;" and the patterns within one by spaces.
    return QStringLiteral("All Log Files (%1);;%2;;Any File (*)").arg(all.join(QLatin1Char(' ')), filters.join(QStringLiteral(";;")));
}

LogFormat logFormatForPath(const QString& path)
{
    struct Ending
    {
        const char* text;
        LogFormat format;
    };
    // No ending here is the tail of another, so the order of the entries does not affect the
    // result.
    static const Ending endings[] = {
        {".txt", LogFormat::ArrowTrace}, {".candump", LogFormat::Candump},
        {".trc", LogFormat::TabTrace},   {".csv", LogFormat::CommaTrace},
        {".asc", LogFormat::AscTrace},   {".trace", LogFormat::SpaceTrace},
        {".qbb", LogFormat::Blackbox},
        {".blf", LogFormat::BlfTrace},
        {".mf4", LogFormat::Mdf4Trace},
    };
    for (const Ending& ending : endings) {
        if (path.endsWith(QLatin1String(ending.text), Qt::CaseSensitive))
            return ending.format;
    }
    // A ".log" path ends up here, even with candump content, whereas chooseLogFormat would sniff
    // it.
    return LogFormat::DataLog;
}

bool isCanTrace(LogFormat format)
{
    // Tests for the two exceptions, so a new id counts as a CAN trace and needs a case in
    // readCanTrace.
    return format != LogFormat::Blackbox && format != LogFormat::DataLog;
}

// The id stands for the ending rather than the exact format: TabTrace may run the PCAN-View reader
// and CommaTrace the python-can one. The other CAN ids go straight to their reader.
ReadResult readCanTrace(LogFormat format, QIODevice& in, const ReadOptions& options)
{
    switch (format) {
    case LogFormat::ArrowTrace:
        return readArrowTrace(in, options);
    case LogFormat::Candump:
        return readCandump(in, options);
    case LogFormat::TabTrace:
        // PCAN-View writes ".trc" too: told apart by the content.
        return looksLikePcanTrace(in) ? readPcanTrace(in, options) : readTabTrace(in, options);
    case LogFormat::CommaTrace:
        // python-can's CSV too: told apart by its header line.
        return looksLikePythonCanCsv(in) ? readPythonCanCsv(in, options) : readCommaTrace(in, options);
    case LogFormat::AscTrace:
        return readAscTrace(in, options);
    case LogFormat::SpaceTrace:
        return readSpaceTrace(in, options);
    case LogFormat::BlfTrace:
        return readBlfTrace(in, options);
    case LogFormat::Mdf4Trace:
        return readMdf4Trace(in, options);
    case LogFormat::Blackbox:
    case LogFormat::DataLog:
        break;
    }
    // Blackbox and data log ids get a default result, with nothing read from the device.
    return {};
}
