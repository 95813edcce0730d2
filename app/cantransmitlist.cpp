/*
 * Keeps a list of CAN messages and sends each enabled one at its own period. Setting or changing
 * an entry ends in schedule, which stops the row's timer, checks the entry and restarts the timer
 * only if it can be sent. The checked request stays in the row, and each timeout hands it to the
 * sender without reading the texts again. Two free functions turn entries into settings values and
 * back.
 */
#include "cantransmitlist.h"

#include <QTimer>
#include <QVariantMap>

// Held through a pointer, so a row's address stays the same while the vector grows; the timer's
// connection captures that address.
struct CanTransmitList::Row
{
    CanTransmitEntry entry;
    QTimer timer;
    QString note;
    CanSendRequest request; // checked when the entry was set
};

QVariant canTransmitEntriesToVariant(const QVector<CanTransmitEntry>& entries)
{
    QVariantList list;
    for (const CanTransmitEntry& e : entries) {
        QVariantMap map;
        map.insert(QStringLiteral("enabled"), e.enabled);
        map.insert(QStringLiteral("netId"), e.netId);
        map.insert(QStringLiteral("id"), e.id);
        map.insert(QStringLiteral("extended"), e.extended);
        map.insert(QStringLiteral("fd"), e.fd);
        map.insert(QStringLiteral("data"), e.data);
        map.insert(QStringLiteral("periodMs"), e.periodMs);
        list << map;
    }
    return list;
}

QVector<CanTransmitEntry> canTransmitEntriesFromVariant(const QVariant& value)
{
    QVector<CanTransmitEntry> entries;
    for (const QVariant& item : value.toList()) {
        const QVariantMap map = item.toMap();
        CanTransmitEntry e;
        e.enabled = map.value(QStringLiteral("enabled")).toBool();
        // Missing keys for bus, id and period fall back to the defaults of a new entry. Values are
        // not range checked here; schedule does that.
        e.netId = map.value(QStringLiteral("netId"), e.netId).toString();
        e.id = map.value(QStringLiteral("id"), e.id).toString();
        e.extended = map.value(QStringLiteral("extended")).toBool();
        e.fd = map.value(QStringLiteral("fd")).toBool();
        e.data = map.value(QStringLiteral("data")).toString();
        e.periodMs = map.value(QStringLiteral("periodMs"), e.periodMs).toInt();
        entries << e;
    }
    return entries;
}

CanTransmitList::CanTransmitList(QObject* parent) : QObject(parent) {}

// Defined here because destroying the rows needs the full Row type.
CanTransmitList::~CanTransmitList() = default;

void CanTransmitList::setSender(Sender send)
{
    sender = std::move(send);
}

void CanTransmitList::setEntries(const QVector<CanTransmitEntry>& entries)
{
    // This destroys the old timers too, so no earlier entry is sent again.
    rows.clear();
    for (const CanTransmitEntry& entry : entries) {
        // The row must be in the vector before schedule runs, since setNote looks up its index for
        // the signal.
        rows.push_back(std::make_unique<Row>());
        Row& row = *rows.back();
        row.entry = entry;
        row.timer.setTimerType(Qt::PreciseTimer);
        connect(&row.timer, &QTimer::timeout, this, [this, r = &row] { send(*r); });
        schedule(row);
    }
    emit entriesChanged();
}

QVector<CanTransmitEntry> CanTransmitList::entries() const
{
    QVector<CanTransmitEntry> entries;
    for (const auto& row : rows)
        entries << row->entry;
    return entries;
}

void CanTransmitList::setEntry(int index, const CanTransmitEntry& entry)
{
    if (index < 0 || index >= count())
        return;
    Row& row = *rows[std::size_t(index)];
    row.entry = entry;
    // Any edit restarts the period, even when only the data changed.
    schedule(row);
    emit entriesChanged();
}

// Goes through setEntries, which rebuilds the rows, so the periods of all enabled entries start
// anew.
void CanTransmitList::addEntry(const CanTransmitEntry& entry)
{
    QVector<CanTransmitEntry> all = entries();
    all << entry;
    setEntries(all);
}

void CanTransmitList::removeEntry(int index)
{
    if (index < 0 || index >= count())
        return;
    QVector<CanTransmitEntry> all = entries();
    all.remove(index);
    setEntries(all);
}

QString CanTransmitList::note(int index) const
{
    return index >= 0 && index < count() ? rows[std::size_t(index)]->note : QString();
}

int CanTransmitList::indexOf(const Row* row) const
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == row)
            return int(i);
    return -1;
}

void CanTransmitList::setNote(Row& row, const QString& note)
{
    if (row.note == note)
        return;
    row.note = note;
    emit noteChanged(indexOf(&row));
}

void CanTransmitList::schedule(Row& row)
{
    // Stopped first, so each early return below leaves the row silent.
    row.timer.stop();
    const CanTransmitEntry& e = row.entry;
    if (!e.enabled) {
        setNote(row, QString());
        return;
    }
    if (e.periodMs < kMinPeriodMs || e.periodMs > kMaxPeriodMs) {
        setNote(row, QStringLiteral("Not sent: period %1 ms is outside %2..%3 ms")
                         .arg(e.periodMs)
                         .arg(kMinPeriodMs)
                         .arg(kMaxPeriodMs));
        return;
    }
    row.request = canSendRequest(e.netId, e.id, e.data, e.extended, e.fd);
    if (!row.request.ok) {
        setNote(row, row.request.note);
        return;
    }
    setNote(row, QStringLiteral("Sending every %1 ms").arg(e.periodMs));
    // The first send comes one period from now, not at once.
    row.timer.start(e.periodMs);
}

void CanTransmitList::send(Row& row)
{
    // Calling an empty std::function would throw, so ticks before setSender do nothing.
    if (row.request.ok && sender)
        sender(row.request, row.entry.extended, row.entry.fd);
}
