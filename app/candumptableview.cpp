#include "candumptableview.h"

#include <QHeaderView>

void CandumpTableView::repaintColumn(int column)
{
    if (!isVisible() || isColumnHidden(column))
        return;
    const QRect area =
        QRect(columnViewportPosition(column), 0, columnWidth(column), viewport()->height()).intersected(viewport()->rect());
    if (!area.isEmpty())
        viewport()->update(area);
}

void CandumpTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QVector<int>& roles)
{
    Q_UNUSED(roles)
    if (!topLeft.isValid() || !bottomRight.isValid() || !isVisible())
        return;
    const int top = rowViewportPosition(topLeft.row());
    const int bottom = rowViewportPosition(bottomRight.row()) + rowHeight(bottomRight.row());
    const QRect visible = viewport()->rect();
    if (bottom < visible.top() || top > visible.bottom())
        return;
    const int left = columnViewportPosition(topLeft.column());
    const int right = columnViewportPosition(bottomRight.column()) + columnWidth(bottomRight.column());
    const QRect area = QRect(QPoint(left, top), QPoint(right, bottom)).intersected(visible);
    if (!area.isEmpty())
        viewport()->update(area);
}
