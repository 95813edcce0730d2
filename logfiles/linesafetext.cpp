#include "linesafetext.h"

namespace {

bool endsLines(ushort u)
{
    // C0, DEL and C1 controls (NEL is 0x85), the line and paragraph separators.
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
}

QString replaced(const QString& text, bool semicolons)
{
    QString safe = text;
    for (QChar& c : safe) {
        const ushort u = c.unicode();
        if (endsLines(u) || (semicolons && u == ';'))
            c = QLatin1Char('_');
    }
    return safe;
}

} // namespace

QString lineSafeText(const QString& text)
{
    return replaced(text, false);
}

QString fieldSafeText(const QString& text)
{
    return replaced(text, true);
}
