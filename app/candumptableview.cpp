/*
 * Follows which rows the viewport shows and narrows repaints to the changed cells. Scrolling,
 * resizing, showing, hiding and changes of the model's rows all lead to tellRowsInSight, which
 * signals only when the range differs from the last one told.
 */
#include "candumptableview.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

void CandumpTableView::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    if (!model)
        return;
    // After the view has laid the change out: queued.
    const auto later = [this] { QTimer::singleShot(0, this, &CandumpTableView::tellRowsInSight); };
    connect(model, &QAbstractItemModel::rowsInserted, this, later);
    connect(model, &QAbstractItemModel::rowsRemoved, this, later);
    connect(model, &QAbstractItemModel::modelReset, this, later);
    connect(model, &QAbstractItemModel::layoutChanged, this, later);
    // The scroll bar outlives a model, so a second setModel would connect it twice without the
    // unique flag.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CandumpTableView::tellRowsInSight,
            Qt::UniqueConnection);
    tellRowsInSight();
}

void CandumpTableView::tellRowsInSight()
{
    int first = 0;
    int last = -1;
    if (isVisible() && model() && model()->rowCount() > 0) {
        // rowAt gives -1 where no row lies. At the bottom that means the rows end above the
        // viewport's edge, so the model's last row is taken: with 5 rows in a tall window the
        // range is 0 to 4.
        first = std::max(0, rowAt(0));
        last = rowAt(viewport()->height() - 1);
        if (last < 0)
            last = model()->rowCount() - 1;
    }
    if (first == firstInSight && last == lastInSight)
        return;
    firstInSight = first;
    lastInSight = last;
    emit rowsInSightChanged(first, last);
}

void CandumpTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    tellRowsInSight();
}

void CandumpTableView::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    tellRowsInSight();
}

void CandumpTableView::hideEvent(QHideEvent* event)
{
    QTableView::hideEvent(event);
    tellRowsInSight();
}

void CandumpTableView::repaintColumn(int column)
{
    if (!isVisible() || isColumnHidden(column))
        return;
    const QRect area =
        QRect(columnViewportPosition(column), 0, columnWidth(column), viewport()->height()).intersected(viewport()->rect());
    if (!area.isEmpty())
        viewport()->update(area);
}

// The base class is not called, as it would repaint the whole viewport for a span of cells. The
// roles are ignored: whatever changed, the named cells are painted again.
void CandumpTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QVector<int>& roles)
{
    Q_UNUSED(roles)
    if (!topLeft.isValid() || !bottomRight.isValid() || !isVisible())
        return;
    // Positions are relative to the viewport, so rows scrolled off the top have negative ones and
    // fail the test below.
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
