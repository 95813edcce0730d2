#pragma once

#include <QList>
#include <QString>

class QAbstractItemModel;

// Rows of a table model as text, with the row headers as the first column
// and a title line first: tab-separated for the clipboard, or CSV (RFC 4180
// quoting) for a file.
enum class TableTextFormat { Tabs, Csv };

QString tableText(const QAbstractItemModel& model, const QList<int>& rows, TableTextFormat format,
                  const QString& rowHeaderTitle);
