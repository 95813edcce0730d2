/*
 * Recognises and reads python-can's CSV logs. The check only peeks at the start of the device, so
 * the reader still gets the header line, which it drops. Every other line is split at commas,
 * checked and sorted into error, remote or data frame, and a data frame's base64 payload is
 * decoded straight into the frame.
 */
#include "pythoncancsv.h"

#include "linereading.h"
#include "textscan.h"

namespace {

constexpr std::string_view kHeader = "timestamp,arbitration_id,extended,remote,error,dlc,data";
constexpr std::string_view kCommaTraceMarker = "TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD";

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Decodes standard base64 up to its "=" padding; -1 for a foreign character
// or more than capacity bytes.
int fromBase64(std::string_view text, std::uint8_t* out, int capacity)
{
    unsigned bits = 0;
    int bitCount = 0;
    int length = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const int value = base64Value(c);
        if (value < 0)
            return -1;
        bits = (bits << 6) | unsigned(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            if (length == capacity)
                return -1;
            out[length++] = std::uint8_t(bits >> bitCount);
        }
    }
    return length;
}

} // namespace

bool looksLikePythonCanCsv(QIODevice& in)
{
    const QByteArray head = in.peek(1 << 16);
    std::string_view rest(head.constData(), std::size_t(head.size()));
    const std::size_t firstEnd = rest.find('\n');
    if (textscan::trimmed(rest.substr(0, firstEnd)) != kHeader)
        return false;
    while (true) {
        const std::size_t end = rest.find('\n');
        if (textscan::trimmed(rest.substr(0, end)) == kCommaTraceMarker)
            return false;
        if (end == std::string_view::npos)
            return true;
        rest.remove_prefix(end + 1);
    }
}

ReadResult readPythonCanCsv(QIODevice& in, const ReadOptions& options)
{
    ReadResult result;
    textscan::Fields fields;
    ReferenceTime reference;
    bool headerSeen = false;
    readFrameLines(in, options, result, LineLoopSettings{}, [&](std::string_view line, CanFrames& frame) {
        if (!headerSeen) {
            // Set on the first line whatever it holds, so a file without a header has its first
            // line read as data.
            headerSeen = true;
            if (line == kHeader)
                return LineKind::NoFrame;
        }
        // Empty fields are kept, so a frame without payload still counts seven.
        textscan::splitKeepEmpty(line, ',', fields);
        if (fields.size() != 7)
            return LineKind::Unreadable;
        bool timeOk = false;
        const double time = textscan::toDouble(fields[0], &timeOk);
        bool idOk = false;
        const std::int32_t id = textscan::hexToInt32(fields[1], &idOk);
        if (!timeOk || !idOk || id < 0 || id > 0x1FFFFFFF)
            return LineKind::Unreadable;
        // A line flagged both error and remote counts as an error.
        if (fields[4] == "1")
            return LineKind::Error;
        if (fields[3] == "1")
            return LineKind::Remote;
        // The length comes from the payload; the dlc column is not consulted.
        frame.length = fromBase64(fields[6], frame.data.data(), int(frame.data.size()));
        if (frame.length < 0)
            return LineKind::Unreadable;
        frame.id = id;
        frame.extended = fields[2] == "1";
        frame.fd = frame.length > 8; // python-can writes no FD flag; only FD frames carry more
        frame.timestamp = reference.since(time);
        return LineKind::Frame;
    });
    result.report.summary = summaryLine(QStringLiteral("Read csv file. %1 canbus frames"), result.report);
    return result;
}
