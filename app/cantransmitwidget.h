#pragma once

#include <QWidget>

class CanTransmitList;
class QTableWidget;
class QTableWidgetItem;
struct CanTransmitEntry;

// The transmit list as a table the user types into: one row per message
// (on, Net ID, MSG ID, extended, FD, data, period), with a note per row of
// what is being sent or why not.
class CanTransmitWidget : public QWidget
{
    Q_OBJECT
public:
    enum Column { OnColumn, NetIdColumn, IdColumn, ExtendedColumn, FdColumn, DataColumn, PeriodColumn, NoteColumn,
                  ColumnCount };

    explicit CanTransmitWidget(CanTransmitList* list, QWidget* parent = nullptr);

private:
    void showEntries();
    void showNote(int row);
    void takeRow(QTableWidgetItem* item);

    CanTransmitList* list;
    QTableWidget* table;
    bool showing = false;
};
