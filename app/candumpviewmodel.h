#pragma once

#include "canidfilter.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Which frames share a row: one id of one kind on one bus (bus -1 when the
// buses are merged). Ordered by id, then kind, then bus.
struct CanRowKey
{
    quint32 id = 0;
    bool extended = false;
    qint64 bus = 0;

    bool operator<(const CanRowKey& other) const
    {
        if (id != other.id)
            return id < other.id;
        if (extended != other.extended)
            return !extended;
        return bus < other.bus;
    }
    bool operator==(const CanRowKey& other) const
    {
        return id == other.id && extended == other.extended && bus == other.bus;
    }
};

// The state of one row of the live CAN table.
struct CanbusFrameData
{
    std::array<unsigned char, 64> data{};
    // Per byte: the (rebased) device time in seconds of its last new value,
    // and the bits that value changed.
    std::array<double, 64> changed{};
    std::array<unsigned char, 64> changedBits{};
    double timestamp = 0; // device time of the latest frame, as received
    int bus = 0;
    int length = 0;
    bool extended = false;
    bool fd = false;
    bool brs = false;
    CanRowKey key;

    // Arrival statistics since the last reset. Periods run on device time
    // in milliseconds; a frame whose device time went back (a device
    // restart) adds no period, the next one counts from its time.
    qint64 count = 0;
    int lastTimeMs = 0;
    qint64 periods = 0;
    double periodMean = 0;
    double periodSpread = 0; // sum of squared deviations from the mean
    int periodMin = 0;
    int periodMax = 0;
    int lastPeriod = -1;     // -1 before the second frame
    // Host clock at the latest frame: the age still grows when the device
    // stops relaying, which device time cannot show.
    qint64 arrivedMs = 0;
    quint32 buses = 0; // bit b: seen on bus b (0..31)
    bool stale = false; // as last announced

    // Painting bookkeeping: the columns changed since the last refresh, the
    // row the view shows this record in (-1: not shown), and the time up to
    // which one of its bytes is still fading.
    quint32 dirtyColumns = 0;
    int shownRow = -1;
    double fadingUntil = -1;
};

// "0a": a byte as the table shows it, one shared text per value.
const QString& candumpByteText(unsigned char value);

// One row per CAN id, kind and bus (or per id and kind with the buses
// merged), holding the latest payload; bytes that changed fade from red to
// black over three seconds of device time. Beside it, per row: frame count,
// periods, last period, rate, age, type and buses, and every CAN FD byte
// past B7. The view can be filtered by id, sorted by any column and paused;
// rows of ids that stopped arriving get a grey background.
//
// Announcements go out with the 50 ms refresh and name only the cells that
// changed, row by row; the age column is not announced at all (the window
// repaints it). The refresh runs only while frames arrive or a row is still
// to turn stale, so an idle table costs nothing.
class CandumpViewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kByteColumns = 8;
    static constexpr int kDlcColumn = 8;
    static constexpr int kBusColumn = 9;
    static constexpr int kTimeColumn = 10;
    static constexpr int kCountColumn = 11;
    static constexpr int kPeriodColumn = 12;
    static constexpr int kMinPeriodColumn = 13;
    static constexpr int kMaxPeriodColumn = 14;
    static constexpr int kJitterColumn = 15;
    static constexpr int kLastPeriodColumn = 16;
    static constexpr int kHzColumn = 17;
    static constexpr int kAgeColumn = 18;
    static constexpr int kTypeColumn = 19;
    static constexpr int kBusesColumn = 20;
    static constexpr int kFdBytesColumn = 21;
    static constexpr int kColumnCount = 22;
    static constexpr double kFadeSeconds = 3.0;
    static constexpr int kRefreshMs = 50;
    static constexpr int kDefaultStaleMs = 5000;
    // A step back in device time larger than this is a device restart.
    static constexpr double kRestartSeconds = 1.0;

    explicit CandumpViewModel(QObject* parent = nullptr);
    ~CandumpViewModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Column -1 is the id order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // `time` in milliseconds of device time; payloads beyond 64 bytes are cut.
    void updateFrame(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data);

    // Red component of a byte changed `age` seconds before the latest frame.
    static int fadeRed(double age);
    // "0x7df", "0x18fef100": extended ids in 8 digits, standard in 3 or more.
    static QString idText(quint32 id, bool extended);

    // The record shown in `row`, null beyond the rows; for the painter and
    // the bit view.
    const CanbusFrameData* shownRecord(int row) const;
    QColor byteColour(const CanbusFrameData& record, int byte) const;

    // Rows the filter does not accept leave the view; their frames are
    // still recorded and come back with their statistics.
    void setIdFilter(const CanIdFilter& filter);
    // A paused view holds what it showed; frames are recorded meanwhile and
    // shown on resume.
    void setPaused(bool paused);
    bool isPaused() const { return paused; }
    // One row per id and kind for all buses together; switching starts the
    // table anew, as the rows before cannot be split or joined.
    void setMergeBuses(bool merge);
    bool mergesBuses() const { return mergeBuses; }
    // Starts the statistics window anew for every row; payloads stay.
    void resetStatistics();
    // Rows whose latest frame is older than this (host time) are greyed.
    void setStaleAfterMs(int ms);
    // Milliseconds of a monotonic host clock; for tests.
    void setClock(std::function<qint64()> clock);
    // The rows a view has in sight (none while it is hidden); changes of
    // other rows are not announced, as the view reads them when it paints
    // them. All rows until a view says otherwise.
    void setRowsInSight(int first, int last);
    // Whether a refresh is due: none while nothing can change (an idle bus
    // whose rows are all stale, or a paused view).
    bool isRefreshScheduled() const { return colourTimer.isActive(); }

public slots:
    // Announces the cells that changed since the last refresh, the bytes
    // still fading when device time has moved on, and the rows that turned
    // stale or live.
    void refreshColours();

private:
    QVariant displayText(const CanbusFrameData& record, int column) const;
    double sortValue(const CanbusFrameData& record, int column) const;
    bool shownBefore(const CanbusFrameData* a, const CanbusFrameData* b) const;
    void markDirty(CanbusFrameData& record, quint32 columns);
    // Starts the refresh timer: something may have to be announced.
    void wake();
    // The shown rows anew from the live or paused records, through the filter.
    void buildShownRows();
    void numberShownRows(std::size_t from = 0);
    // Puts the shown rows in the sort order; returns whether any moved.
    bool sortShownRows();
    double shownNow() const { return paused ? pausedNow : now; }
    qint64 shownClockMs() const { return paused ? pausedClockMs : clock(); }
    bool accepted(const CanRowKey& key) const { return idFilter.accepts(key.id, key.extended); }

    QStringList headers;
    QTimer colourTimer;
    // Rebased device time in seconds: device time plus `timeBase`, which
    // grows at each restart so that this never steps back.
    double now = 0;
    double timeBase = 0;
    bool haveTime = false;
    // The records in key order; a busy bus finds its row by binary search.
    std::vector<CanRowKey> rowKeys;
    std::vector<std::unique_ptr<CanbusFrameData>> rowRecords;
    // The rows the view shows, filtered and sorted; copies while paused.
    std::vector<CanbusFrameData*> shownRecords;
    CanIdFilter idFilter;
    bool paused = false;
    bool mergeBuses = false;
    std::vector<std::unique_ptr<CanbusFrameData>> pausedRecords;
    double pausedNow = 0;
    qint64 pausedClockMs = 0;
    int staleAfterMs = kDefaultStaleMs;
    std::function<qint64()> clock;
    int sortColumn = -1;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    qint64 sortedAtMs = 0;
    // Records with columns to announce at the next refresh.
    std::vector<CanbusFrameData*> dirty;
    int firstRowInSight = 0;
    int lastRowInSight = std::numeric_limits<int>::max();
    // `now` at the last colour announcement: the colours only move with it,
    // so an idle bus costs no colour repaints.
    double colouredAt = std::numeric_limits<double>::quiet_NaN();
};
