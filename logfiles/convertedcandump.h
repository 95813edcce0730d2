#pragma once

#include "canframelist.h"

#include <QDateTime>
#include <QFileDevice>
#include <QIODevice>
#include <QString>

#include <vector>

// "asc-2026.12.18-120000.candump" for prefix "asc", "canbb-..." for "canbb":
// no folder, so the file lies in the current directory.
QString convertedCandumpName(const QString& prefix, const QDateTime& when);

// One line as convertedCandumpLine (candumpline.h) gives it.
QByteArray convertedLine(const CanFrames& frame);

// Writes frames [first, last) as convertedCandumpLine lines. Lines are
// written in blocks rather than flushed one by one: a trace of millions of
// frames would otherwise cost a system call per frame. Returns false when
// the device refused a write.
bool writeConvertedCandump(QIODevice& out, const CanFrameList& frames,
                           std::size_t first, std::size_t last);
