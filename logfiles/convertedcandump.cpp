#include "convertedcandump.h"

#include "filestamp.h"
#include "numbertext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>

QString convertedCandumpName(const QString& prefix, const QDateTime& when)
{
    return QStringLiteral("%1-%2.candump").arg(prefix, fileStamp(when));
}

namespace {

const char kHexDigits[] = "0123456789abcdef";

// The bytes of convertedCandumpLine, formatted in place: that function's
// snprintf and allocation per line cost more than reading the whole trace.
char* appendConvertedLine(char* out, const CanFrames& frame)
{
    *out++ = '(';
    out = appendSixDecimals(out, frame.timestamp);
    std::memcpy(out, ") can", 5);
    out += 5;
    out = std::to_chars(out, out + 24, std::uint32_t(frame.bus)).ptr; // a recording's bus is unsigned
    *out++ = ' ';
    // Standard classic frames keep the converted shape; the others say their
    // kind as the capture does, so that reading the file back keeps it.
    out = frame.extended ? appendHex(out, unsigned(frame.id), 8, '0') : appendHex(out, unsigned(frame.id), 3, ' ');
    *out++ = '#';
    if (frame.fd) {
        *out++ = '#';
        *out++ = frame.brs ? '1' : '0';
    }
    const int length = std::clamp(frame.length, 0, int(frame.data.size()));
    for (int i = 0; i < length; ++i) {
        *out++ = kHexDigits[frame.data[std::size_t(i)] >> 4];
        *out++ = kHexDigits[frame.data[std::size_t(i)] & 15];
    }
    *out++ = '\n';
    return out;
}

// The longest line: "(" + the longest time + ") can" + bus + id + 64 bytes.
constexpr int kMaxLine = 1 + kMaxSixDecimals + 5 + 24 + 1 + 8 + 3 + 128 + 1;

} // namespace

QByteArray convertedLine(const CanFrames& frame)
{
    char line[kMaxLine];
    return QByteArray(line, int(appendConvertedLine(line, frame) - line));
}

bool writeConvertedCandump(QIODevice& out, const CanFrameList& frames,
                           std::size_t first, std::size_t last)
{
    last = std::min(last, frames.size());
    constexpr int kBlock = 1 << 20;
    // A few frames take a few lines of room, not a block: fresh memory costs
    // more to clear than small conversions cost to write.
    const std::size_t lines = first < last ? last - first : 0;
    const std::size_t room = std::min<std::size_t>(kBlock, lines * std::size_t(kMaxLine));
    std::vector<char> block(room + std::size_t(kMaxLine));
    char* p = block.data();
    CanFrames frame;
    for (std::size_t i = first; i < last; ++i) {
        frames.frameAt(i, frame);
        p = appendConvertedLine(p, frame);
        if (p - block.data() >= kBlock) {
            if (out.write(block.data(), p - block.data()) != p - block.data())
                return false;
            p = block.data();
        }
    }
    if (p != block.data() && out.write(block.data(), p - block.data()) != p - block.data())
        return false;
    if (auto* file = qobject_cast<QFileDevice*>(&out))
        file->flush();
    return true;
}
