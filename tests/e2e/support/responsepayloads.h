#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

class DataLoggerApp;

namespace e2e {

// Serialised Response messages, as the device sends them.
std::string loggerStartedPayload();
std::string loggerDataPayload(quint32 number, quint32 timestamp, const std::vector<int>& values);
std::string candumpStartPayload();
std::string candumpFramePayload(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data);
std::string readConfigurationPayload(quint32 first, quint32 blockNumber, const std::string& payload);

// Hands the payload to the window as if it had come from the device, and
// waits until the window has applied it (false on time-out).
bool deliverResponse(DataLoggerApp& window, const std::string& payload);

} // namespace e2e
