#include "dataloggerapp.h"

#include "statusthrottle.h"

namespace {

// Rewriting the status line repaints the status bar: at 1 kHz that was half
// of what the window spent on a live run.
constexpr int kResponseStatusIntervalMs = 250;

} // namespace

void DataLoggerApp::showResponseStatus(unsigned int timestamp)
{
    if (!responseStatus) {
        responseStatus = new StatusThrottle(kResponseStatusIntervalMs, this);
        connect(responseStatus, &StatusThrottle::show, this, &DataLoggerApp::addLog);
        // Any other status text is newer than a held one.
        connect(this, &DataLoggerApp::addLog, responseStatus, &StatusThrottle::supersede);
    }
    responseStatus->post([timestamp] { return QStringLiteral("Received logger data %1").arg(timestamp); });
}
