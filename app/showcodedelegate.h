#pragma once

#include <QStyledItemDelegate>

// Shows a "Show" cell's decode code with its meaning, "3 (signed)"; the cell
// still holds and edits the bare code.
class ShowCodeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale& locale) const override;
};
