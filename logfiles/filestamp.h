#pragma once

#include <QDateTime>
#include <QString>

// The time stamp in the names of recordings, backups and converted files:
// "2026.12.18-120000".
QString fileStamp(const QDateTime& when = QDateTime::currentDateTime());
