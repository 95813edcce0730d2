#pragma once

// What every binary trace reader must give for an arbitrary file: no crash,
// no unbounded memory, every frame a CAN frame of 0..64 bytes, the report
// counting what it read.

#include "readresult.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename Reader>
ReadResult readArbitraryTrace(Reader read, const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    ReadOptions options;
    options.progress = [](qint64 done, qint64 total) {
        check(done >= 0 && (total == 0 || done <= total));
        return true;
    };
    options.maxFrames = 100000;
    ReadResult result = read(in, options);
    check(result.report.frames == qint64(result.frames.size()));
    check(result.frames.size() <= options.maxFrames);
    for (const CanFrames& frame : result.frames) {
        check(frame.length >= 0 && frame.length <= 64);
        check(frame.id >= 0 && frame.id <= 0x1FFFFFFF);
    }
    check(!result.report.summary.isEmpty());
    return result;
}
