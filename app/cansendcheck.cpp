#include "cansendcheck.h"

QString canSendRefusal(unsigned id, bool extended, std::size_t payloadSize, bool fd)
{
    if (id > canIdMax(extended)) {
        return QStringLiteral("Not sent: id 0x%1 is beyond 0x%2, the largest %3 id")
            .arg(id, 0, 16)
            .arg(canIdMax(extended), 0, 16)
            .arg(extended ? QStringLiteral("extended") : QStringLiteral("standard"));
    }
    if (payloadSize > canPayloadMax(fd)) {
        return QStringLiteral("Not sent: %1 data bytes, %2 frame carries at most %3")
            .arg(payloadSize)
            .arg(fd ? QStringLiteral("an FD") : QStringLiteral("a 2.0B"))
            .arg(canPayloadMax(fd));
    }
    return QString();
}
