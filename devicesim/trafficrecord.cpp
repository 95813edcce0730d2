/*
 * Keeps bounded histories of received commands and sent responses. The device's thread appends
 * while other threads take copies, with one mutex guarding the queues; when a queue exceeds its
 * limit, the oldest entry goes.
 */
#include "trafficrecord.h"

#include <QMutexLocker>

void TrafficRecord::addReceived(const QByteArray& payload, int requestCase)
{
    QMutexLocker lock(&m_mutex);
    m_receivedPayloads.push_back(payload);
    m_receivedCases.push_back(requestCase);
    // Both queues must grow and shrink together, so that entry i of one belongs to entry i of the
    // other.
    if (m_receivedPayloads.size() > kReceivedKept) {
        m_receivedPayloads.pop_front();
        m_receivedCases.pop_front();
    }
}

void TrafficRecord::addSent(const QByteArray& payload)
{
    // The limit is set at construction and not changed afterwards, so it can be read before
    // locking.
    if (m_sentResponsesKept <= 0)
        return;
    QMutexLocker lock(&m_mutex);
    m_sent.push_back(payload);
    if (m_sent.size() > std::size_t(m_sentResponsesKept))
        m_sent.pop_front();
}

QList<QByteArray> TrafficRecord::receivedCommands() const
{
    QMutexLocker lock(&m_mutex);
    return QList<QByteArray>(m_receivedPayloads.begin(), m_receivedPayloads.end());
}

QList<int> TrafficRecord::receivedCases() const
{
    QMutexLocker lock(&m_mutex);
    return QList<int>(m_receivedCases.begin(), m_receivedCases.end());
}

QList<QByteArray> TrafficRecord::sentResponses() const
{
    QMutexLocker lock(&m_mutex);
    return QList<QByteArray>(m_sent.begin(), m_sent.end());
}

void TrafficRecord::clearReceived()
{
    QMutexLocker lock(&m_mutex);
    m_receivedPayloads.clear();
    m_receivedCases.clear();
}

void TrafficRecord::clearSent()
{
    QMutexLocker lock(&m_mutex);
    m_sent.clear();
}
