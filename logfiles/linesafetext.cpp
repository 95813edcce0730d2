#include "linesafetext.h"

QString lineSafeText(const QString& text)
{
    QString safe = text;
    for (QChar& c : safe) {
        const ushort u = c.unicode();
        // C0, DEL and C1 controls; NEL (0x85) and the Unicode line and
        // paragraph separators end lines for some readers too.
        if (u == ';' || u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char('_');
    }
    return safe;
}
