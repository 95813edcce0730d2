/*
 * Words the message for a port that would not open, naming the group of the port's file when
 * permission was denied.
 */
#include "portrefusal.h"

#include <QFileInfo>

QString portRefusalText(const QString& path, bool permissionDenied, const QString& error)
{
    if (permissionDenied) {
        const QString group = QFileInfo(path).group();
        if (!group.isEmpty()) {
            return QStringLiteral("Cannot open %1: permission denied; add yourself to the group %2 and log in again")
                .arg(path, group);
        }
        return QStringLiteral("Cannot open %1: permission denied").arg(path);
    }
    QString reason = error.isEmpty() ? QStringLiteral("the port refused to open") : error;
    // The line above leaves no empty text, so index 0 exists; "No such device" continues the
    // sentence as "no such device".
    reason[0] = reason[0].toLower();
    return QStringLiteral("Cannot open %1: %2").arg(path, reason);
}
