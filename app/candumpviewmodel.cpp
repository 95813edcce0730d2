#include "candumpviewmodel.h"

#include <QColor>

#include <algorithm>

namespace {

constexpr int kColumnCount = 11;
constexpr int kMaxPayload = 64;

// Every visible byte cell asks for its text at each repaint; sharing the 256
// texts avoids building a string per cell.
const QString& byteText(unsigned char value)
{
    static const std::array<QString, 256> texts = [] {
        std::array<QString, 256> t;
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0'));
        return t;
    }();
    return texts[value];
}

const QVector<int>& rowRoles()
{
    static const QVector<int> roles{Qt::DisplayRole, Qt::ForegroundRole};
    return roles;
}

const QVector<int>& colourRoles()
{
    static const QVector<int> roles{Qt::ForegroundRole};
    return roles;
}

} // namespace

CandumpViewModel::CandumpViewModel(QObject* parent) : QAbstractTableModel(parent)
{
    for (int i = 0; i < kByteColumns; ++i)
        headers << QStringLiteral("B%1").arg(i);
    headers << QStringLiteral("DLC") << QStringLiteral("CAN") << QStringLiteral("Time");

    colourTimer.setInterval(50);
    connect(&colourTimer, &QTimer::timeout, this, &CandumpViewModel::refreshColours);
    colourTimer.start();
}

CandumpViewModel::~CandumpViewModel()
{
    qDeleteAll(frames);
}

int CandumpViewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : frames.size();
}

int CandumpViewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : headers.size();
}

const CanbusFrameData* CandumpViewModel::recordAt(int row) const
{
    if (row < 0 || std::size_t(row) >= rowRecords.size())
        return nullptr;
    return rowRecords[std::size_t(row)];
}

int CandumpViewModel::fadeRed(double age)
{
    if (!(age <= kFadeSeconds))
        return 0;
    // A frame older than the latest one (device time went back) would give
    // more than full red.
    if (age < 0)
        return 255;
    return int((kFadeSeconds - age) / kFadeSeconds * 255);
}

QVariant CandumpViewModel::data(const QModelIndex& index, int role) const
{
    const CanbusFrameData* record = recordAt(index.row());
    const int column = index.column();
    if (!record || column < 0 || column >= kColumnCount)
        return {};

    const bool byteColumn = column < kByteColumns;
    switch (role) {
    case Qt::DisplayRole:
        if (byteColumn)
            return column < record->length ? byteText(record->data[std::size_t(column)]) : QString();
        if (column == kDlcColumn)
            return QString::number(record->length);
        if (column == kBusColumn)
            return QStringLiteral("CAN%1").arg(record->bus);
        return QString::number(record->timestamp, 'f', 3);
    case Qt::TextAlignmentRole:
        return byteColumn ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (byteColumn)
            return QColor(fadeRed(now - record->changed[std::size_t(column)]), 0, 0, 255);
        return QColor(Qt::black);
    default:
        return {};
    }
}

bool CandumpViewModel::setData(const QModelIndex&, const QVariant&, int)
{
    return true;
}

QVariant CandumpViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < headers.size() ? QVariant(headers.at(section)) : QVariant();
    if (section < 0 || std::size_t(section) >= rowIds.size())
        return {};
    // Unsigned, like the capture file's id.
    return QStringLiteral("0x%1").arg(uint(rowIds[std::size_t(section)]), 3, 16, QLatin1Char('0'));
}

Qt::ItemFlags CandumpViewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void CandumpViewModel::updateFrame(int bus, int time, int id, bool extended, bool fd, bool brs,
                                   const std::string& data)
{
    now = time / 1000.0;
    const int length = int(std::min<std::size_t>(data.size(), kMaxPayload));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());

    const auto position = std::lower_bound(rowIds.begin(), rowIds.end(), id);
    const int row = int(position - rowIds.begin());

    if (position != rowIds.end() && *position == id) {
        CanbusFrameData& record = *rowRecords[std::size_t(row)];
        for (int i = 0; i < length; ++i) {
            if (record.data[std::size_t(i)] != bytes[i]) {
                record.changed[std::size_t(i)] = now;
                record.data[std::size_t(i)] = bytes[i];
            }
        }
        record.length = length;
        record.timestamp = now;
        record.bus = bus;
        record.extended = extended;
        record.fd = fd;
        record.brs = brs;
        if (firstChangedRow > lastChangedRow) {
            firstChangedRow = lastChangedRow = row;
        } else {
            firstChangedRow = std::min(firstChangedRow, row);
            lastChangedRow = std::max(lastChangedRow, row);
        }
        return;
    }

    auto record = new CanbusFrameData;
    for (int i = 0; i < length; ++i) {
        record->data[std::size_t(i)] = bytes[i];
        record->changed[std::size_t(i)] = now;
    }
    record->length = length;
    record->timestamp = now;
    record->bus = bus;
    record->extended = extended;
    record->fd = fd;
    record->brs = brs;

    if (firstChangedRow <= lastChangedRow) {
        if (row <= firstChangedRow)
            ++firstChangedRow;
        if (row <= lastChangedRow)
            ++lastChangedRow;
    }
    beginInsertRows(QModelIndex(), row, row);
    frames.insert(id, record);
    rowIds.insert(position, id);
    rowRecords.insert(rowRecords.begin() + row, record);
    endInsertRows();
}

void CandumpViewModel::refreshColours()
{
    if (firstChangedRow <= lastChangedRow) {
        const int first = firstChangedRow;
        const int last = lastChangedRow;
        firstChangedRow = 0;
        lastChangedRow = -1;
        emit dataChanged(index(first, 0), index(last, kColumnCount - 1), rowRoles());
    }
    if (rowIds.empty() || now == colouredAt)
        return;
    colouredAt = now;
    emit dataChanged(index(0, 0), index(int(rowIds.size()) - 1, kColumnCount - 1), colourRoles());
}
