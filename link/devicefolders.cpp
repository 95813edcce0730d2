/*
 * Turns a serial number into a folder name by replacing each code point outside a small ASCII set,
 * cutting the result to length and masking names made of dots.
 */
#include "devicefolders.h"

#include <QVector>

namespace {

bool isSafe(uint codePoint)
{
    return (codePoint >= 'A' && codePoint <= 'Z') || (codePoint >= 'a' && codePoint <= 'z')
           || (codePoint >= '0' && codePoint <= '9') || codePoint == '.' || codePoint == '_'
           || codePoint == '-';
}

} // namespace

QString deviceFolderName(const QString& serialNumber)
{
    QString name;
    // By code point, so a character outside the BMP becomes one '_', not two.
    const QVector<uint> codePoints = serialNumber.toUcs4();
    for (uint codePoint : codePoints) {
        if (name.size() >= kMaxDeviceFolderNameLength)
            break;
        name.append(isSafe(codePoint) ? QChar(codePoint) : QLatin1Char('_'));
    }
    // Dots pass the filter above: ".." has 2 dots in 2 characters and becomes "__", while "a.."
    // has 2 in 3 and stays.
    if (!name.isEmpty() && name.count(QLatin1Char('.')) == name.size())
        name.fill(QLatin1Char('_'));
    return name;
}
