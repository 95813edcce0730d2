/*
 * Writes frames as ASC text into the buffer shared with FrameWriter. The constructor puts the
 * header there, so it precedes whatever append() adds. append() builds a line on the stack, first
 * the fields up to the length, then the bytes, then the CAN FD trailer, and copies it over in one
 * go.
 */
#include "ascwriter.h"

#include <QDateTime>
#include <QLocale>

#include <cstdio>

namespace {

const char kHex[] = "0123456789ABCDEF";

class AscWriter : public FrameWriter
{
public:
    explicit AscWriter(QIODevice& out) : FrameWriter(out)
    {
        // The C locale keeps day and month names English whatever the user's language.
        const QString date = QLocale::c().toString(QDateTime::currentDateTime(),
                                                   QStringLiteral("ddd MMM dd HH:mm:ss yyyy"));
        buffer += "date " + date.toLatin1() + "\nbase hex  timestamps absolute\nno internal events logged\n";
    }

protected:
    void append(const CanFrames& frame, double seconds) override
    {
        // A flag marks the zero point as set, since the first time may itself be 0.
        if (!started) {
            first = seconds;
            started = true;
        }
        char id[16];
        std::snprintf(id, sizeof id, frame.extended ? "%Xx" : "%X", unsigned(frame.id));
        const int channel = frame.bus > 0 ? frame.bus : 1;
        char line[400];
        int n;
        const bool fd = writtenAsFd(frame);
        if (fd)
            n = std::snprintf(line, sizeof line, "%11.6f CANFD %3d Rx %11s %32s %d 0 %x %2d", seconds - first,
                              channel, id, "", frame.brs ? 1 : 0, canFdCodeForLength(frame.length), frame.length);
        else
            n = std::snprintf(line, sizeof line, "%11.6f %d  %-15s Rx   d %d", seconds - first, channel, id,
                              frame.length);
        if (n < 0 || n > 200)
            return;
        for (int i = 0; i < frame.length; ++i) {
            line[n++] = ' ';
            // High nibble first: 0xAB looks up index 10, then 11, giving "AB".
            line[n++] = kHex[frame.data[std::size_t(i)] >> 4];
            line[n++] = kHex[frame.data[std::size_t(i)] & 15];
        }
        if (fd) {
            // With BRS the word prints as 3000, without it as 1000.
            const int flags = 0x1000 | (frame.brs ? 0x2000 : 0); // EDL, BRS
            n += std::snprintf(line + n, sizeof line - std::size_t(n), "   130000  130 %8X 0 0 0 0 0", flags);
        }
        line[n++] = '\n';
        buffer.append(line, n);
    }

private:
    double first = 0;
    bool started = false;
};

} // namespace

std::unique_ptr<FrameWriter> makeAscWriter(QIODevice& out)
{
    return std::make_unique<AscWriter>(out);
}
