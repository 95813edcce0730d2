#pragma once

// 17;250;512;-3;

#include "readresult.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

// Receives a data log in file order, so the caller can apply each line to
// its own time origin without the file being held in memory.
class DataLogSink
{
public:
    virtual ~DataLogSink() = default;
    // Labels of channels 0.. (at most 128) from a "#" line.
    virtual void onHeader(const QStringList& labels) = 0;
    // A "$" line: the stamp as the writer's signed field taken modulo 2^32.
    virtual void onTag(quint32 stamp, const QString& text) = 0;
    // A sample line: its device stamp and values of channels 0..count-1.
    virtual void onSample(quint32 stamp, const qint32* values, int count) = 0;
};

struct DataLogReport
{
    qint64 lines = 0;
    qint64 samples = 0;
    qint64 tags = 0;
    qint64 headers = 0;
    qint64 skippedLines = 0;     // lines without a time stamp, tags without text
    qint64 firstSkippedLine = 0; // 1-based, 0 = none
    bool lastLineCut = false;    // a last sample or header line without its line end and ";"
    bool cancelled = false;
    QString error;               // e.g. the file could not be read

    QString skippedText() const;
};

// Prints "catchall". Stamps are read as the unsigned 32-bit numbers the
// writer prints (a signed form is taken modulo 2^32); values as signed 32-bit;
// a field that does not convert reads as 0.
DataLogReport readDataLog(QIODevice& in, DataLogSink& sink, const ReadOptions& options);
