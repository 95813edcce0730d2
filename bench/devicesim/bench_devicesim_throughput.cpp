// Does the simulated device keep up with two saturated CAN buses and a
// 128-channel logger at 1 kHz? Reads its port as the window does for a few
// seconds and prints what arrived per second against what was due.
#include "device.pb.h"
#include "framereceiver.h"
#include "simulateddevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>

#include <cstdio>

namespace {

// Builds one message for the port: the length of the serialized command as four bytes, lowest
// first, then the command itself. A payload of 300 bytes (0x12C) starts with 2C 01 00 00. The low
// byte has to go first because the loop shifts by 0, 8, 16 and 24.
QByteArray frame(const device::Command& command)
{
    const std::string payload = command.SerializeAsString();
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((payload.size() >> shift) & 0xFF));
    bytes.append(payload.data(), int(payload.size()));
    return bytes;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 3;

    SimulatedDeviceOptions options;
    options.canFramesPerSecond = 8000;
    options.pushRateHz = 1000;
    options.sentResponsesKept = 0;
    SimulatedDevice device(nullptr, options);
    if (!device.start())
        return 1;

    QSerialPort port;
    port.setPortName(device.portPath());
    if (!port.open(QIODevice::ReadWrite))
        return 1;

    qint64 canFrames = 0, loggerSamples = 0, bytes = 0;
    // The counters are captured by reference, so they are declared before the receiver and outlive
    // it. A payload that does not parse adds to neither count, though its bytes are still in the
    // byte total.
    FrameReceiver receiver([&](std::string&& payload) {
        device::Response response;
        if (!response.ParseFromString(payload))
            return;
        canFrames += response.resp_case() == device::Response::kCandumpFrame ? 1 : 0;
        loggerSamples += response.resp_case() == device::Response::kLoggerData ? 1 : 0;
    });

    device::Command start;
    start.set_version(1);
    for (quint32 channel = 0; channel < 128; ++channel)
        start.mutable_logger_start()->add_channels(channel);
    start.mutable_logger_start()->set_passive(true);
    device::Command candump;
    candump.set_version(1);
    // No field is set here, but the call is needed: taking the mutable pointer is what marks this
    // message as present in the command.
    candump.mutable_candump_start();
    port.write(frame(start) + frame(candump));
    port.waitForBytesWritten(1000);

    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        // The wait is capped at 100 ms so that a silent port cannot keep the loop from looking at
        // the clock.
        if (port.waitForReadyRead(100)) {
            const QByteArray chunk = port.readAll();
            bytes += chunk.size();
            receiver.feed(chunk.constData(), std::size_t(chunk.size()));
        }
    }
    // The last wait can run past the requested time, so the rates divide by the time measured, not
    // by `seconds`.
    const double elapsed = clock.elapsed() / 1000.0;
    std::printf("CAN frames/s: %.0f (due 16000)\nlogger samples/s: %.0f (due 1000)\nbytes/s: %.0f\n",
                canFrames / elapsed, loggerSamples / elapsed, bytes / elapsed);
    return 0;
}
