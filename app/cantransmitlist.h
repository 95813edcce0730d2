#pragma once

#include "cansendcheck.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

// One message of the transmit list, as the user typed it: the texts are
// checked as the one-shot send form checks them, at every send.
struct CanTransmitEntry
{
    bool enabled = false;
    QString netId = QStringLiteral("0");
    QString id = QStringLiteral("0x0");
    bool extended = false;
    bool fd = false;
    QString data;
    int periodMs = 100;
};

// The settings form of the list: one map per entry.
QVariant canTransmitEntriesToVariant(const QVector<CanTransmitEntry>& entries);
QVector<CanTransmitEntry> canTransmitEntriesFromVariant(const QVariant& value);

// Sends each enabled entry every period, on timers that keep the rate over
// time (a late send does not push the later ones back). An entry that
// cannot be sent is not, and its note says why.
class CanTransmitList : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMinPeriodMs = 1;
    static constexpr int kMaxPeriodMs = 60000;
    using Sender = std::function<void(const CanSendRequest& request, bool extended, bool fd)>;

    explicit CanTransmitList(QObject* parent = nullptr);
    ~CanTransmitList() override;

    void setSender(Sender sender);
    void setEntries(const QVector<CanTransmitEntry>& entries);
    QVector<CanTransmitEntry> entries() const;
    int count() const { return int(rows.size()); }
    void setEntry(int row, const CanTransmitEntry& entry);
    void addEntry(const CanTransmitEntry& entry = CanTransmitEntry());
    void removeEntry(int row);
    QString note(int row) const;

signals:
    void entriesChanged();
    void noteChanged(int row);

private:
    struct Row;
    void schedule(Row& row);
    void send(Row& row);
    int indexOf(const Row* row) const;
    void setNote(Row& row, const QString& note);

    std::vector<std::unique_ptr<Row>> rows;
    Sender sender;
};
