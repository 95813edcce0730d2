#pragma once

#include <QStringList>

#include <cstdio>

// "samples FILE --derive DEFINITION ...": the samples of a data log with one
// more column per derived channel, worked out as the window does.
int derivedSamplesCommand(const QString& path, const QStringList& definitions, std::FILE* out, std::FILE* err);

// The --derive definitions of the samples command's arguments (after
// "samples"); false on wrong usage. A lone FILE gives no definitions.
bool parseDeriveArguments(const QStringList& args, QString& path, QStringList& definitions);
