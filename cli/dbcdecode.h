#pragma once

#include "signaldefinitionfile.h"

#include <QString>
#include <QStringList>

#include <cstdio>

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
bool readDecodeSignals(QFile& file, const QStringList& selectedSignals, std::FILE* err,
                       SignalDefinitionsRead& definitions);
