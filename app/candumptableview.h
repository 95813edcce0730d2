#pragma once

#include <QTableView>

// The live CAN table's view. Qt 5's item views repaint the whole viewport
// for any change that spans more than one cell; this one repaints only the
// cells named, and nothing for rows out of sight.
class CandumpTableView : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;

    // Repaints one column where it is visible: the ages grow without any
    // change of the model being announced.
    void repaintColumn(int column);

protected slots:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;
};
