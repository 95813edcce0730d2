/*
 * Parses each Response payload back into a message and appends the line that dataLogLine or
 * candumpLine makes of it to the opened file.
 */
#include "sentlinerecorder.h"

#include "candumpline.h"
#include "datalogwriter.h"
#include "device.pb.h"

#include <vector>

bool SentLineRecorder::open(const QString& path)
{
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void SentLineRecorder::record(const std::string& payload)
{
    device::Response response;
    // A recorder that is not open and a payload that does not parse are both passed over without a
    // message.
    if (!m_file.isOpen() || !response.ParseFromString(payload))
        return;
    if (response.has_logger_data()) {
        const device::DataloggerDataResp& data = response.logger_data();
        const std::vector<int> values(data.values().begin(), data.values().end());
        m_file.write(dataLogLine(data.number(), data.timestamp(), values));
    } else if (response.has_candump_frame()) {
        const device::CandumpFrame& frame = response.candump_frame();
        m_file.write(candumpLine(int(frame.bus()), int(frame.time()), int(frame.id()), frame.extended(),
                                 frame.fd(), frame.brs(), frame.data().data(), frame.data().size()));
    } else {
        // Nothing was written, so the flush is skipped too.
        return;
    }
    m_file.flush();
}
