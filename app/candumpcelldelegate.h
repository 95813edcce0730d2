#pragma once

#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

// Paints a cell of the live CAN table as plain text in its colours, from
// laid-out texts kept between paints: the style's item painting shapes each
// text anew at every paint, which at a colour refresh of a full table
// window costs more than all frames between. The bytes past B7 are painted
// one by one, each in its own colour.
class CandumpCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Horizontal distance between two bytes of the column past B7.
    static int fdByteStep(const QFontMetrics& metrics);

private:
    const QStaticText& laidOut(const QString& text, const QFont& font) const;
    void paintFdBytes(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                      bool selected) const;

    mutable QHash<QString, QStaticText> texts;
};
