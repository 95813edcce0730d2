#pragma once

#include "dbcfile.h"

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>

#include <memory>
#include <vector>

// The messages of a DBC with their signals as children, each checkable.
// Rows point into the file, so a file of 100,000 signals costs no item objects.
class DbcPickerModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, IdColumn, LengthColumn, SignalCountColumn, UnitColumn, CommentColumn, ColumnCount };

    explicit DbcPickerModel(std::shared_ptr<const DbcFile> file, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Whether the message at `message` (or its signal `signal`) matches the
    // search text: a part of its name, or its id in hex or decimal.
    bool messageMatches(int message, const QString& text) const;
    bool signalMatches(int message, int signal, const QString& text) const;

    // "Message" for each wholly checked message, "Message.Signal" for the
    // checked signals of the others: what dbcSignalRows() takes.
    QStringList selection() const;
    int checkedSignals() const { return checkedTotal; }

    // Checks or clears every signal of every message.
    void checkAll(bool checked);

signals:
    void selectionChanged();

private:
    static constexpr quintptr kMessageRow = ~quintptr(0);
    Qt::CheckState messageState(int message) const;
    void setSignalChecked(int message, int signal, bool checked);

    std::shared_ptr<const DbcFile> file;
    std::vector<std::vector<bool>> checked; // per message, per signal
    std::vector<int> checkedCount;          // per message
    std::vector<QString> idTexts;           // "0x1a3", per message
    int checkedTotal = 0;
};

// Search and sorting over a DbcPickerModel: a message shows when it or one of
// its signals matches; a matching message shows all its signals.
class DbcPickerFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setSearchText(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QString search;
};
