/*
 * Wraps a file descriptor as an unbuffered QIODevice whose reads try the descriptor first and poll
 * only when it has nothing to give.
 */
#include "pipedevice.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

PipeDevice::PipeDevice(int fd, std::function<bool()> waiting, QObject* parent)
    : QIODevice(parent), fd(fd), waiting(std::move(waiting))
{
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

PipeDevice::~PipeDevice()
{
    close();
}

void PipeDevice::close()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    QIODevice::close();
}

qint64 PipeDevice::readData(char* data, qint64 maxSize)
{
    while (fd >= 0) {
        const ssize_t n = ::read(fd, data, std::size_t(maxSize));
        if (n >= 0)
            return n; // 0: the writer closed its end
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        pollfd ready{fd, POLLIN, 0};
        // Only a timeout asks waiting; readiness or a poll error goes back to read, which then
        // tells data, end and failure apart.
        if (::poll(&ready, 1, 50) == 0 && waiting && !waiting())
            return 0; // given up: read as the end
    }
    return -1;
}
