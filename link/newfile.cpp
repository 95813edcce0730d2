#include "newfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Far more than one second of runs could need; bounds the search when a
// folder is full of names for another reason.
constexpr int kMaxVariants = 1000;
}

bool openNewFile(QFile& file, const QDir& dir, const QString& stem, const QString& extension,
                 QIODevice::OpenMode extraMode)
{
    if (file.isOpen())
        file.close();
    for (int variant = 1; variant <= kMaxVariants; ++variant) {
        const QString name = variant == 1
                                 ? QStringLiteral("%1.%2").arg(stem, extension)
                                 : QStringLiteral("%1-%2.%3").arg(stem, QString::number(variant), extension);
        const QString path = dir.filePath(name);
        file.setFileName(path);
        // NewOnly makes "does not exist yet" and "create" one step.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | extraMode))
            return true;
        if (!QFileInfo::exists(path))
            return false;
    }
    return false;
}
