#pragma once

#include "dbcfile.h"

#include <QBuffer>
#include <QFile>

inline DbcFile readDbcBytes(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readDbc(buffer);
}

// A DBC as CANdb++ writes it: CR LF, Latin-1, an NS_ block, comments over
// several lines, attributes, value tables, float and multiplexed signals.
inline QByteArray transmissionDbcBytes()
{
    QFile file(QStringLiteral(DATALOGGER_TEST_DATA_DIR "/dbc/transmission.dbc"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
