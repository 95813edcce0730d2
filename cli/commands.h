#pragma once

#include <QStringList>

#include <cstdio>

// Each command writes CSV to out and reports to err; returns the exit code.
int framesCommand(const QString& path, std::FILE* out, std::FILE* err);
int samplesCommand(const QString& path, std::FILE* out, std::FILE* err);
int decodeCommand(const QString& path, const QString& signalsPath, std::FILE* out, std::FILE* err);
