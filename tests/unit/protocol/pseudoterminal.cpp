/*
 * Gives the protocol tests a pseudo-terminal pair for serial traffic and a way to collect standard
 * output. The object keeps its own slave descriptor open until destruction, so code under test can
 * open and close the slave path without the master seeing a hang-up. StdoutCapture swaps
 * descriptor 1 in its constructor and swaps it back in finish(), which the destructor also runs.
 */
#include "pseudoterminal.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    termios raw {};
    cfmakeraw(&raw);
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

SerialPortInfo PseudoTerminal::portInfo(const QString& serialNumber, quint16 productId) const
{
    SerialPortInfo info;
    info.setSystemLocation(m_slavePath)
        .setPortName(m_slavePath.mid(5))
        .setDescription(QStringLiteral("pseudo-terminal"))
        .setSerialNumber(serialNumber)
        .setVendorIdentifier(DeviceIdentity::kVendorId)
        .setProductIdentifier(productId);
    return info;
}

bool PseudoTerminal::writeToSlave(const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        // The master is non-blocking, so a full terminal buffer also ends here, possibly after
        // part of the bytes went out.
        if (n < 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray PseudoTerminal::readFromSlave(int count, int timeoutMs)
{
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    // One read takes up to 4096 bytes, so the result can be longer than count. After closeMaster()
    // poll ignores the negative descriptor and the loop runs until the timeout.
    while (received.size() < count && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd fd { m_master, POLLIN, 0 };
        if (::poll(&fd, 1, 5) > 0 && (fd.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, int(n));
        }
    }
    return received;
}

QByteArray PseudoTerminal::drain(int waitMs)
{
    return readFromSlave(1 << 30, waitMs);
}

void PseudoTerminal::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

StdoutCapture::StdoutCapture()
{
    // Text buffered before the capture must reach the old target, not the file.
    std::cout.flush();
    std::fflush(stdout);
    char path[] = "/tmp/protocol-stdout-XXXXXX";
    m_file = ::mkstemp(path);
    if (m_file < 0)
        return;
    ::unlink(path);
    m_savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(m_file, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    finish();
}

QByteArray StdoutCapture::finish()
{
    if (m_savedStdout < 0)
        return m_text;
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(m_savedStdout, STDOUT_FILENO);
    ::close(m_savedStdout);
    // Marks the capture as ended, so later calls return the stored text.
    m_savedStdout = -1;
    const off_t size = ::lseek(m_file, 0, SEEK_END);
    m_text.resize(int(size));
    ::pread(m_file, m_text.data(), size_t(size), 0);
    ::close(m_file);
    m_file = -1;
    return m_text;
}

QByteArray frame(const QByteArray& payload)
{
    const auto size = quint32(payload.size());
    QByteArray bytes;
    // Low byte first: a payload of 300 bytes gets the prefix 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((size >> shift) & 0xFF));
    return bytes + payload;
}
