/*
 * Drives a device's serial port with blocking calls, so a test needs no running event loop.
 * Commands are serialized, given a length prefix and written; incoming bytes go through the
 * receiver, whose payloads are kept raw and, where they parse, also as responses. Open the port
 * first, then send, then read until a condition on the collected responses holds.
 */
#pragma once

#include "device.pb.h"
#include "framereceiver.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QThread>
#include <QtTest>

#include <functional>
#include <vector>

// The host end of the link as the window uses it: a QSerialPort on the
// device's port, framed commands out, framed responses in.
class LinkClient
{
public:
    // The callback captures this, so the object must stay at one address.
    explicit LinkClient(const QString& path)
        : m_receiver([this](std::string&& payload) { m_payloads.push_back(std::move(payload)); })
    {
        m_port.setPortName(path);
    }

    // QSerialPort frees a port's number before its lock file, so a test
    // running in parallel may briefly find a fresh port still locked.
    bool open()
    {
        // 20 tries with a pause of 25 ms after each give up after about half a second.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (m_port.open(QIODevice::ReadWrite))
                return true;
            QThread::msleep(25);
        }
        return false;
    }
    void close() { m_port.close(); }
    QSerialPort& port() { return m_port; }

    void send(const device::Command& command)
    {
        const std::string payload = command.SerializeAsString();
        sendRaw(frame(payload));
    }

    void sendRaw(const QByteArray& bytes)
    {
        m_port.write(bytes);
        m_port.waitForBytesWritten(1000);
    }

    static QByteArray frame(const std::string& payload)
    {
        QByteArray bytes;
        // The prefix is four bytes, lowest first: a payload of 300 bytes starts with 2C 01 00 00.
        const quint32 size = quint32(payload.size());
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(char((size >> shift) & 0xFF));
        bytes.append(payload.data(), int(payload.size()));
        return bytes;
    }

    // Reads until `done` holds for the responses so far, or the time is up.
    bool readUntil(const std::function<bool(const std::vector<device::Response>&)>& done, int timeoutMs = 3000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done(m_responses)) {
            if (deadline.hasExpired())
                return false;
            // Bytes already buffered are taken at once, without waiting for new ones. A wait that
            // brings nothing goes back to the deadline check.
            if (m_port.bytesAvailable() == 0 && !m_port.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                continue;
            const QByteArray chunk = m_port.readAll();
            m_chunkSizes.push_back(chunk.size());
            m_receiver.feed(chunk.constData(), std::size_t(chunk.size()));
            for (std::string& payload : m_payloads) {
                device::Response response;
                // Kept before parsing, so a payload that does not parse leaves rawResponses()
                // longer than responses().
                m_rawResponses.push_back(payload);
                if (response.ParseFromString(payload))
                    m_responses.push_back(std::move(response));
            }
            m_payloads.clear();
        }
        return true;
    }

    // Counts from the last clearing of responses(), so earlier answers of the same case count too.
    bool readCase(device::Response::RespCase respCase, int count = 1, int timeoutMs = 3000)
    {
        return readUntil([respCase, count](const std::vector<device::Response>& responses) {
            return std::count_if(responses.begin(), responses.end(), [respCase](const device::Response& r) {
                       return r.resp_case() == respCase;
                   }) >= count;
        }, timeoutMs);
    }

    // Writable so that a test can clear it; the raw payloads and chunk sizes are not cleared with
    // it.
    std::vector<device::Response>& responses() { return m_responses; }
    const std::vector<std::string>& rawResponses() const { return m_rawResponses; }
    const std::vector<int>& chunkSizes() const { return m_chunkSizes; }
    const FrameReceiver& receiver() const { return m_receiver; }

private:
    QSerialPort m_port;
    FrameReceiver m_receiver;
    std::vector<std::string> m_payloads;
    std::vector<std::string> m_rawResponses;
    std::vector<device::Response> m_responses;
    std::vector<int> m_chunkSizes;
};

template <typename Setter>
device::Command makeCommand(Setter set)
{
    device::Command command;
    command.set_version(1);
    set(command);
    return command;
}
