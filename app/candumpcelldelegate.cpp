#include "candumpcelldelegate.h"

#include <QApplication>
#include <QPainter>

void CandumpCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    } else {
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.isValid())
            painter->fillRect(option.rect, background.value<QColor>());
    }
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.backgroundColor = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
        const QWidget* widget = option.widget;
        (widget ? widget->style() : QApplication::style())->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    const QVariant foreground = index.data(Qt::ForegroundRole);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : foreground.isValid() ? foreground.value<QColor>()
                                                    : option.palette.color(QPalette::Text));
    const int alignment = index.data(Qt::TextAlignmentRole).toInt();
    const int margin = 3;
    const QRect area = option.rect.adjusted(margin, 0, -margin, 0);
    painter->drawText(area, alignment, option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
}
