#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <deque>

// What a simulated device received and sent, kept for tests. Filled on the
// device's thread, read from any other.
class TrafficRecord
{
public:
    explicit TrafficRecord(int sentResponsesKept) : m_sentResponsesKept(sentResponsesKept) {}

    void addReceived(const QByteArray& payload, int requestCase);
    // Cheap to ask before serialising a copy for addSent.
    bool keepsSentResponses() const { return m_sentResponsesKept > 0; }
    void addSent(const QByteArray& payload);

    QList<QByteArray> receivedCommands() const;
    QList<int> receivedCases() const;
    QList<QByteArray> sentResponses() const;
    void clearReceived();
    void clearSent();

private:
    // Commands come from a client at human or test pace; the bound only
    // guards against a client that floods the port.
    static constexpr std::size_t kReceivedKept = 100000;

    mutable QMutex m_mutex;
    int m_sentResponsesKept;
    std::deque<QByteArray> m_receivedPayloads;
    std::deque<int> m_receivedCases;
    std::deque<QByteArray> m_sent;
};
