#pragma once

#include <QTableView>

// The live CAN table's view. Qt 5's item views repaint the whole viewport
// for any change that spans more than one cell; this one repaints only the
// cells named, and nothing for rows out of sight. It tells which rows are in
// sight, so that the model announces only those.
class CandumpTableView : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;

    void setModel(QAbstractItemModel* model) override;
    // Repaints one column where it is visible: the ages grow without any
    // change of the model being announced.
    void repaintColumn(int column);

signals:
    // Rows first..last are in sight; first > last when none is.
    void rowsInSightChanged(int first, int last);

protected slots:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tellRowsInSight();
    int firstInSight = 0;
    int lastInSight = -1;
};
