#include "dbcdecode.h"

#include "dbcfile.h"
#include "dbcsignals.h"

#include <QFile>

namespace {

void printLine(std::FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

bool parseDecodeArguments(const QStringList& arguments, DecodeArguments& decode)
{
    QStringList files;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--signal")) {
            if (++i == arguments.size())
                return false;
            decode.selectedSignals << arguments[i];
        } else {
            files << arguments[i];
        }
    }
    if (files.size() != 2)
        return false;
    decode.path = files[0];
    decode.signalsPath = files[1];
    return decode.selectedSignals.isEmpty() || isDbcPath(decode.signalsPath);
}

bool isDbcPath(const QString& path)
{
    return path.endsWith(QLatin1String(".dbc"), Qt::CaseInsensitive);
}

bool readDecodeSignals(QFile& file, const QStringList& selectedSignals, std::FILE* err,
                       SignalDefinitionsRead& definitions)
{
    if (!isDbcPath(file.fileName())) {
        definitions = readSignalDefinitions(file);
        return true;
    }
    const DbcFile dbc = readDbc(file);
    if (!dbc.error.isEmpty()) {
        printLine(err, QStringLiteral("datalogger-cli: %1 is %2").arg(file.fileName(), dbc.error));
        return false;
    }
    for (const QString& problem : dbcProblemTexts(dbc, kMaxDbcProblems))
        printLine(err, QStringLiteral("%1: %2, skipped").arg(file.fileName(), problem));
    const DbcSignalRows rows = dbcSignalRows(dbc, selectedSignals);
    for (const QString& skipped : rows.skipped)
        printLine(err, QStringLiteral("%1: skipped %2").arg(file.fileName(), skipped));
    if (!rows.unmatched.isEmpty()) {
        printLine(err, QStringLiteral("datalogger-cli: %1 has no message or signal %2")
                           .arg(file.fileName(), rows.unmatched.join(QStringLiteral(", "))));
        return false;
    }
    definitions = SignalDefinitionsRead();
    definitions.definitions = rows.rows;
    return true;
}
