#pragma once

#include "serialportinfo.h"

#include <QByteArray>
#include <QString>

// A real pseudo-terminal in raw mode. The test keeps the master side; the
// code under test opens the slave path like any serial port.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // A device port description pointing at the slave.
    SerialPortInfo portInfo(const QString& serialNumber = QStringLiteral("SN0001"),
                            quint16 productId = DeviceIdentity::kDeviceProductId) const;

    bool writeToSlave(const QByteArray& bytes);
    // Reads from the master while running the event loop, until `count` bytes
    // came or `timeoutMs` passed.
    QByteArray readFromSlave(int count, int timeoutMs = 2000);
    // Everything that arrives within `waitMs`.
    QByteArray drain(int waitMs);

    // The device vanishes: the slave side sees a hang-up.
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

// Redirects file descriptor 1 into a temporary file while alive.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // What was written so far; ends the capture.
    QByteArray finish();

private:
    int m_savedStdout = -1;
    int m_file = -1;
    QByteArray m_text;
};

// Length prefix and payload, as on the wire.
QByteArray frame(const QByteArray& payload);
