/*
 * Turns each frame into one text line, built in a stack array and then appended to the buffer
 * shared with the base class; callers get the writer only as a FrameWriter.
 */
#include "candumpwriter.h"

#include <cstdio>

namespace {

const char kHex[] = "0123456789abcdef";

class CandumpWriter : public FrameWriter
{
public:
    using FrameWriter::FrameWriter;

protected:
    void append(const CanFrames& frame, double seconds) override
    {
        char line[200];
        int n = std::snprintf(line, sizeof line, frame.extended ? "(%.6f) can%d %08x#" : "(%.6f) can%d %03x#",
                              seconds, frame.bus, unsigned(frame.id));
        if (n < 0 || n > 80)
            return;
        // The format has already put one "#", so this second one and the flags digit come before
        // the data: "123##1".
        if (writtenAsFd(frame)) {
            line[n++] = '#';
            line[n++] = frame.brs ? '1' : '0';
        }
        for (int i = 0; i < frame.length; ++i) {
            line[n++] = kHex[frame.data[std::size_t(i)] >> 4];
            line[n++] = kHex[frame.data[std::size_t(i)] & 15];
        }
        line[n++] = '\n';
        buffer.append(line, n);
    }
};

} // namespace

std::unique_ptr<FrameWriter> makeCandumpWriter(QIODevice& out)
{
    return std::make_unique<CandumpWriter>(out);
}
