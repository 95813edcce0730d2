/*
 * Keeps one record per CAN row key and shows the accepted ones as table rows. updateFrame stores
 * each frame's bytes, times and statistics in the record and marks the changed columns;
 * refreshColours, run by a timer, turns those marks into dataChanged signals for the rows in
 * sight. shownRecords holds plain pointers, filtered and sorted, to the live records or, while
 * paused, to frozen copies. Two clocks are in play: device time drives the fading colours, the
 * host clock drives age and staleness.
 */
#include "candumpviewmodel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// updateFrame cuts longer data to this length, the most a CAN FD frame carries.
constexpr int kMaxPayload = 64;
// Re-sorting a live table more often moves rows faster than they can be read.
constexpr qint64 kResortIntervalMs = 1000;
const QColor kStaleBackground(0xd8, 0xd8, 0xd8);

// A set of columns is held as one bit per column, so column numbers must stay below 32.
constexpr quint32 columnBit(int column)
{
    return 1u << column;
}

// What every frame changes besides its bytes.
constexpr quint32 kFrameColumns = columnBit(CandumpViewModel::kTimeColumn) | columnBit(CandumpViewModel::kCountColumn)
    | columnBit(CandumpViewModel::kPeriodColumn) | columnBit(CandumpViewModel::kMinPeriodColumn)
    | columnBit(CandumpViewModel::kMaxPeriodColumn) | columnBit(CandumpViewModel::kJitterColumn)
    | columnBit(CandumpViewModel::kLastPeriodColumn) | columnBit(CandumpViewModel::kHzColumn)
    | columnBit(CandumpViewModel::kAgeColumn);
constexpr quint32 kAllColumns = (1u << CandumpViewModel::kColumnCount) - 1;

// A steady clock does not jump when the system time is set. Its zero point is arbitrary, so only
// differences between two readings mean anything.
qint64 steadyClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}


// Shared lists, so that announcing a change does not build a new vector each time.
const QVector<int>& cellRoles()
{
    static const QVector<int> roles{Qt::DisplayRole, Qt::ForegroundRole, Qt::BackgroundRole};
    return roles;
}

const QVector<int>& roleOnly(int role)
{
    static const QVector<int> foreground{Qt::ForegroundRole};
    static const QVector<int> background{Qt::BackgroundRole};
    return role == Qt::ForegroundRole ? foreground : background;
}

// A mask of 0b101 gives "0 2".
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
        text += candumpByteText(record.data[std::size_t(i)]);
    }
    return text;
}

// Turns the byte range from first up to, but not including, last into column bits. Bytes past B7
// share one column: the range 6 to 12 sets B6, B7 and the column past B7.
quint32 byteColumns(int first, int last)
{
    quint32 columns = 0;
    for (int i = first; i < std::min(last, CandumpViewModel::kByteColumns); ++i)
        columns |= columnBit(i);
    if (last > CandumpViewModel::kByteColumns)
        columns |= columnBit(CandumpViewModel::kFdBytesColumn);
    return columns;
}

// Updates the count and the period statistics from device time. The first frame, or one whose time
// steps back, adds no period and leaves lastPeriod at -1, yet its time becomes the base for the
// next one. That is why periods is counted apart from count.
void countArrival(CanbusFrameData& record, int timeMs, int bus, qint64 arrivedMs)
{
    ++record.count;
    // Widened before subtracting, since the difference of two int times can exceed an int.
    const qint64 period = qint64(timeMs) - record.lastTimeMs;
    if (record.count > 1 && period >= 0) {
        // Running mean and spread: no list of periods for a day-long capture.
        ++record.periods;
        // Welford's method: delta is taken against the old mean, then multiplied by the distance
        // to the new one. Periods of 100 and 110 give a mean of 105 and a spread of 10 * 5 = 50,
        // from which the jitter is sqrt(50 / 2) = 5.
        const double delta = double(period) - record.periodMean;
        record.periodMean += delta / double(record.periods);
        record.periodSpread += delta * (double(period) - record.periodMean);
        const int p = int(std::min<qint64>(period, std::numeric_limits<int>::max()));
        // The first period sets both limits; otherwise the 0 left by clearStatistics would stay
        // the minimum.
        record.periodMin = record.periods == 1 ? p : std::min(record.periodMin, p);
        record.periodMax = record.periods == 1 ? p : std::max(record.periodMax, p);
        record.lastPeriod = p;
    } else {
        record.lastPeriod = -1;
    }
    record.lastTimeMs = timeMs;
    record.arrivedMs = arrivedMs;
    // Other bus numbers have no bit in the mask, and shifting by them would be undefined.
    if (bus >= 0 && bus < 32)
        record.buses |= 1u << bus;
}

// lastTimeMs is left as it is: with count back at 0, the next frame counts as a first one and
// forms no period from it.
void clearStatistics(CanbusFrameData& record)
{
    record.count = 0;
    record.periods = 0;
    record.periodMean = 0;
    record.periodSpread = 0;
    record.periodMin = 0;
    record.periodMax = 0;
    record.lastPeriod = -1;
    record.buses = 0;
}

} // namespace

// Every visible byte cell asks for its text at each repaint; sharing the 256
// texts avoids building a string per cell.
const QString& candumpByteText(unsigned char value)
{
    static const std::array<QString, 256> texts = [] {
        std::array<QString, 256> t;
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0'));
        return t;
    }();
    return texts[value];
}

// The headers must be added in the order of the column constants, because headerData looks them up
// by column number and columnCount is the size of this list.
CandumpViewModel::CandumpViewModel(QObject* parent) : QAbstractTableModel(parent), clock(steadyClockMs)
{
    for (int i = 0; i < kByteColumns; ++i)
        headers << QStringLiteral("B%1").arg(i);
    headers << QStringLiteral("DLC") << QStringLiteral("CAN") << QStringLiteral("Time");
    headers << QStringLiteral("Count") << QStringLiteral("Period ms") << QStringLiteral("Min ms")
            << QStringLiteral("Max ms") << QStringLiteral("Jitter ms") << QStringLiteral("Last ms")
            << QStringLiteral("Hz") << QStringLiteral("Age s") << QStringLiteral("Type")
            << QStringLiteral("Buses") << QStringLiteral("B8-B63");

    // Precise: the wait for the next row to turn stale can be seconds long,
    // and a coarse timer may end it a twentieth of that late.
    colourTimer.setTimerType(Qt::PreciseTimer);
    connect(&colourTimer, &QTimer::timeout, this, &CandumpViewModel::refreshColours);
}

CandumpViewModel::~CandumpViewModel() = default;

int CandumpViewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shownRecords.size());
}

int CandumpViewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : headers.size();
}

// Returns null for a row out of range, which the callers check. The records are allocated one by
// one, so a pointer survives the insertion of other rows, but not setMergeBuses or, for a paused
// copy, the end of the pause.
const CanbusFrameData* CandumpViewModel::shownRecord(int row) const
{
    if (row < 0 || std::size_t(row) >= shownRecords.size())
        return nullptr;
    return shownRecords[std::size_t(row)];
}

// Maps an age in seconds to a red level: 255 for a change just now, 127 at half of kFadeSeconds, 0
// from its end on. The negated comparison also sends a NaN age to 0.
int CandumpViewModel::fadeRed(double age)
{
    if (!(age <= kFadeSeconds))
        return 0;
    // Only frames out of order within a restart's margin come here.
    if (age < 0)
        return 255;
    return int((kFadeSeconds - age) / kFadeSeconds * 255);
}

// Pads to 3 digits for a standard id and 8 for an extended one, so 0x123 reads "0x123" or
// "0x00000123" and the two kinds stay distinct in the row header.
QString CandumpViewModel::idText(quint32 id, bool extended)
{
    return QStringLiteral("0x%1").arg(id, extended ? 8 : 3, 16, QLatin1Char('0'));
}

QColor CandumpViewModel::byteColour(const CanbusFrameData& record, int byte) const
{
    return QColor(fadeRed(shownNow() - record.changed[std::size_t(byte)]), 0, 0, 255);
}

QVariant CandumpViewModel::displayText(const CanbusFrameData& record, int column) const
{
    if (column < kByteColumns)
        return column < record.length ? candumpByteText(record.data[std::size_t(column)]) : QString();
    // Without a measured period the statistics cells stay empty, which also keeps the jitter from
    // dividing by zero.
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
    case kLastPeriodColumn:
        return record.lastPeriod >= 0 ? QString::number(record.lastPeriod) : QString();
    case kHzColumn:
        // The mean is in milliseconds, so 20 gives 50.0 Hz. A mean of 0, from frames with equal
        // times, has no rate.
        return timed && record.periodMean > 0 ? QString::number(1000.0 / record.periodMean, 'f', 1) : QString();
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
    const CanbusFrameData* record = shownRecord(index.row());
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
            return byteColour(*record, column);
        // Taking the largest change time gives the youngest age, so the cell is as red as its most
        // recently changed byte.
        if (column == kFdBytesColumn && record->length > kByteColumns) {
            // One colour for the cell: that of its latest change. The
            // painter colours each byte on its own.
            const auto first = record->changed.begin() + kByteColumns;
            const double latest = *std::max_element(first, record->changed.begin() + record->length);
            return QColor(fadeRed(shownNow() - latest), 0, 0, 255);
        }
        return QColor(Qt::black);
    case Qt::BackgroundRole:
        // The same strict comparison as in refreshColours, so a row turns grey at the moment it is
        // announced as stale.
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
    const CanbusFrameData* record = shownRecord(section);
    if (!record)
        return {};
    return idText(record->key.id, record->key.extended);
}

Qt::ItemFlags CandumpViewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Gives the number to sort by, so that 9 comes before 10, which the displayed texts would not do.
// A missing value is -1 and sorts below any real one: a byte of 00 comes after a byte the frame
// does not have.
double CandumpViewModel::sortValue(const CanbusFrameData& record, int column) const
{
    if (column < kByteColumns)
        return column < record.length ? record.data[std::size_t(column)] : -1;
    const bool timed = record.periods > 0;
    const double none = -1;
    switch (column) {
    case kDlcColumn:
        return record.length;
    case kBusColumn:
        return record.bus;
    case kTimeColumn:
        return record.timestamp;
    case kCountColumn:
        return double(record.count);
    case kPeriodColumn:
        return timed ? record.periodMean : none;
    case kMinPeriodColumn:
        return timed ? record.periodMin : none;
    case kMaxPeriodColumn:
        return timed ? record.periodMax : none;
    case kJitterColumn:
        return timed ? std::sqrt(record.periodSpread / double(record.periods)) : none;
    case kLastPeriodColumn:
        return record.lastPeriod;
    case kHzColumn:
        return timed && record.periodMean > 0 ? 1000.0 / record.periodMean : none;
    case kAgeColumn:
        // An older arrival is a greater age, so the negated arrival time orders rows by age
        // without reading the clock, which could move during a sort.
        return double(-record.arrivedMs);
    case kTypeColumn:
        // The flags are weighted so that the id kind decides first: std FD BRS is 3, plain ext is
        // 4.
        return (record.extended ? 4 : 0) + (record.fd ? 2 : 0) + (record.brs ? 1 : 0);
    case kBusesColumn:
        return record.buses;
    default:
        // Only the first byte past B7 decides the order here.
        return record.length > kByteColumns ? record.data[kByteColumns] : -1;
    }
}

// The order used for sorting and for inserting. With sortColumn at -1 it goes by key alone,
// reversed when descending. With a column, equal values fall back to ascending keys in both
// directions, so two different keys never tie.
bool CandumpViewModel::shownBefore(const CanbusFrameData* a, const CanbusFrameData* b) const
{
    if (sortColumn >= 0) {
        const double x = sortValue(*a, sortColumn);
        const double y = sortValue(*b, sortColumn);
        if (x != y)
            return sortOrder == Qt::AscendingOrder ? x < y : y < x;
    } else if (!(a->key == b->key) && sortOrder == Qt::DescendingOrder) {
        return b->key < a->key;
    }
    // Equal values keep the id order, so rows do not swap at random.
    return a->key < b->key;
}

// Keeps the rule that a shown record's shownRow is its index in shownRecords. Rows before the
// given one are untouched, so an insertion renumbers only what it moved.
void CandumpViewModel::numberShownRows(std::size_t from)
{
    for (std::size_t i = from; i < shownRecords.size(); ++i)
        shownRecords[i]->shownRow = int(i);
}

bool CandumpViewModel::sortShownRows()
{
    // When the order still holds, no layout change is announced and the view is spared the work.
    if (std::is_sorted(shownRecords.begin(), shownRecords.end(),
                       [this](const CanbusFrameData* a, const CanbusFrameData* b) { return shownBefore(a, b); }))
        return false;
    const QModelIndexList before = persistentIndexList();
    std::vector<const CanbusFrameData*> held;
    held.reserve(std::size_t(before.size()));
    for (const QModelIndex& index : before)
        held.push_back(shownRecord(index.row()));
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::stable_sort(shownRecords.begin(), shownRecords.end(),
                     [this](const CanbusFrameData* a, const CanbusFrameData* b) { return shownBefore(a, b); });
    numberShownRows();
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i)
        after << (held[std::size_t(i)] ? index(held[std::size_t(i)]->shownRow, before[i].column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

void CandumpViewModel::sort(int column, Qt::SortOrder order)
{
    // A column out of range, such as the -1 of a header without sorting, means order by id.
    sortColumn = column >= 0 && column < kColumnCount ? column : -1;
    sortOrder = order;
    // Starts the re-sort interval afresh, so that refreshColours does not move the rows again
    // right after the user's sort.
    sortedAtMs = clock();
    sortShownRows();
}

// Makes sure a refresh comes within kRefreshMs. A timer already running at that interval is left
// alone: restarting it at every frame would put off its timeout for as long as frames come faster
// than the interval. A long wait for staleness is cut short.
void CandumpViewModel::wake()
{
    if (paused)
        return;
    if (!colourTimer.isActive() || colourTimer.interval() != kRefreshMs)
        colourTimer.start(kRefreshMs);
}

// A record is in the dirty list exactly when it had bits set, so testing for 0 before adding the
// new bits keeps it from being listed twice.
void CandumpViewModel::markDirty(CanbusFrameData& record, quint32 columns)
{
    if (record.dirtyColumns == 0)
        dirty.push_back(&record);
    record.dirtyColumns |= columns;
}

// Takes in one frame: rebases its time, finds or creates its record, stores what changed and,
// unless paused, marks the columns or inserts a row. Known rows are only marked here; their
// signals wait for refreshColours, so a fast bus costs the view no repaint per frame.
void CandumpViewModel::updateFrame(int bus, int time, int id, bool extended, bool fd, bool brs,
                                   const std::string& data)
{
    // Device time rebased so that it never steps back: after a restart the
    // bytes keep the ages they had, instead of turning red for as long as
    // the earlier uptime lasted.
    const double deviceSeconds = time / 1000.0;
    // With now at 500 s and a device restarted at 2 s, timeBase becomes 498 and the frame counts
    // as 500 s. A step back within the margin counts as a frame out of order: now stays put and
    // the frame gets its earlier time.
    if (haveTime && deviceSeconds + timeBase < now - kRestartSeconds)
        timeBase = now - deviceSeconds;
    haveTime = true;
    now = std::max(now, deviceSeconds + timeBase);
    const double at = deviceSeconds + timeBase;

    const int length = int(std::min<std::size_t>(data.size(), kMaxPayload));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // With merged buses every key carries -1 as its bus, so an id has one row no matter where it
    // arrives.
    const CanRowKey key{quint32(id), extended, mergeBuses ? -1 : qint64(bus)};

    // rowKeys is sorted and runs parallel to rowRecords, so the position found in one is the index
    // in the other.
    const auto position = std::lower_bound(rowKeys.begin(), rowKeys.end(), key);
    const bool known = position != rowKeys.end() && *position == key;
    CanbusFrameData* record = nullptr;
    quint32 columns = kFrameColumns;
    if (known) {
        record = rowRecords[std::size_t(position - rowKeys.begin())].get();
        int firstChange = length;
        int lastChange = -1;
        // Bytes past the record's current length are compared as well: a shorter frame leaves them
        // in place, so a payload that grows again is measured against the last values seen there.
        for (int i = 0; i < length; ++i) {
            const unsigned char old = record->data[std::size_t(i)];
            if (old != bytes[i]) {
                record->changed[std::size_t(i)] = at;
                // Holds the bits that differ: 0x1a followed by 0x18 gives 0x02. An unchanged byte
                // keeps the mask of its last change.
                record->changedBits[std::size_t(i)] = old ^ bytes[i];
                record->data[std::size_t(i)] = bytes[i];
                firstChange = std::min(firstChange, i);
                lastChange = i;
            }
        }
        if (lastChange >= 0) {
            columns |= byteColumns(firstChange, lastChange + 1);
            record->fadingUntil = at + kFadeSeconds;
        }
        if (record->length != length) {
            // Every byte column between the old and the new length gains or loses its text: from 8
            // to 12 bytes, that is only the column past B7.
            columns |= columnBit(kDlcColumn) | byteColumns(std::min(record->length, length), std::max(record->length, length));
            record->length = length;
        }
        // These comparisons need the record's former values, so they must come before the
        // assignments and countArrival further down.
        if (record->bus != bus)
            columns |= columnBit(kBusColumn);
        if (record->fd != fd || record->brs != brs)
            columns |= columnBit(kTypeColumn);
        if (bus >= 0 && bus < 32 && !(record->buses & (1u << bus)))
            columns |= columnBit(kBusesColumn);
    } else {
        auto created = std::make_unique<CanbusFrameData>();
        record = created.get();
        record->key = key;
        // A first frame counts as a change of each byte from 0, so the whole row starts red and
        // the mask is the byte itself.
        for (int i = 0; i < length; ++i) {
            record->data[std::size_t(i)] = bytes[i];
            record->changed[std::size_t(i)] = at;
            record->changedBits[std::size_t(i)] = bytes[i];
        }
        record->length = length;
        record->fadingUntil = at + kFadeSeconds;
        // The index is taken before the insertion, which invalidates the iterator. Both vectors
        // must get the new row at the same index.
        const std::size_t row = std::size_t(position - rowKeys.begin());
        rowKeys.insert(position, key);
        rowRecords.insert(rowRecords.begin() + std::ptrdiff_t(row), std::move(created));
    }
    record->timestamp = deviceSeconds;
    record->bus = bus;
    record->extended = extended;
    record->fd = fd;
    record->brs = brs;
    countArrival(*record, time, bus, clock());

    // The live record is up to date by now; the view reads the copies, so nothing is announced.
    if (paused)
        return;
    wake();
    if (known) {
        // A record the filter hides has a shownRow of -1 and needs no marks.
        if (record->shownRow >= 0)
            markDirty(*record, columns);
        return;
    }
    if (!accepted(key))
        return;
    const auto shown = std::lower_bound(shownRecords.begin(), shownRecords.end(), record,
                                        [this](const CanbusFrameData* a, const CanbusFrameData* b) {
                                            return shownBefore(a, b);
                                        });
    const int shownRow = int(shown - shownRecords.begin());
    beginInsertRows(QModelIndex(), shownRow, shownRow);
    shownRecords.insert(shown, record);
    // The rows are numbered before endInsertRows, when views start to read the new state.
    numberShownRows(std::size_t(shownRow));
    endInsertRows();
}

// Rebuilds the shown rows from the live records, or from the copies while paused. It announces
// nothing itself, so callers wrap it in a model reset. The dirty list and the records' marks are
// cleared together, as markDirty relies on the two agreeing.
void CandumpViewModel::buildShownRows()
{
    for (const auto& record : rowRecords)
        record->shownRow = -1;
    shownRecords.clear();
    dirty.clear();
    const auto& records = paused ? pausedRecords : rowRecords;
    for (const auto& record : records) {
        record->dirtyColumns = 0;
        if (accepted(record->key))
            shownRecords.push_back(record.get());
    }
    std::stable_sort(shownRecords.begin(), shownRecords.end(),
                     [this](const CanbusFrameData* a, const CanbusFrameData* b) { return shownBefore(a, b); });
    numberShownRows();
    // A reset view paints every cell anew.
    colouredAt = now;
}

void CandumpViewModel::setIdFilter(const CanIdFilter& filter)
{
    beginResetModel();
    idFilter = filter;
    buildShownRows();
    endResetModel();
    wake();
}

// Pausing freezes copies of the records along with both clocks, while updateFrame goes on feeding
// the live records. Resuming shows their current state at once.
void CandumpViewModel::setPaused(bool pause)
{
    if (pause == paused)
        return;
    if (pause) {
        // What the view shows at this moment, announced, then frozen: the
        // same rows and values, now read from copies.
        refreshColours();
        beginResetModel();
        pausedRecords.clear();
        pausedRecords.reserve(rowRecords.size());
        for (const auto& record : rowRecords)
            pausedRecords.push_back(std::make_unique<CanbusFrameData>(*record));
        pausedNow = now;
        pausedClockMs = clock();
        // Set before buildShownRows, which picks the copies or the live records by this flag, and
        // after refreshColours, which would only stop the timer if it were set.
        paused = true;
        buildShownRows();
        endResetModel();
        return;
    }
    beginResetModel();
    paused = false;
    // The shown rows are pointed back at the live records before the copies they referred to are
    // freed.
    buildShownRows();
    pausedRecords.clear();
    endResetModel();    wake();
}

// Keys made under the other setting do not fit the new one, so the table is emptied and fills
// again from the frames that follow. The filter, the sort order and the time base stay.
void CandumpViewModel::setMergeBuses(bool merge)
{
    if (merge == mergeBuses)
        return;
    beginResetModel();
    mergeBuses = merge;
    rowKeys.clear();
    shownRecords.clear();
    dirty.clear();
    rowRecords.clear();
    pausedRecords.clear();
    endResetModel();
}

// Clears counts, periods and bus masks of the live records, hidden ones included. Bytes, colours
// and arrival times remain, and paused copies keep their figures until the pause ends.
void CandumpViewModel::resetStatistics()
{
    for (const auto& record : rowRecords)
        clearStatistics(*record);
    if (paused)
        return;
    for (CanbusFrameData* record : shownRecords)
        markDirty(*record, kFrameColumns | columnBit(kBusesColumn));
    wake();
}

void CandumpViewModel::setStaleAfterMs(int ms)
{
    staleAfterMs = ms;
    // The refresh judges each shown row by the new limit and works out the next wait from it.
    wake();
}

// The source must count milliseconds. Arrival times already stored come from the former source and
// are compared with the new one, so set it before the first frame.
void CandumpViewModel::setClock(std::function<qint64()> source)
{
    clock = std::move(source);
}

// Expects an empty range, first above last, when no row is in sight. It announces nothing: rows
// scrolled into view are painted from the current records anyway.
void CandumpViewModel::setRowsInSight(int first, int last)
{
    firstRowInSight = first;
    lastRowInSight = last;
}

// Runs at each timeout: re-sorts if due, finds rows that turned stale or live again, announces
// fading bytes, then the other marked cells, and sets the timer for the next round. The re-sort
// comes first because it renumbers the rows that the later steps announce.
void CandumpViewModel::refreshColours()
{
    if (paused) {
        colourTimer.stop();
        return;
    }
    const qint64 clockMs = clock();
    // Order by id cannot change with new data, and without marked records no sort value has moved.
    if (sortColumn >= 0 && !dirty.empty() && clockMs - sortedAtMs >= kResortIntervalMs) {
        sortedAtMs = clockMs;
        sortShownRows();
    }
    const int shownCount = int(shownRecords.size());
    const int first = std::max(0, firstRowInSight);
    const int last = std::min(shownCount - 1, lastRowInSight);

    // Staleness moves with the host clock, also on an idle bus.
    qint64 nextStaleMs = std::numeric_limits<qint64>::max();
    // Goes through all shown rows, not just those in sight, because the timer's next wait depends
    // on the earliest of them.
    for (CanbusFrameData* record : shownRecords) {
        const bool stale = clockMs - record->arrivedMs > staleAfterMs;
        if (stale != record->stale) {
            record->stale = stale;
            // The background changes across the whole row, hence all columns.
            markDirty(*record, kAllColumns);
        }
        // The + 1 matches the strict comparison above: a row that arrived at 1000 with a limit of
        // 5000 is first stale at 6001. If no live row is left, the maximum remains and stops the
        // timer below.
        if (!stale)
            nextStaleMs = std::min(nextStaleMs, record->arrivedMs + staleAfterMs + 1);
    }

    // Bytes still fading since the last announcement move with `now`: one
    // announcement per run of such rows in sight.
    if (now != colouredAt) {
        // NaN means nothing has been coloured yet. Comparisons with NaN are false, so it is
        // replaced by minus infinity, which lets every row with bytes through.
        const double since = std::isnan(colouredAt) ? -std::numeric_limits<double>::infinity() : colouredAt;
        colouredAt = now;
        int runStart = -1;
        bool runHasFdBytes = false;
        // Announces the open run up to the given row and closes it; without an open run it does
        // nothing. The column past B7 is far from the byte columns, so it gets its own signal, and
        // only if some row of the run has such bytes.
        const auto endRun = [&](int end) {
            if (runStart < 0)
                return;
            emit dataChanged(index(runStart, 0), index(end, kByteColumns - 1), roleOnly(Qt::ForegroundRole));
            if (runHasFdBytes)
                emit dataChanged(index(runStart, kFdBytesColumn), index(end, kFdBytesColumn),
                                 roleOnly(Qt::ForegroundRole));
            runStart = -1;
            runHasFdBytes = false;
        };
        for (int row = first; row <= last; ++row) {
            CanbusFrameData& record = *shownRecords[std::size_t(row)];
            // Compared with the last announcement, not with now: a row whose fading ended in
            // between needs one more repaint to reach black.
            if (record.fadingUntil >= since && record.length > 0) {
                if (runStart < 0)
                    runStart = row;
                runHasFdBytes = runHasFdBytes || record.length > kByteColumns;
                // The run's signal already covers the byte cells, so their marks are dropped to
                // avoid a second one. A record left with no marks is still in the dirty list,
                // which is emptied below in the same call.
                record.dirtyColumns &= ~byteColumns(0, kMaxPayload);
            } else {
                endRun(row - 1);
            }
        }
        endRun(last);
    }

    // The other changed cells of the rows in sight, one span either side of
    // the age column, which the window repaints on its own.
    std::vector<CanbusFrameData*> announce;
    // Swapped out first, so that a record marked while the signals are handled goes into a fresh
    // list and waits for the next round.
    announce.swap(dirty);
    for (CanbusFrameData* record : announce) {
        const quint32 columns = record->dirtyColumns;
        record->dirtyColumns = 0;
        const int row = record->shownRow;
        // The marks of rows out of sight are dropped for good: such a row is painted from its
        // record when it scrolls in.
        if (row < first || row > last)
            continue;
        // Narrows the span to its first and last marked columns and sends a single signal for it.
        // With columns 2 and 5 marked it names 2 to 5; repainting the cells between costs less
        // than more signals.
        const auto emitSpan = [&](int from, int to) {
            int low = from;
            while (low <= to && !(columns & columnBit(low)))
                ++low;
            int high = to;
            while (high >= low && !(columns & columnBit(high)))
                --high;
            if (low <= high)
                emit dataChanged(index(row, low), index(row, high), cellRoles());
        };
        emitSpan(0, kAgeColumn - 1);
        emitSpan(kAgeColumn + 1, kColumnCount - 1);
    }

    // Everything is announced; colours move only with the next frame, which
    // wakes the timer, so an idle bus waits only for the next row to turn
    // stale, if any is still live.
    if (nextStaleMs == std::numeric_limits<qint64>::max())
        colourTimer.stop();
    else
        colourTimer.start(int(std::clamp<qint64>(nextStaleMs - clockMs, kRefreshMs, std::numeric_limits<int>::max())));
}
