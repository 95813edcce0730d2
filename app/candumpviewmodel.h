#pragma once

#include "canidfilter.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// The state of one row of the live CAN table: one CAN identifier.
struct CanbusFrameData
{
    std::array<unsigned char, 64> data{};
    std::array<double, 64> changed{};
    double timestamp = 0;
    int bus = 0;
    int length = 0;
    bool extended = false;
    bool fd = false;
    bool brs = false;

    // Arrival statistics. Periods run on device time in milliseconds; a
    // frame whose device time went back (a device restart) adds no period,
    // the next one counts from its time.
    qint64 count = 0;
    int lastTimeMs = 0;
    qint64 periods = 0;
    double periodMean = 0;
    double periodSpread = 0; // sum of squared deviations from the mean
    int periodMin = 0;
    int periodMax = 0;
    // Host clock at the latest frame: the age still grows when the device
    // stops relaying, which device time cannot show.
    qint64 arrivedMs = 0;
    quint32 buses = 0; // bit b: seen on bus b (0..31)
    bool stale = false; // as last announced
};

// One row per CAN identifier (standard and extended ids apart), ordered by
// identifier, holding the latest payload; bytes that changed fade from red
// to black over three seconds of device time. Beside it, per identifier:
// frame count, periods, age, type and buses, and the CAN FD bytes past B7.
// The view can be filtered by id and paused; rows of ids that stopped
// arriving get a grey background.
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
    static constexpr int kAgeColumn = 16;
    static constexpr int kTypeColumn = 17;
    static constexpr int kBusesColumn = 18;
    static constexpr int kFdBytesColumn = 19;
    static constexpr int kColumnCount = 20;
    static constexpr double kFadeSeconds = 3.0;
    static constexpr int kDefaultStaleMs = 5000;

    explicit CandumpViewModel(QObject* parent = nullptr);
    ~CandumpViewModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // `time` in milliseconds of device time; payloads beyond 64 bytes are cut.
    void updateFrame(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data);

    // Red component of a byte changed `age` seconds before the latest frame.
    static int fadeRed(double age);

    // Rows the filter does not accept leave the view; their frames are
    // still recorded and come back with their statistics.
    void setIdFilter(const CanIdFilter& filter);
    // A paused view holds what it showed; frames are recorded meanwhile and
    // shown on resume.
    void setPaused(bool paused);
    bool isPaused() const { return paused; }
    // Rows whose latest frame is older than this (host time) are greyed.
    void setStaleAfterMs(int ms);
    // Milliseconds of a monotonic host clock; for tests.
    void setClock(std::function<qint64()> clock);

public slots:
    // Announces the rows whose frames changed since the last refresh, the
    // colours of all rows when device time has moved on, the ages, and the
    // rows that turned stale or live.
    void refreshColours();

private:
    const CanbusFrameData* recordAt(int row) const;
    QVariant displayText(const CanbusFrameData& record, int column) const;
    void markChanged(int row);
    // The shown rows anew from the live or paused records, through the filter.
    void buildShownRows();
    double shownNow() const { return paused ? pausedNow : now; }
    qint64 shownClockMs() const { return paused ? pausedClockMs : clock(); }

    // Keyed by identifier and type, (id << 1) | extended, so a standard and
    // an extended id of the same number are two rows, in identifier order.
    QMap<qint64, CanbusFrameData*> frames;
    QStringList headers;
    QTimer colourTimer;
    double now = 0;
    // Row index beside `frames`: a busy bus finds its row by binary search
    // and a paint reads a row without walking the map.
    std::vector<qint64> rowKeys;
    std::vector<CanbusFrameData*> rowRecords;
    // The rows the view shows: all of rowKeys unless filtered; copies of the
    // records while paused.
    std::vector<qint64> shownKeys;
    std::vector<const CanbusFrameData*> shownRecords;
    CanIdFilter idFilter;
    bool filtering = false;
    bool paused = false;
    std::vector<qint64> pausedKeys;
    std::vector<CanbusFrameData> pausedRecords;
    double pausedNow = 0;
    qint64 pausedClockMs = 0;
    int staleAfterMs = kDefaultStaleMs;
    std::function<qint64()> clock;
    // Shown rows updated since the last refresh; none while first > last. A
    // view repaints what is announced on its next event-loop pass, so
    // announcing each frame of a busy bus would repaint the table a thousand
    // times a second: the announcements go out with the colour refresh.
    int firstChangedRow = 0;
    int lastChangedRow = -1;
    // `now` at the last colour announcement: the colours only move with it,
    // so an idle bus costs no colour repaints.
    double colouredAt = std::numeric_limits<double>::quiet_NaN();
    // Host clock in tenths of a second at the last age announcement.
    qint64 agedAtTenth = -1;
};
