#pragma once

#include <QAbstractTableModel>
#include <QMap>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <array>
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
};

// One row per CAN identifier, ordered by identifier, holding the latest
// payload; bytes that changed fade from red to black over three seconds of
// device time.
class CandumpViewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kByteColumns = 8;
    static constexpr int kDlcColumn = 8;
    static constexpr int kBusColumn = 9;
    static constexpr int kTimeColumn = 10;
    static constexpr double kFadeSeconds = 3.0;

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

public slots:
    // Announces the rows whose frames changed since the last refresh, and
    // the colours of all rows when device time has moved on.
    void refreshColours();

private:
    const CanbusFrameData* recordAt(int row) const;

    QMap<int, CanbusFrameData*> frames;
    QStringList headers;
    QTimer colourTimer;
    double now = 0;
    // Row index beside `frames`: a busy bus finds its row by binary search
    // and a paint reads a row without walking the map.
    std::vector<int> rowIds;
    std::vector<CanbusFrameData*> rowRecords;
    // Rows updated since the last refresh; none while first > last. A view
    // repaints what is announced on its next event-loop pass, so announcing
    // each frame of a busy bus would repaint the table a thousand times a
    // second: the announcements go out with the colour refresh instead.
    int firstChangedRow = 0;
    int lastChangedRow = -1;
    // `now` at the last colour announcement: the colours only move with it,
    // so an idle bus costs no repaints.
    double colouredAt = std::numeric_limits<double>::quiet_NaN();
};
