#pragma once

#include <QStyledItemDelegate>

// Paints a cell of the live CAN table as plain text in its colours. The
// style's item painting lays each text out anew at every paint, which at a
// colour refresh of a full table window costs more than all frames between.
class CandumpCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
