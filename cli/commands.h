#pragma once

#include <QStringList>

#include <cstdio>

// Each command writes CSV to out and reports to err; returns the exit code.
int framesCommand(const QString& path, std::FILE* out, std::FILE* err);
int samplesCommand(const QString& path, std::FILE* out, std::FILE* err);
// SIGNALS is a signal file, or a DBC file of which selectedSignals may name
// messages and Message.Signal names.
int decodeCommand(const QString& path, const QString& signalsPath, std::FILE* out, std::FILE* err,
                  const QStringList& selectedSignals = QStringList());
