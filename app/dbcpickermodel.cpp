/*
 * Presents a parsed DBC as a two-level tree with ticks, and narrows and sorts that tree for a
 * view. An index carries its message's row as internal id, or kMessageRow where it is a message
 * itself, and the model tells the two levels apart by that. Ticks are held per signal; a message's
 * state is derived from counts that setSignalChecked() keeps in step. The filter asks the model
 * for matches by source row, and selection() turns the ticks into names. Rows and tick vectors
 * rely on the file's messages staying as they are while the model lives.
 */
#include "dbcpickermodel.h"

#include "dbcsignals.h"

namespace {

// Lower-case hex without padding: id 419 gives "0x1a3".
QString idText(const DbcMessage& message)
{
    return QStringLiteral("0x%1").arg(message.id, 0, 16);
}

} // namespace

DbcPickerModel::DbcPickerModel(std::shared_ptr<const DbcFile> file, QObject* parent)
    : QAbstractItemModel(parent)
    , file(std::move(file))
{
    // Read through this->file: the parameter of the same name has been moved from and is null
    // here.
    const QVector<DbcMessage>& messages = this->file->messages;
    checked.resize(std::size_t(messages.size()));
    checkedCount.assign(std::size_t(messages.size()), 0);
    idTexts.reserve(std::size_t(messages.size()));
    for (int m = 0; m < messages.size(); ++m) {
        checked[std::size_t(m)].assign(std::size_t(messages[m].messageSignals.size()), false);
        idTexts.push_back(idText(messages[m]));
    }
}

// Signal rows keep their message's row in the internal id, which is all parent() needs to find the
// way back. kMessageRow has all bits set, so no row number can equal it.
QModelIndex DbcPickerModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return QModelIndex();
    if (!parent.isValid())
        return row < file->messages.size() ? createIndex(row, column, kMessageRow) : QModelIndex();
    // Signals have no children, so a signal as parent gives no index.
    if (parent.internalId() != kMessageRow || row >= file->messages[parent.row()].messageSignals.size())
        return QModelIndex();
    return createIndex(row, column, quintptr(parent.row()));
}

QModelIndex DbcPickerModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kMessageRow)
        return QModelIndex();
    // Column 0, as Qt expects of parents; rowCount() gives children to that column only.
    return createIndex(int(child.internalId()), 0, kMessageRow);
}

int DbcPickerModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return file->messages.size();
    if (parent.internalId() == kMessageRow && parent.column() == 0)
        return file->messages[parent.row()].messageSignals.size();
    return 0;
}

int DbcPickerModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

Qt::CheckState DbcPickerModel::messageState(int message) const
{
    const int count = checkedCount[std::size_t(message)];
    // Tested before the comparison with the size: a message without signals has 0 of 0 checked and
    // would otherwise count as wholly checked.
    if (count == 0)
        return Qt::Unchecked;
    return count == file->messages[message].messageSignals.size() ? Qt::Checked : Qt::PartiallyChecked;
}

QVariant DbcPickerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const bool isMessage = index.internalId() == kMessageRow;
    // From here on m is the message's row on both levels; for a signal, index.row() is its place
    // within that message.
    const int m = isMessage ? index.row() : int(index.internalId());
    const DbcMessage& message = file->messages[m];
    if (isMessage) {
        if (role == Qt::CheckStateRole && index.column() == NameColumn)
            return messageState(m);
        if (role == Qt::ToolTipRole)
            return message.comment.isEmpty() ? QVariant() : QVariant(message.comment);
        if (role != Qt::DisplayRole)
            return QVariant();
        switch (index.column()) {
        case NameColumn: return message.name;
        case IdColumn: return idTexts[std::size_t(m)] + (message.j1939 ? QStringLiteral(" J1939") : QString());
        case LengthColumn: return message.size;
        case SignalCountColumn: return message.messageSignals.size();
        case CommentColumn: return message.comment;
        default: return QVariant();
        }
    }
    const DbcSignal& signal = message.messageSignals[index.row()];
    if (role == Qt::CheckStateRole && index.column() == NameColumn)
        return checked[std::size_t(m)][std::size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ToolTipRole) {
        const QString tip = dbcSignalDescription(signal);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    // A signal "Spd" with the long name "VehicleSpeed" shows as "Spd (VehicleSpeed)".
    case NameColumn: return signal.longName.isEmpty() ? signal.name : signal.name + QStringLiteral(" (") + signal.longName + QLatin1Char(')');
    case LengthColumn: return QStringLiteral("%1 bits").arg(signal.length);
    case UnitColumn: return signal.unit;
    case CommentColumn: return signal.comment;
    default: return QVariant();
    }
}

// The one place where ticks change, so that the counts agree with the flags. It emits nothing;
// callers notify the views.
void DbcPickerModel::setSignalChecked(int message, int signal, bool on)
{
    // vector<bool> hands out a proxy object instead of a bool&, which auto&& can bind to;
    // assigning to it writes the stored bit.
    auto&& flag = checked[std::size_t(message)][std::size_t(signal)];
    // Without this return, checking a checked signal again would count it twice.
    if (flag == on)
        return;
    flag = on;
    const int change = on ? 1 : -1;
    checkedCount[std::size_t(message)] += change;
    checkedTotal += change;
}

bool DbcPickerModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != NameColumn)
        return false;
    // Anything but Unchecked checks, so a message is never set to partially checked from outside;
    // that state comes only from its signals.
    const bool on = value.toInt() != Qt::Unchecked;
    const QModelIndex messageIndex = index.internalId() == kMessageRow ? index : index.parent();
    const int m = messageIndex.row();
    if (index.internalId() == kMessageRow) {
        const int count = file->messages[m].messageSignals.size();
        // A message's tick goes to all its signals in the file, including those the filter hides
        // at the moment.
        for (int s = 0; s < count; ++s)
            setSignalChecked(m, s, on);
        // Without signals there is no last row to name: count - 1 would be -1.
        if (count > 0)
            emit dataChanged(this->index(0, NameColumn, messageIndex), this->index(count - 1, NameColumn, messageIndex),
                             {Qt::CheckStateRole});
    } else {
        setSignalChecked(m, index.row(), on);
        emit dataChanged(index, index, {Qt::CheckStateRole});
    }
    // Needed for a signal's tick too, since the message's state is worked out from its signals.
    emit dataChanged(messageIndex, messageIndex, {Qt::CheckStateRole});
    emit selectionChanged();
    return true;
}

void DbcPickerModel::checkAll(bool on)
{
    // One reset stands in for a change notice per message and signal.
    beginResetModel();
    for (int m = 0; m < file->messages.size(); ++m)
        for (int s = 0; s < file->messages[m].messageSignals.size(); ++s)
            setSignalChecked(m, s, on);
    endResetModel();
    emit selectionChanged();
}

Qt::ItemFlags DbcPickerModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == NameColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant DbcPickerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn: return tr("Message / signal");
    case IdColumn: return tr("Id");
    case LengthColumn: return tr("Length");
    case SignalCountColumn: return tr("Signals");
    case UnitColumn: return tr("Unit");
    case CommentColumn: return tr("Comment");
    default: return QVariant();
    }
}

bool DbcPickerModel::messageMatches(int message, const QString& text) const
{
    const DbcMessage& m = file->messages[message];
    if (m.name.contains(text, Qt::CaseInsensitive) || idTexts[std::size_t(message)].contains(text, Qt::CaseInsensitive))
        return true;
    bool isNumber = false;
    // Decimal is tried besides the hex text, so "16" finds id 22 by its text "0x16" and id 16 by
    // its value. Text that is no decimal number, such as "0x1a3", leaves isNumber false.
    const uint number = text.toUInt(&isNumber, 10);
    return isNumber && number == m.id;
}

bool DbcPickerModel::signalMatches(int message, int signal, const QString& text) const
{
    const DbcSignal& s = file->messages[message].messageSignals[signal];
    return s.name.contains(text, Qt::CaseInsensitive) || s.longName.contains(text, Qt::CaseInsensitive);
}

// Names follow the file's order, whatever the view's sorting. Of a message with signals A and B,
// both checked give "Message" and A alone gives "Message.A".
QStringList DbcPickerModel::selection() const
{
    QStringList names;
    for (int m = 0; m < file->messages.size(); ++m) {
        const DbcMessage& message = file->messages[m];
        const Qt::CheckState state = messageState(m);
        if (state == Qt::Checked) {
            names << message.name;
        } else if (state == Qt::PartiallyChecked) {
            for (int s = 0; s < message.messageSignals.size(); ++s)
                if (checked[std::size_t(m)][std::size_t(s)])
                    names << message.name + QLatin1Char('.') + message.messageSignals[s].name;
        }
    }
    return names;
}

void DbcPickerFilter::setSearchText(const QString& text)
{
    // Trimmed, so that a search of spaces alone counts as empty and shows everything.
    search = text.trimmed();
    invalidateFilter();
}

bool DbcPickerFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (search.isEmpty())
        return true;
    // The cast is unchecked: the source model has to be a DbcPickerModel.
    const auto* model = static_cast<const DbcPickerModel*>(sourceModel());
    if (!sourceParent.isValid()) {
        if (model->messageMatches(sourceRow, search))
            return true;
        // The message must stay when only a signal matches, because a proxy does not show children
        // of a rejected parent.
        const int count = model->rowCount(model->index(sourceRow, 0));
        for (int s = 0; s < count; ++s)
            if (model->signalMatches(sourceRow, s, search))
                return true;
        return false;
    }
    return model->messageMatches(sourceParent.row(), search) || model->signalMatches(sourceParent.row(), sourceRow, search);
}

bool DbcPickerFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant a = left.data();
    const QVariant b = right.data();
    if (left.column() == DbcPickerModel::LengthColumn || left.column() == DbcPickerModel::SignalCountColumn)
        return a.toInt() < b.toInt();
    if (left.column() == DbcPickerModel::IdColumn) {
        bool ok = false;
        // The part before the first space drops the " J1939" suffix, and the rest is compared as a
        // number: 0x20 comes before 0x100, which as text would be the other way round. Signal rows
        // have no id text, read as 0 and so rank equal.
        return a.toString().section(QLatin1Char(' '), 0, 0).toUInt(&ok, 16) < b.toString().section(QLatin1Char(' '), 0, 0).toUInt(&ok, 16);
    }
    return QString::localeAwareCompare(a.toString(), b.toString()) < 0;
}
