/*
 * Writes a title line and the chosen rows of a table model as separated text. Each title and cell
 * first goes through one helper that replaces or quotes separators within it.
 */
#include "cantabletext.h"

#include <QAbstractItemModel>
#include <QStringList>

namespace {

QString field(const QString& text, TableTextFormat format)
{
    if (format == TableTextFormat::Tabs) {
        QString flat = text;
        // The tabbed form has no quoting, so a tab or newline inside a cell would start another
        // column or row.
        flat.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return flat;
    }
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer ones go on: a"b,c becomes "a""b,c".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString tableText(const QAbstractItemModel& model, const QList<int>& rows, TableTextFormat format,
                  const QString& rowHeaderTitle)
{
    const QString separator = format == TableTextFormat::Tabs ? QStringLiteral("\t") : QStringLiteral(",");
    const QString lineEnd = format == TableTextFormat::Tabs ? QStringLiteral("\n") : QStringLiteral("\r\n");
    QStringList cells{field(rowHeaderTitle, format)};
    for (int c = 0; c < model.columnCount(); ++c)
        cells << field(model.headerData(c, Qt::Horizontal).toString(), format);
    QString text = cells.join(separator) + lineEnd;
    // Rows come out in the order given; an empty list leaves the title line alone.
    for (const int row : rows) {
        cells = QStringList{field(model.headerData(row, Qt::Vertical).toString(), format)};
        for (int c = 0; c < model.columnCount(); ++c)
            cells << field(model.data(model.index(row, c)).toString(), format);
        text += cells.join(separator) + lineEnd;
    }
    return text;
}
