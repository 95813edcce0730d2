#include "candumpviewmodel.h"

#include <QColor>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr int kMaxPayload = 64;
const QColor kStaleBackground(0xd8, 0xd8, 0xd8);

qint64 rowKey(int id, bool extended)
{
    return qint64(id) * 2 + (extended ? 1 : 0);
}

int idOfKey(qint64 key)
{
    return int(key >> 1);
}

qint64 steadyClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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
    static const QVector<int> roles{Qt::DisplayRole, Qt::ForegroundRole, Qt::BackgroundRole};
    return roles;
}

const QVector<int>& roleOnly(int role)
{
    static const QVector<int> foreground{Qt::ForegroundRole};
    static const QVector<int> display{Qt::DisplayRole};
    static const QVector<int> background{Qt::BackgroundRole};
    return role == Qt::ForegroundRole ? foreground : role == Qt::DisplayRole ? display : background;
}

QString busesText(quint32 buses)
{
    QStringList numbers;
    for (int b = 0; b < 32; ++b)
        if (buses & (1u << b))
            numbers << QString::number(b);
    return numbers.join(QLatin1Char(' '));
}

QString fdBytesText(const CanbusFrameData& record)
{
    QString text;
    text.reserve((record.length - CandumpViewModel::kByteColumns) * 3);
    for (int i = CandumpViewModel::kByteColumns; i < record.length; ++i) {
        if (i > CandumpViewModel::kByteColumns)
            text += QLatin1Char(' ');
        text += byteText(record.data[std::size_t(i)]);
    }
    return text;
}

void countArrival(CanbusFrameData& record, int timeMs, int bus, qint64 arrivedMs)
{
    ++record.count;
    const qint64 period = qint64(timeMs) - record.lastTimeMs;
    if (record.count > 1 && period >= 0) {
        // Running mean and spread: no list of periods for a day-long capture.
        ++record.periods;
        const double delta = double(period) - record.periodMean;
        record.periodMean += delta / double(record.periods);
        record.periodSpread += delta * (double(period) - record.periodMean);
        const int p = int(std::min<qint64>(period, std::numeric_limits<int>::max()));
        record.periodMin = record.periods == 1 ? p : std::min(record.periodMin, p);
        record.periodMax = record.periods == 1 ? p : std::max(record.periodMax, p);
    }
    record.lastTimeMs = timeMs;
    record.arrivedMs = arrivedMs;
    if (bus >= 0 && bus < 32)
        record.buses |= 1u << bus;
}

} // namespace

CandumpViewModel::CandumpViewModel(QObject* parent) : QAbstractTableModel(parent), clock(steadyClockMs)
{
    for (int i = 0; i < kByteColumns; ++i)
        headers << QStringLiteral("B%1").arg(i);
    headers << QStringLiteral("DLC") << QStringLiteral("CAN") << QStringLiteral("Time");
    headers << QStringLiteral("Count") << QStringLiteral("Period ms") << QStringLiteral("Min ms")
            << QStringLiteral("Max ms") << QStringLiteral("Jitter ms") << QStringLiteral("Age s")
            << QStringLiteral("Type") << QStringLiteral("Buses") << QStringLiteral("B8-B63");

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
    return parent.isValid() ? 0 : int(shownRecords.size());
}

int CandumpViewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : headers.size();
}

const CanbusFrameData* CandumpViewModel::recordAt(int row) const
{
    if (row < 0 || std::size_t(row) >= shownRecords.size())
        return nullptr;
    return shownRecords[std::size_t(row)];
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

QVariant CandumpViewModel::displayText(const CanbusFrameData& record, int column) const
{
    if (column < kByteColumns)
        return column < record.length ? byteText(record.data[std::size_t(column)]) : QString();
    const bool timed = record.periods > 0;
    switch (column) {
    case kDlcColumn:
        return QString::number(record.length);
    case kBusColumn:
        return QStringLiteral("CAN%1").arg(record.bus);
    case kTimeColumn:
        return QString::number(record.timestamp, 'f', 3);
    case kCountColumn:
        return QString::number(record.count);
    case kPeriodColumn:
        return timed ? QString::number(record.periodMean, 'f', 1) : QString();
    case kMinPeriodColumn:
        return timed ? QString::number(record.periodMin) : QString();
    case kMaxPeriodColumn:
        return timed ? QString::number(record.periodMax) : QString();
    case kJitterColumn:
        return timed ? QString::number(std::sqrt(record.periodSpread / double(record.periods)), 'f', 1)
                     : QString();
    case kAgeColumn:
        return QString::number(std::max<qint64>(0, shownClockMs() - record.arrivedMs) / 1000.0, 'f', 1);
    case kTypeColumn: {
        QString type = record.extended ? QStringLiteral("ext") : QStringLiteral("std");
        if (record.fd)
            type += record.brs ? QStringLiteral(" FD BRS") : QStringLiteral(" FD");
        return type;
    }
    case kBusesColumn:
        return busesText(record.buses);
    default:
        return fdBytesText(record);
    }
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
        return displayText(*record, column);
    case Qt::TextAlignmentRole:
        if (byteColumn)
            return int(Qt::AlignCenter);
        if (column >= kCountColumn && column <= kAgeColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (byteColumn)
            return QColor(fadeRed(shownNow() - record->changed[std::size_t(column)]), 0, 0, 255);
        if (column == kFdBytesColumn && record->length > kByteColumns) {
            // The latest change among the bytes past B7.
            const auto first = record->changed.begin() + kByteColumns;
            const double latest = *std::max_element(first, record->changed.begin() + record->length);
            return QColor(fadeRed(shownNow() - latest), 0, 0, 255);
        }
        return QColor(Qt::black);
    case Qt::BackgroundRole:
        if (shownClockMs() - record->arrivedMs > staleAfterMs)
            return kStaleBackground;
        return {};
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
    if (section < 0 || std::size_t(section) >= shownKeys.size())
        return {};
    // Unsigned, like the capture file's id.
    return QStringLiteral("0x%1").arg(uint(idOfKey(shownKeys[std::size_t(section)])), 3, 16, QLatin1Char('0'));
}

Qt::ItemFlags CandumpViewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void CandumpViewModel::markChanged(int row)
{
    if (firstChangedRow > lastChangedRow) {
        firstChangedRow = lastChangedRow = row;
    } else {
        firstChangedRow = std::min(firstChangedRow, row);
        lastChangedRow = std::max(lastChangedRow, row);
    }
}

void CandumpViewModel::updateFrame(int bus, int time, int id, bool extended, bool fd, bool brs,
                                   const std::string& data)
{
    now = time / 1000.0;
    const int length = int(std::min<std::size_t>(data.size(), kMaxPayload));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const qint64 key = rowKey(id, extended);

    const auto position = std::lower_bound(rowKeys.begin(), rowKeys.end(), key);
    const int row = int(position - rowKeys.begin());

    if (position != rowKeys.end() && *position == key) {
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
        countArrival(record, time, bus, clock());
        if (paused)
            return;
        if (!filtering) {
            markChanged(row);
            return;
        }
        const auto shown = std::lower_bound(shownKeys.begin(), shownKeys.end(), key);
        if (shown != shownKeys.end() && *shown == key)
            markChanged(int(shown - shownKeys.begin()));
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
    countArrival(*record, time, bus, clock());

    frames.insert(key, record);
    rowKeys.insert(position, key);
    rowRecords.insert(rowRecords.begin() + row, record);
    if (paused || !idFilter.accepts(quint32(id)))
        return;

    const auto shown = std::lower_bound(shownKeys.begin(), shownKeys.end(), key);
    const int shownRow = int(shown - shownKeys.begin());
    if (firstChangedRow <= lastChangedRow) {
        if (shownRow <= firstChangedRow)
            ++firstChangedRow;
        if (shownRow <= lastChangedRow)
            ++lastChangedRow;
    }
    beginInsertRows(QModelIndex(), shownRow, shownRow);
    shownKeys.insert(shown, key);
    shownRecords.insert(shownRecords.begin() + shownRow, record);
    endInsertRows();
}

void CandumpViewModel::buildShownRows()
{
    shownKeys.clear();
    shownRecords.clear();
    const std::vector<qint64>& keys = paused ? pausedKeys : rowKeys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!idFilter.accepts(quint32(idOfKey(keys[i]))))
            continue;
        shownKeys.push_back(keys[i]);
        shownRecords.push_back(paused ? &pausedRecords[i] : rowRecords[i]);
    }
    firstChangedRow = 0;
    lastChangedRow = -1;
    colouredAt = std::numeric_limits<double>::quiet_NaN();
}

void CandumpViewModel::setIdFilter(const CanIdFilter& filter)
{
    beginResetModel();
    idFilter = filter;
    filtering = !filter.showsAll();
    buildShownRows();
    endResetModel();
}

void CandumpViewModel::setPaused(bool pause)
{
    if (pause == paused)
        return;
    if (pause) {
        // What the view shows at this moment, announced, then frozen: the
        // same rows and values, now read from copies.
        refreshColours();
        pausedKeys = rowKeys;
        pausedRecords.clear();
        pausedRecords.reserve(rowRecords.size());
        for (const CanbusFrameData* record : rowRecords)
            pausedRecords.push_back(*record);
        pausedNow = now;
        pausedClockMs = clock();
        paused = true;
        buildShownRows();
        return;
    }
    beginResetModel();
    paused = false;
    buildShownRows();
    pausedKeys.clear();
    pausedRecords.clear();
    endResetModel();
}

void CandumpViewModel::setStaleAfterMs(int ms)
{
    staleAfterMs = ms;
}

void CandumpViewModel::setClock(std::function<qint64()> source)
{
    clock = std::move(source);
}

void CandumpViewModel::refreshColours()
{
    if (paused)
        return;
    const int columns = kColumnCount;
    if (firstChangedRow <= lastChangedRow) {
        const int first = firstChangedRow;
        const int last = lastChangedRow;
        firstChangedRow = 0;
        lastChangedRow = -1;
        emit dataChanged(index(first, 0), index(last, columns - 1), rowRoles());
    }
    if (shownKeys.empty())
        return;
    const int lastRow = int(shownKeys.size()) - 1;
    if (now != colouredAt) {
        colouredAt = now;
        emit dataChanged(index(0, 0), index(lastRow, columns - 1), roleOnly(Qt::ForegroundRole));
    }

    // Ages and staleness move with the host clock, also on an idle bus.
    const qint64 clockMs = clock();
    if (clockMs / 100 != agedAtTenth) {
        agedAtTenth = clockMs / 100;
        emit dataChanged(index(0, kAgeColumn), index(lastRow, kAgeColumn), roleOnly(Qt::DisplayRole));
    }
    int firstFlipped = lastRow + 1;
    int lastFlipped = -1;
    for (std::size_t i = 0; i < rowRecords.size(); ++i) {
        CanbusFrameData& record = *rowRecords[i];
        const bool stale = clockMs - record.arrivedMs > staleAfterMs;
        if (stale == record.stale)
            continue;
        record.stale = stale;
        int shownRow = int(i);
        if (filtering) {
            const auto shown = std::lower_bound(shownKeys.begin(), shownKeys.end(), rowKeys[i]);
            if (shown == shownKeys.end() || *shown != rowKeys[i])
                continue;
            shownRow = int(shown - shownKeys.begin());
        }
        firstFlipped = std::min(firstFlipped, shownRow);
        lastFlipped = std::max(lastFlipped, shownRow);
    }
    if (firstFlipped <= lastFlipped)
        emit dataChanged(index(firstFlipped, 0), index(lastFlipped, columns - 1), roleOnly(Qt::BackgroundRole));
}
