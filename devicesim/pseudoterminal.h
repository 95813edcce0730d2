#pragma once

#include <QString>

// The device end (master) of a pseudo-terminal whose other end (the slave
// path) a client opens as if it were the device's USB serial port. No fd of
// the slave is kept open here, so the master reports a hang-up while no
// client holds the port, just as a device notices its host going away.
class PseudoTerminal
{
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // A new pair in raw mode (no byte translated, no echo); the master is
    // non-blocking. Replaces a pair still open, under a different path.
    bool open();
    void close();
    bool isOpen() const { return m_master >= 0; }

    int masterFd() const { return m_master; }
    QString slavePath() const { return m_slavePath; }

    // False while no client has the slave open.
    bool clientPresent() const;
    // While no client is present: drops what is queued in either direction,
    // so the next client starts on a clean stream.
    void discardQueuedBytes();

private:
    int m_master = -1;
    QString m_slavePath;
};
