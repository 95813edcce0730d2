// One CAN trace reader (chosen by FUZZ_TRACE_FORMAT at build time) fed an
// arbitrary file. Every frame holds 0..64 bytes and the report counts what
// was appended. The frames, converted to a candump file as the ASC and
// blackbox imports do and read back by the candump reader, must give the
// same identifiers, payloads and relative times.
#include "candumptrace.h"
#include "convertedcandump.h"
#include "logformat.h"

#include <QBuffer>
#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Identifiers a CAN bus can carry; wider values are not frames a candump
// file could hold.
bool isCanId(int id)
{
    return id >= 0 && id <= 0x1FFFFFFF;
}

void checkRoundTrip(const CanFrameList& frames)
{
    CanFrameList sent;
    for (const CanFrames& frame : frames) {
        if (isCanId(frame.id))
            sent.push_back(frame);
    }
    QByteArray converted;
    QBuffer out(&converted);
    out.open(QIODevice::WriteOnly);
    check(writeConvertedCandump(out, sent, 0, sent.size()));
    out.close();

    QBuffer in(&converted);
    in.open(QIODevice::ReadOnly);
    const ReadResult back = readCandump(in, ReadOptions());
    check(back.frames.size() == sent.size());
    bool timesComparable = true;
    for (const CanFrames& frame : sent)
        timesComparable = timesComparable && std::isfinite(frame.timestamp) && std::fabs(frame.timestamp) < 1e6;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        check(back.frames[i].id == sent[i].id);
        check(back.frames[i].length == sent[i].length);
        check(std::memcmp(back.frames[i].data.data(), sent[i].data.data(), std::size_t(sent[i].length)) == 0);
        if (timesComparable) {
            const double expected = sent[i].timestamp - sent[0].timestamp;
            check(std::fabs(back.frames[i].timestamp - expected) <= 2e-6);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);

    qint64 traceBytes = 0;
    ReadOptions options;
    options.trace = [&](const QByteArray& line) { traceBytes += line.size(); };
    options.progress = [&](qint64 read, qint64 total) {
        check(read >= 0 && (total == 0 || read <= total));
        return true;
    };
    options.maxFrames = 100000;

    const ReadResult result = readCanTrace(LogFormat::FUZZ_TRACE_FORMAT, in, options);
    check(result.report.frames == qint64(result.frames.size()));
    check(result.frames.size() <= options.maxFrames);
    for (const CanFrames& frame : result.frames)
        check(frame.length >= 0 && frame.length <= 64);
    check(!result.report.summary.isEmpty());

    checkRoundTrip(result.frames);
    return 0;
}
