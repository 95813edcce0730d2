/*
 * Formats frames as version 2.1 trace lines into the buffer inherited from FrameWriter. The
 * constructor puts the header there, so it precedes every line that append adds, and append keeps
 * the running message number and the time of the first frame, from which the offsets count.
 */
#include "pcanwriter.h"

#include <cstdio>

namespace {

const char kHex[] = "0123456789ABCDEF";

class PcanWriter : public FrameWriter
{
public:
    explicit PcanWriter(QIODevice& out) : FrameWriter(out)
    {
        buffer += ";$FILEVERSION=2.1\n"
                  ";$COLUMNS=N,O,T,B,I,d,R,L,D\n"
                  ";\n"
                  ";   Message   Time    Type ID     Rx/Tx\n"
                  ";   Number    Offset  |  Bus  [hex]  |  Reserved\n"
                  ";   |         [ms]    |  |    |      |  |  Data Length Code\n"
                  ";   |         |       |  |    |      |  |  |    Data [hex] ...\n"
                  ";   |         |       |  |    |      |  |  |    |\n"
                  ";---+-- ------+------ +- +- --+----- +- +- +--- +- -- -- -- -- -- -- --\n";
    }

protected:
    void append(const CanFrames& frame, double seconds) override
    {
        // Taken on the first call, so that frame gets offset 0.000 whatever its absolute time.
        if (number == 0)
            first = seconds;
        ++number;
        const bool fd = writtenAsFd(frame);
        const char* type = fd ? (frame.brs ? "FB" : "FD") : "DT";
        char line[400];
        int n = std::snprintf(line, sizeof line, frame.extended ? "%7lld %13.3f %s %2d %08X Rx -  %-4d"
                                                                : "%7lld %13.3f %s %2d %8.4X Rx -  %-4d",
                              number, (seconds - first) * 1000.0, type, frame.bus > 0 ? frame.bus : 1,
                              unsigned(frame.id), fd ? canFdCodeForLength(frame.length) : frame.length);
        // From at most 200 characters on, 64 bytes at three characters each and the line end add
        // 193, which makes 393 and fits the 400 of line.
        if (n < 0 || n > 200)
            return;
        // The length code is the only length a line has: bytes up to it are zeros.
        const int bytes = fd ? canFdPayloadBytes(canFdCodeForLength(frame.length)) : frame.length;
        // Ten bytes take code 9, which stands for 12, so two zero bytes follow.
        for (int i = 0; i < bytes; ++i) {
            const std::uint8_t byte = i < frame.length ? frame.data[std::size_t(i)] : 0;
            line[n++] = ' ';
            line[n++] = kHex[byte >> 4];
            line[n++] = kHex[byte & 15];
        }
        line[n++] = '\n';
        buffer.append(line, n);
    }

private:
    long long number = 0;
    double first = 0;
};

} // namespace

std::unique_ptr<FrameWriter> makePcanWriter(QIODevice& out)
{
    return std::make_unique<PcanWriter>(out);
}
