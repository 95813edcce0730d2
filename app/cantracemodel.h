#pragma once

#include "canidfilter.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <array>
#include <deque>
#include <string>

// The live CAN trace: every frame as it arrived (time, bus, id, kind,
// length, bytes), the latest `capacity` of them; the capture file holds
// the rest. Frames are taken in at once and shown in batches, so a
// saturated bus costs one row insertion per batch, not per frame.
class CanTraceModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TimeColumn, BusColumn, IdColumn, KindColumn, LengthColumn, BytesColumn, ColumnCount };
    static constexpr int kDefaultCapacity = 20000;
    static constexpr int kBatchMs = 100;

    explicit CanTraceModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void addFrame(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data);
    // Frames kept, shown or not; older ones are dropped first.
    void setCapacity(int frames);
    int capacity() const { return maxFrames; }
    // The shown rows anew through the filter, from the frames kept.
    void setIdFilter(const CanIdFilter& filter);
    // A paused trace takes no frames.
    void setPaused(bool paused);

public slots:
    // Shows the frames taken in since the last call.
    void flush();

private:
    struct Frame
    {
        qint64 serial = 0;
        int time = 0;
        int bus = 0;
        quint32 id = 0;
        bool extended = false;
        bool fd = false;
        bool brs = false;
        unsigned char length = 0;
        std::array<unsigned char, 64> data{};
    };
    const Frame* shownFrame(int row) const;
    void dropOldest();

    std::deque<Frame> frames;   // serials firstSerial .. nextSerial - 1
    std::deque<qint64> shown;   // serials of the frames the view shows
    qint64 nextSerial = 0;
    qint64 shownUpTo = 0;       // frames before this serial were offered to the view
    int maxFrames = kDefaultCapacity;
    CanIdFilter idFilter;
    bool paused = false;
    QTimer batchTimer;
};
