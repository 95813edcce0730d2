#pragma once

#include <QByteArray>
#include <QList>

class SimulatedDevice;

namespace e2e {

// The data log lines (without LF) of the data responses the device sent, in
// send order, as far as it kept them.
QList<QByteArray> sentDataLines(SimulatedDevice& device);
// The capture lines (without LF) of the CAN frames the device relayed after
// its last capture start answer, in send order.
QList<QByteArray> sentCaptureLines(SimulatedDevice& device);

} // namespace e2e
