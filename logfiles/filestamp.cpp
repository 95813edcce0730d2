/*
 * Fixed-width fields, largest unit first, make stamps sort by time.
 */
#include "filestamp.h"

QString fileStamp(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy.MM.dd-HHmmss"));
}
