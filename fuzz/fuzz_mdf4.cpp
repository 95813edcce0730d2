// The MDF 4 reader fed an arbitrary file: no crash, no unbounded memory,
// every frame a CAN frame of 0..64 bytes, the report counting what it read.
#include "mdf4trace.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    ReadOptions options;
    options.progress = [](qint64 read, qint64 total) {
        check(read >= 0 && (total == 0 || read <= total));
        return true;
    };
    options.maxFrames = 100000;
    const ReadResult result = readMdf4Trace(in, options);
    check(result.report.frames == qint64(result.frames.size()));
    check(result.frames.size() <= options.maxFrames);
    for (const CanFrames& frame : result.frames) {
        check(frame.length >= 0 && frame.length <= 64);
        check(frame.id >= 0 && frame.id <= 0x1FFFFFFF);
    }
    check(!result.report.summary.isEmpty());
    return 0;
}
