// The blackbox reader fed an arbitrary file. For a file that decodes, the
// points, frames and channel labels must be what the recording says: inputs
// on channels 0.., outputs after them, nothing beyond channel 127, payloads
// cut to 8 bytes.
#include "blackboxreader.h"
#include "device.pb.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Calls abort() directly instead of using assert(), so the checks stay active in builds that
// define NDEBUG, and a failed one ends the process where the fuzzer can see it.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Point
{
    double x;
    int channel;
    qint32 value;
    // The doubles are compared exactly, with no tolerance, so expectedFrom has to reach x through
    // the same float rounding as the reader.
    bool operator==(const Point& o) const
    {
        return x == o.x && channel == o.channel && value == o.value;
    }
};

class Recorder final : public BlackboxSink
{
public:
    std::vector<Point> points;
    void onPoint(double x, int channel, qint32 value) override
    {
        check(channel >= 0 && channel <= 127);
        // The range check above still covers points past this cap; only storing stops. The cap
        // must equal the one in expectedFrom, or the two lists differ in length on a long
        // recording.
        if (points.size() < 100000)
            points.push_back({x, channel, value});
    }
};

// The recording read straight from the schema; false when any part of it
// does not decode, where only "no crash" is asked.
struct Expected
{
    std::vector<Point> points;
    std::vector<CanFrames> frames;
    int inputs = 0;
    int outputs = 0;
};

bool expectedFrom(const std::uint8_t* data, std::size_t size, Expected& out)
{
    device::BlackboxFileL file;
    if (!file.ParseFromArray(data, int(size)))
        return false;
    std::vector<device::BlackboxFileLine> lines(std::size_t(file.log_lines_size()));
    for (int i = 0; i < file.log_lines_size(); ++i) {
        if (!lines[std::size_t(i)].ParseFromString(file.log_lines(i)))
            return false;
    }
    // The first line fixes the input and output counts for the whole recording. Extra values on
    // later lines are ignored, and a shorter line just gives fewer points.
    if (!lines.empty()) {
        out.inputs = lines[0].in_values_size();
        out.outputs = lines[0].out_values_size();
    }
    const int nIn = out.inputs;
    const int nOut = out.outputs;
    for (const device::BlackboxFileLine& line : lines) {
        // The division is done in float and only then widened: 100 ms gives the double nearest to
        // 0.1f, about 0.1000000015, not 0.1. Dividing in double would break the exact comparison.
        const double x = double(float(line.time_ms()) / 1000.0f);
        for (int k = 0; k < nIn && k < line.in_values_size() && k <= 127; ++k)
            out.points.push_back({x, k, line.in_values(k)});
        // Outputs start at nIn even when this line holds fewer inputs. With nIn 126 and 4 outputs,
        // outputs 0 and 1 land on channels 126 and 127 and the other two are dropped.
        for (int j = 0; nIn <= 127 && j < nOut && j < line.out_values_size() && nIn + j <= 127; ++j)
            out.points.push_back({x, nIn + j, line.out_values(j)});
    }
    if (out.points.size() > 100000)
        out.points.resize(100000);
    for (const std::string& entry : file.can_lines()) {
        device::BlackboxCandumpFileLine can;
        // An undecodable CAN entry is left out and the rest still count, whereas one bad log line
        // above rejects the whole file.
        if (!can.ParseFromString(entry))
            continue;
        CanFrames frame;
        frame.timestamp = can.time_ms() / 1000.0;
        frame.bus = int(can.bus());
        frame.id = can.can_id();
        frame.length = int(std::min<std::size_t>(can.payload().size(), 8));
        // Bytes past the length keep the value a new CanFrames gives them. The final comparison
        // covers the whole data array, so the reader's unused bytes must match too.
        std::memcpy(frame.data.data(), can.payload().data(), std::size_t(frame.length));
        out.frames.push_back(frame);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // fromRawData does not copy, so the bytes stay the fuzzer's own; the buffer is opened for
    // reading only.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);

    Recorder recorder;
    ReadOptions options;
    options.maxFrames = 100000;
    const BlackboxResult result = readBlackbox(in, options, &recorder);
    // The checks from here to the label count hold for any input, so they run before undecodable
    // files leave at the early return.
    check(result.inputCount >= 0 && result.outputCount >= 0);
    check(result.hasLogLines == (result.logLines > 0));
    for (const CanFrames& frame : result.frames)
        check(frame.length >= 0 && frame.length <= 8);
    if (!result.hasLogLines)
        check(recorder.points.empty());
    const QStringList labels = blackboxChannelLabels(result.inputCount, result.outputCount);
    check(labels.size() <= 128);

    Expected expected;
    if (!expectedFrom(data, size, expected))
        return 0;
    check(result.reachedEnd);
    check(result.inputCount == expected.inputs && result.outputCount == expected.outputs);
    check(recorder.points == expected.points);
    check(result.frames.size() == expected.frames.size());
    for (std::size_t i = 0; i < expected.frames.size(); ++i) {
        const CanFrames& a = result.frames[i];
        const CanFrames& b = expected.frames[i];
        check(a.timestamp == b.timestamp && a.bus == b.bus && a.id == b.id && a.length == b.length
              && a.data == b.data);
    }
    // With 126 inputs and 5 outputs this is 126 + min(5, 2) = 128. With 130 inputs the remaining
    // room is -2, which max() turns into 0, so the total stays 128.
    const int boxes = std::min(expected.inputs, 128)
                      + std::max(0, std::min(expected.outputs, 128 - expected.inputs));
    check(labels.size() == boxes);
    for (int k = 0; k < labels.size(); ++k) {
        // Output numbering restarts at 0 after the inputs: with 2 inputs, channel 2 is "Out0".
        const QString want = k < expected.inputs ? QStringLiteral("In%1").arg(k)
                                                 : QStringLiteral("Out%1").arg(k - expected.inputs);
        check(labels[k] == want);
    }
    return 0;
}
