#pragma once

#include "canframelist.h"
#include "signaldefinitionfile.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <vector>

class CsvOut;
class QFile;

struct DecodeArguments
{
    QString path;
    QString signalsPath;
    QStringList selectedSignals; // --signal Message.Signal (or Message), DBC files only
};

// FILE SIGNALS [--signal NAME]..., in any order after "decode".
bool parseDecodeArguments(const QStringList& arguments, DecodeArguments& decode);

// A SIGNALS path ending in .dbc (any case) is a DBC file.
bool isDbcPath(const QString& path);

// The definitions of SIGNALS: a signal file saved by DataLogger, or every
// signal (or the selected ones) of a DBC file as the rows "Load DBC" adds.
// Skipped signals and unreadable lines go to err; false (with the reason on
// err) when there is nothing to decode from: no DBC, or a selected name that
// names no signal.
// `valueNames`, when given, gets the value table of each definition (empty
// for those of a signal file).
bool readDecodeSignals(QFile& file, const QStringList& selectedSignals, std::FILE* err,
                       SignalDefinitionsRead& definitions,
                       QVector<QMap<std::int64_t, QString>>* valueNames = nullptr);

// The frames the definitions can use, grouped by the id (and id kind) they
// match, kept compact as they stream from the reader; then every
// definition's values, each definition walking only its own frames.
class DecodeIndex
{
public:
    // With `valueNamesColumn` (DBC files) each line ends in the value's name.
    DecodeIndex(const QVector<CanSignalData>& definitions, const QVector<QMap<std::int64_t, QString>>& valueNames,
                bool valueNamesColumn);
    ~DecodeIndex();

    // Keeps what the definitions can use and empties `block`.
    void take(CanFrameList& block);

    // "signal,timestamp,value[,value_name]" rows, definition by definition, in
    // frame order; the notes on definitions not decoded go to `err`.
    void write(CsvOut& out, std::FILE* err) const;

private:
    struct Group;
    struct Matcher;
    QVector<CanSignalData> definitions;
    QVector<QMap<std::int64_t, QString>> valueNames;
    bool valueNamesColumn;
    std::vector<int> groupOfDefinition; // -1: not decoded
    std::vector<Matcher> matchers;
    std::vector<std::unique_ptr<Group>> groups;
};
