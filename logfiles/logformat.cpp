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

LogFormat logFormatForPath(const QString& path)
{
    struct Ending
    {
        const char* text;
        LogFormat format;
    };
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
    return LogFormat::DataLog;
}

bool isCanTrace(LogFormat format)
{
    return format != LogFormat::Blackbox && format != LogFormat::DataLog;
}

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
    return {};
}
