#pragma once

#include "filestamp.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>

class QDir;
class QFile;

// Opens `dir`/`stem`.`extension` for writing, but only as a file that did not
// exist before: when the name is taken, tries `stem`-2.`extension`,
// `stem`-3.`extension`, ... so a recording never truncates an earlier one
// (two runs started within the same second share a time stamp).
// `extension` is given without its dot. Returns false when no new file could
// be created (missing folder, no rights); `file` is then closed.
// `extraMode` is added to the write-only mode (Unbuffered for a recording
// whose every line must be on disk, or cut back, when its write returns).
bool openNewFile(QFile& file, const QDir& dir, const QString& stem, const QString& extension,
                 QIODevice::OpenMode extraMode = QIODevice::NotOpen);
