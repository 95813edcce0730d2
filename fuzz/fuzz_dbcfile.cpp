// The DBC reader fed an arbitrary file, and its signals converted to table
// rows. Whatever the input, a file that is no DBC loads nothing, bad lines
// are reported with a line number inside the file, and every row the
// conversion makes is one the table can compute exactly.
#include "dbcfile.h"
#include "dbcsignals.h"
#include "signaldecoder.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    const DbcFile file = readDbc(in);
    if (!file.error.isEmpty()) {
        check(file.messages.isEmpty() && file.problems.isEmpty());
        return 0;
    }
    // Lines end at LF, CR or CR LF, in UTF-8 or UTF-16: each end holds a CR
    // or an LF byte.
    const int lines = bytes.count('\n') + bytes.count('\r') + 1;
    check(file.problems.size() <= kMaxDbcProblems);
    for (const DbcProblem& problem : file.problems)
        check(problem.line >= 1 && problem.line <= lines && !problem.text.isEmpty());

    int signalCount = 0;
    for (const DbcMessage& message : file.messages) {
        check(message.id <= 0x7fffffffu && message.line >= 1 && message.line <= lines);
        signalCount += message.messageSignals.size();
    }
    const DbcSignalRows rows = dbcSignalRows(file);
    check(rows.rows.size() + rows.skipped.size() == signalCount);
    check(rows.unmatched.isEmpty());

    // A frame from the input's own bytes, decoded by every row.
    CanFrames frame;
    frame.length = int(size < 64 ? size : 64);
    std::memcpy(frame.data.data(), data, std::size_t(frame.length));
    for (const CanSignalData& row : rows.rows) {
        check(signalIsComputable(row) && !row.visible && row.frameLength == -1);
        check(row.show >= 1 && row.show <= 5 && (row.show != 5 || row.length == 32));
        check(row.frameId >= 0 && row.frameId <= 0x1fffffff);
        check(row.muxValue >= 0 && row.muxValue <= std::numeric_limits<std::int32_t>::max());
        if (row.muxLength != 0)
            check(row.muxLength <= 64 && row.muxOffset >= 0 && row.muxOffset + row.muxLength <= kPayloadBits);
        frame.id = row.frameId;
        double value = 0;
        decodeSignal(row, frame, value);
    }
    return 0;
}
