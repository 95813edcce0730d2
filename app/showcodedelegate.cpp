/*
 * Only the displayed text gains the meaning; empty text, or text that parseDecimalInt rejects, is
 * shown as it is.
 */
#include "showcodedelegate.h"

#include "signalcells.h"

QString ShowCodeDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    const QString text = QStyledItemDelegate::displayText(value, locale);
    int code = 0;
    if (text.isEmpty() || !parseDecimalInt(text, code))
        return text;
    return text + QStringLiteral(" (") + showCodeMeaning(code) + QLatin1Char(')');
}
