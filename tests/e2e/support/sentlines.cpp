/*
 * Turns the payloads a simulated device has sent into the text lines expected in data logs and
 * captures. Both functions parse each payload, skip what doesn't parse or is of another kind, and
 * format the rest with dataLogLine or candumpLine.
 */
#include "sentlines.h"

#include "candumpline.h"
#include "datalogwriter.h"
#include "simulateddevice.h"

#include "device.pb.h"

#include <vector>

namespace e2e {

QList<QByteArray> sentDataLines(SimulatedDevice& device)
{
    QList<QByteArray> lines;
    for (const QByteArray& payload : device.sentResponses()) {
        device::Response response;
        if (!response.ParseFromArray(payload.constData(), payload.size()) || !response.has_logger_data())
            continue;
        const auto& data = response.logger_data();
        QByteArray line =
            dataLogLine(data.number(), data.timestamp(), std::vector<int>(data.values().begin(), data.values().end()));
        // Drops the LF that ends the formatted line, so that the result compares directly with
        // readLines().
        line.chop(1);
        lines.append(line);
    }
    return lines;
}

QList<QByteArray> sentCaptureLines(SimulatedDevice& device)
{
    QList<QByteArray> lines;
    for (const QByteArray& payload : device.sentResponses()) {
        device::Response response;
        if (!response.ParseFromArray(payload.constData(), payload.size()))
            continue;
        if (response.has_candump_start()) {
            // A new capture start discards the frames gathered so far, leaving those of the last
            // capture.
            lines.clear();
        } else if (response.has_candump_frame()) {
            const auto& frame = response.candump_frame();
            QByteArray line = candumpLine(int(frame.bus()), int(frame.time()), int(frame.id()), frame.extended(),
                                          frame.fd(), frame.brs(), frame.data().data(), frame.data().size());
            line.chop(1);
            lines.append(line);
        }
    }
    return lines;
}

} // namespace e2e
