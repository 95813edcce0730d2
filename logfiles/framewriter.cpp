/*
 * Collects formatted frames in a buffer and hands them to the device in blocks, while a subclass
 * supplies the bytes. Each write appends one frame and flushes once the buffer reaches the block
 * size; finish adds the ending, flushes and then lets the subclass rewrite its header. A failed
 * device write sets a lasting flag that makes later calls return false. The functions below find a
 * writer by name or ending and convert CAN FD length codes.
 */
#include "framewriter.h"

#include "ascwriter.h"
#include "blfwriter.h"
#include "candumpwriter.h"
#include "pcanwriter.h"

#include <algorithm>

namespace {

constexpr int kBlockBytes = 1 << 20;

} // namespace

bool FrameWriter::write(const CanFrames& frame)
{
    if (writeFailed)
        return false;
    append(frame, frame.timestamp * secondsPerUnit);
    // Counts frames taken into the buffer, so a frame whose flush then fails is included.
    ++written;
    if (buffer.size() >= kBlockBytes)
        return flush();
    return true;
}

bool FrameWriter::finish()
{
    // A repeated call only reports the earlier outcome; the ending is not appended twice.
    if (finished)
        return !writeFailed;
    finished = true;
    if (writeFailed)
        return false;
    appendEnd();
    return flush() && rewriteHeader();
}

bool FrameWriter::flush()
{
    if (!buffer.isEmpty() && out.write(buffer) != buffer.size())
        writeFailed = true;
    buffer.clear();
    return !writeFailed;
}

const std::vector<FrameWriterFormat>& frameWriterFormats()
{
    static const std::vector<FrameWriterFormat> formats = {
        {QStringLiteral("candump"), QStringLiteral(".candump"), QStringLiteral("candump log (can-utils)"),
         &makeCandumpWriter},
        {QStringLiteral("asc"), QStringLiteral(".asc"), QStringLiteral("Vector ASC"), &makeAscWriter},
        {QStringLiteral("trc"), QStringLiteral(".trc"), QStringLiteral("PCAN-View trace 2.1"), &makePcanWriter},
        {QStringLiteral("blf"), QStringLiteral(".blf"), QStringLiteral("Vector BLF"), &makeBlfWriter},
    };
    return formats;
}

const FrameWriterFormat* frameWriterFormatNamed(const QString& name)
{
    for (const FrameWriterFormat& format : frameWriterFormats()) {
        if (format.name == name)
            return &format;
    }
    return nullptr;
}

const FrameWriterFormat* frameWriterFormatForPath(const QString& path)
{
    for (const FrameWriterFormat& format : frameWriterFormats()) {
        if (path.endsWith(format.ending))
            return &format;
    }
    return nullptr;
}

namespace {

const int kFdLengths[] = {12, 16, 20, 24, 32, 48, 64};

} // namespace

int canFdPayloadBytes(int code)
{
    // Codes up to 8 are the length itself. Code 13 reads index 4, which is 32 bytes; codes above
    // 15 count as 15.
    return code <= 8 ? std::max(code, 0) : kFdLengths[std::min(code, 15) - 9];
}

int canFdCodeForLength(int length)
{
    const int* kLengths = kFdLengths;
    if (length <= 8)
        return std::max(length, 0);
    // The first size that fits wins: 13 bytes stop at index 1 (16 bytes) and give code 10.
    for (int i = 0; i < 7; ++i) {
        if (length <= kLengths[i])
            return 9 + i;
    }
    return 15;
}
