#pragma once

#include "dbcfile.h"

#include <QDialog>

#include <memory>

// Setting: J1939 messages of a DBC match their parameter group from any
// source (true, the default) or only their own id.
constexpr char kDbcJ1939ByGroupKey[] = "dbcJ1939ByGroup";

class DbcPickerFilter;
class DbcPickerModel;
class QLabel;
class QLineEdit;
class QTreeView;

// Chooses the messages and signals of a DBC to load: a search over names and
// ids, sortable columns, a tick per message or per signal.
class DbcPickerDialog : public QDialog
{
    Q_OBJECT

public:
    DbcPickerDialog(const QString& fileName, std::shared_ptr<const DbcFile> file, QWidget* parent = nullptr);

    // "Message" and "Message.Signal" names, as dbcSignalRows() takes them.
    QStringList selection() const;

private:
    void showCount();

    DbcPickerModel* model;
    DbcPickerFilter* filter;
    QLineEdit* search;
    QTreeView* view;
    QLabel* count;
};
