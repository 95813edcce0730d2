/*
 * Draws a legend row as a line in the curve's pen followed by its text, and reports the room the
 * row needs. Both methods measure the text in the same way, so a change to one layout must be made
 * in the other.
 */
#include "curvelegenditem.h"

// The graph is not owned, and draw() reads its pen, so it must outlive this entry.
CurveLegendItem::CurveLegendItem(QCPLegend* parent, QCPGraph* graph, const QString& text)
    : QCPAbstractLegendItem(parent), curve(graph), label(text)
{
}

void CurveLegendItem::draw(QCPPainter* painter)
{
    painter->setFont(mSelected ? mSelectedFont : mFont);
    painter->setPen(QPen(mSelected ? mSelectedTextColor : mTextColor));
    const QSize iconSize = mParentLegend->iconSize();
    const QRect textRect = painter->fontMetrics().boundingRect(0, 0, 0, iconSize.height(), Qt::TextDontClip, label);
    const QRect iconRect(mRect.topLeft(), iconSize);
    const int textHeight = qMax(textRect.height(), iconSize.height());
    painter->drawText(mRect.x() + iconSize.width() + mParentLegend->iconTextPadding(), mRect.y(), textRect.width(),
                      textHeight, Qt::TextDontClip, label);
    // The graph's own icon drawing is open to its legend item class only.
    painter->setPen(curve->pen());
    // right() is the last pixel inside the icon, hence the + 1: an icon 30 wide at x 10 gets a
    // line from 10 to 40.
    const int middle = iconRect.center().y();
    painter->drawLine(QLineF(iconRect.left(), middle, iconRect.right() + 1, middle));
}

QSize CurveLegendItem::minimumOuterSizeHint() const
{
    const QSize iconSize = mParentLegend->iconSize();
    const QRect textRect = QFontMetrics(mFont).boundingRect(0, 0, 0, iconSize.height(), Qt::TextDontClip, label);
    return QSize(iconSize.width() + mParentLegend->iconTextPadding() + textRect.width() + mMargins.left()
                     + mMargins.right(),
                 qMax(textRect.height(), iconSize.height()) + mMargins.top() + mMargins.bottom());
}
