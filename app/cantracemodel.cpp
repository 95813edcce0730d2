/*
 * Keeps the latest CAN frames and shows those that pass a filter as table rows. addFrame numbers
 * each frame and stores it; flush, run by a timer, offers new frames to the filter and inserts the
 * accepted ones as one block. Rows hold serial numbers and find their frame by its distance from
 * the oldest one kept. This needs serials without gaps, so frames are added only at the back and
 * removed only at the front.
 */
#include "cantracemodel.h"

#include "candumpviewmodel.h"

#include <algorithm>

CanTraceModel::CanTraceModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Runs from the first frame of a batch to its flush: an idle bus does
    // not wake the trace.
    batchTimer.setSingleShot(true);
    batchTimer.setInterval(kBatchMs);
    connect(&batchTimer, &QTimer::timeout, this, &CanTraceModel::flush);
}

int CanTraceModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown.size());
}

int CanTraceModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const CanTraceModel::Frame* CanTraceModel::shownFrame(int row) const
{
    if (row < 0 || std::size_t(row) >= shown.size() || frames.empty())
        return nullptr;
    // With 500 as the oldest serial, serial 503 is at index 3. The offset is negative while
    // dropOldest has removed frames but not yet their rows; such a row has no data.
    const qint64 offset = shown[std::size_t(row)] - frames.front().serial;
    if (offset < 0 || offset >= qint64(frames.size()))
        return nullptr;
    return &frames[std::size_t(offset)];
}

QVariant CanTraceModel::data(const QModelIndex& index, int role) const
{
    const Frame* frame = shownFrame(index.row());
    if (!frame || role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case TimeColumn:
        return QString::number(frame->time / 1000.0, 'f', 3);
    case BusColumn:
        return QStringLiteral("CAN%1").arg(frame->bus);
    case IdColumn:
        return CandumpViewModel::idText(frame->id, frame->extended);
    case KindColumn: {
        QString kind = frame->extended ? QStringLiteral("ext") : QStringLiteral("std");
        if (frame->fd)
            kind += frame->brs ? QStringLiteral(" FD BRS") : QStringLiteral(" FD");
        return kind;
    }
    case LengthColumn:
        return int(frame->length);
    case BytesColumn: {
        const QByteArray bytes(reinterpret_cast<const char*>(frame->data.data()), frame->length);
        return QString::fromLatin1(bytes.toHex(' '));
    }
    default:
        return {};
    }
}

QVariant CanTraceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    static const char* const titles[ColumnCount] = {"Time", "CAN", "Id", "Type", "DLC", "Bytes"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
}

void CanTraceModel::addFrame(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data)
{
    // No serial is used up here, so a pause leaves no gap in the numbering.
    if (paused)
        return;
    Frame frame;
    frame.serial = nextSerial++;
    frame.time = time;
    frame.bus = bus;
    frame.id = quint32(id);
    frame.extended = extended;
    frame.fd = fd;
    frame.brs = brs;
    // Data beyond the 64 bytes of the array is cut off, and length counts only the bytes kept.
    frame.length = static_cast<unsigned char>(std::min<std::size_t>(data.size(), frame.data.size()));
    std::copy_n(data.data(), frame.length, frame.data.begin());
    frames.push_back(frame);
    // A running timer is left alone; restarting it at each frame would put off the flush for as
    // long as traffic is dense.
    if (!batchTimer.isActive())
        batchTimer.start();
    // Rows leave the view in batches at the flush; until then at most as
    // many again are held, so shown rows never point at dropped frames.
    if (qint64(frames.size()) > 2 * qint64(maxFrames))
        dropOldest();
}

void CanTraceModel::dropOldest()
{
    if (frames.empty())
        return;
    // With 29999 as the newest serial and a capacity of 20000, serials from 10000 on stay.
    const qint64 keepFrom = frames.back().serial - maxFrames + 1;
    while (!frames.empty() && frames.front().serial < keepFrom)
        frames.pop_front();
    // Frames can be dropped before flush has offered them, so the mark moves past them.
    if (shownUpTo < keepFrom)
        shownUpTo = keepFrom;
    int gone = 0;
    // The serials in shown ascend, so the rows to remove are all at the front.
    while (std::size_t(gone) < shown.size() && shown[std::size_t(gone)] < keepFrom)
        ++gone;
    if (gone > 0) {
        beginRemoveRows(QModelIndex(), 0, gone - 1);
        shown.erase(shown.begin(), shown.begin() + gone);
        endRemoveRows();
    }
}

void CanTraceModel::flush()
{
    batchTimer.stop();
    // Trimming first keeps frames that are about to go from being inserted as rows.
    if (qint64(frames.size()) > maxFrames)
        dropOldest();
    if (frames.empty() || frames.back().serial < shownUpTo)
        return;
    std::vector<qint64> added;
    const qint64 first = std::max(shownUpTo, frames.front().serial);
    for (qint64 s = first; s < nextSerial; ++s) {
        const Frame& frame = frames[std::size_t(s - frames.front().serial)];
        if (idFilter.accepts(frame.id, frame.extended))
            added.push_back(s);
    }
    // Moves on even when no frame passed the filter, so the next flush does not test them again.
    shownUpTo = nextSerial;
    if (added.empty())
        return;
    const int row = int(shown.size());
    beginInsertRows(QModelIndex(), row, row + int(added.size()) - 1);
    shown.insert(shown.end(), added.begin(), added.end());
    endInsertRows();
}

void CanTraceModel::setCapacity(int count)
{
    maxFrames = std::max(1, count);
    if (!frames.empty() && qint64(frames.size()) > maxFrames)
        dropOldest();
}

void CanTraceModel::setIdFilter(const CanIdFilter& filter)
{
    beginResetModel();
    idFilter = filter;
    shown.clear();
    // Frames from shownUpTo on wait for the next flush, which uses the new filter; adding them
    // here would show them twice.
    for (const Frame& frame : frames)
        if (frame.serial < shownUpTo && idFilter.accepts(frame.id, frame.extended))
            shown.push_back(frame.serial);
    endResetModel();
}

void CanTraceModel::setPaused(bool pause)
{
    // Frames already taken in are shown now, and flush stops the timer, so no batch is left
    // waiting during the pause.
    if (pause)
        flush();
    paused = pause;
}
