// The BLF reader fed an arbitrary file: no crash, every frame a CAN frame
// of 0..64 bytes, and what it read survives the BLF writer and a second read
// unchanged (frames past 8 bytes become CAN FD, bus 0 becomes channel 1).
#include "binarytracefuzz.h"
#include "blftrace.h"
#include "framewriter.h"

#include <cstring>

namespace {

void checkRoundTrip(const CanFrameList& frames)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    const std::unique_ptr<FrameWriter> writer = frameWriterFormatNamed(QStringLiteral("blf"))->make(out);
    for (const CanFrames& frame : frames)
        check(writer->write(frame));
    check(writer->finish());
    out.close();

    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    const ReadResult back = readBlfTrace(in, ReadOptions());
    check(back.report.error.isEmpty());
    check(back.frames.size() == frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const CanFrames& sent = frames[i];
        const CanFrames& got = back.frames[i];
        check(got.id == sent.id && got.extended == sent.extended && got.length == sent.length);
        check(got.fd == writtenAsFd(sent) && got.brs == (sent.brs && got.fd));
        check(got.bus == (sent.bus > 0 ? sent.bus : 1));
        check(std::memcmp(got.data.data(), sent.data.data(), std::size_t(sent.length)) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ReadResult result = readArbitraryTrace(readBlfTrace, data, size);
    for (const CanFrames& frame : result.frames)
        check(frame.bus >= 0 && frame.bus <= 0xFFFF);
    checkRoundTrip(result.frames);
    return 0;
}
