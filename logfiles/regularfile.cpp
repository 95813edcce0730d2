#include "regularfile.h"

#include "pipedevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

QString notReadableFileReason(const QString& path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString(); // opening it tells why it cannot be read
    if (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))
        return QString();
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return QStringLiteral("a device");
    return QStringLiteral("a special file");
}

std::unique_ptr<QIODevice> openForReading(const QString& path, const std::function<bool()>& waiting)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
        auto file = std::make_unique<QFile>(path);
        file->open(QIODevice::ReadOnly);
        return file;
    }
    // A blocking open of a FIFO waits in the kernel until a writer comes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::make_unique<QFile>();
    // Linux reports neither data nor a hang-up before a writer has come.
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) != 0)
            break;
        if (waiting && !waiting()) {
            ::close(fd);
            return std::make_unique<QFile>();
        }
    }
    return std::make_unique<PipeDevice>(fd, waiting);
}
