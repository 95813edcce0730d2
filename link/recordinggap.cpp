/*
 * Formats the count and duration of a recording gap, and words write errors.
 */
#include "recordinggap.h"

QByteArray RecordingGap::markerLine(const char* what) const
{
    return "# gap: " + QByteArray::number(m_lines) + ' ' + what + " not written over "
           + QByteArray::number(m_clock.isValid() ? m_clock.elapsed() : 0) + " ms\n";
}

QString writeFailureCause(const QString& errorString)
{
    // An empty string has no first character to lower below.
    if (errorString.isEmpty())
        return QStringLiteral("the disk refused the data");
    QString cause = errorString;
    cause[0] = cause[0].toLower();
    return cause;
}
