// datalogger-devicesim: a simulated device on a pseudo-terminal, for trying
// the window or the command line tools without the hardware.
#include "sentlinerecorder.h"
#include "simulateddevice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace {

// Written by onSignal and watched by the notifier in main. A signal handler may call only
// async-signal-safe functions such as write, so it cannot stop the event loop itself; the byte in
// the pipe wakes the loop, which then quits in normal code.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Reads a numeric option; one that was not given yields the fallback. A bad value such as "abc" or
// "-5" prints a message and clears ok, and nothing here sets ok back to true. One flag can
// therefore go through all the calls: each bad option gets its message, and main checks once at
// the end.
int intValue(const QCommandLineParser& parser, const QString& name, int fallback, bool& ok)
{
    if (!parser.isSet(name))
        return fallback;
    bool valid = false;
    const int value = parser.value(name).toInt(&valid);
    if (!valid || value < 0) {
        QTextStream(stderr) << "datalogger-devicesim: --" << name << " needs a number >= 0\n";
        ok = false;
    }
    return value;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("datalogger-devicesim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves a simulated transmission controller on a pseudo-terminal until stopped.\n"
        "The first line of output ends with the path of its port."));
    parser.addHelpOption();
    // For the options read through intValue, the defaults listed here appear only in the help
    // text: when the option is absent, the fallback passed to intValue counts. Keep them equal to
    // the defaults in SimulatedDeviceOptions. The serial number is read with value(), so its
    // default here is the one used.
    const QList<QCommandLineOption> options = {
        {QStringLiteral("serial"), QStringLiteral("USB serial number of the device."), QStringLiteral("text"),
         QStringLiteral("SIM00001")},
        {QStringLiteral("rate"), QStringLiteral("Data pushed per second in passive logging."), QStringLiteral("hz"),
         QStringLiteral("100")},
        {QStringLiteral("can-rate"),
         QStringLiteral("Relayed CAN frames per second on each bus; 8000 fills a 1 Mbit/s bus."),
         QStringLiteral("frames"), QStringLiteral("200")},
        {QStringLiteral("channels"), QStringLiteral("Logger channels wired up (the others read 0)."),
         QStringLiteral("count"), QStringLiteral("128")},
        {QStringLiteral("block6-erased"), QStringLiteral("Configuration block 6 reads as erased.")},
        {QStringLiteral("bootloader"), QStringLiteral("Enumerate as the bootloader.")},
        {QStringLiteral("slow"), QStringLiteral("Answer every request this late."), QStringLiteral("ms")},
        {QStringLiteral("split"), QStringLiteral("Write the link byte by byte.")},
        {QStringLiteral("pieces"), QStringLiteral("Write the link in pieces of this many bytes, across frame edges."),
         QStringLiteral("bytes")},
        {QStringLiteral("random-pieces"), QStringLiteral("Pieces of a random size, from 1 to the --pieces size.")},
        {QStringLiteral("bytes-per-second"), QStringLiteral("Write at most this many bytes a second."),
         QStringLiteral("rate")},
        {QStringLiteral("garbage-every"), QStringLiteral("Send 16 random bytes this often."), QStringLiteral("ms")},
        {QStringLiteral("unplug-every"),
         QStringLiteral("Unplug this often, and plug in again a second later."), QStringLiteral("ms")},
        {QStringLiteral("record"),
         QStringLiteral("Append to FILE, flushed, the data log line of every data response and the capture "
                        "line of every relayed CAN frame sent."),
         QStringLiteral("file")},
    };
    parser.addOptions(options);
    // Ends the process itself on --help or an unknown option, so the code below sees only options
    // that parsed.
    parser.process(application);

    bool ok = true;
    SimulatedDeviceOptions deviceOptions;
    deviceOptions.serialNumber = parser.value(QStringLiteral("serial"));
    deviceOptions.pushRateHz = intValue(parser, QStringLiteral("rate"), deviceOptions.pushRateHz, ok);
    deviceOptions.canFramesPerSecond =
        intValue(parser, QStringLiteral("can-rate"), deviceOptions.canFramesPerSecond, ok);
    deviceOptions.channelCount = intValue(parser, QStringLiteral("channels"), deviceOptions.channelCount, ok);
    deviceOptions.block6Erased = parser.isSet(QStringLiteral("block6-erased"));
    deviceOptions.answerDelayMs = intValue(parser, QStringLiteral("slow"), 0, ok);
    deviceOptions.splitIntoSingleBytes = parser.isSet(QStringLiteral("split"));
    deviceOptions.pieceBytes = intValue(parser, QStringLiteral("pieces"), 0, ok);
    deviceOptions.randomPieces = parser.isSet(QStringLiteral("random-pieces"));
    deviceOptions.bytesPerSecond = intValue(parser, QStringLiteral("bytes-per-second"), 0, ok);
    // The simulator may run for days and nothing here asks for the sent responses, so none are
    // kept in memory. The recorder gets them through onResponseQueued instead.
    deviceOptions.sentResponsesKept = 0;
    const int garbageEvery = intValue(parser, QStringLiteral("garbage-every"), 0, ok);
    const int unplugEvery = intValue(parser, QStringLiteral("unplug-every"), 0, ok);
    // Exit code 2 means a bad option value; 1 means that a file or the terminal could not be
    // opened.
    if (!ok)
        return 2;

    // Declared before the device, so it is destroyed after it: the callback below holds a
    // reference and runs on the device's thread.
    SentLineRecorder recorder;
    if (parser.isSet(QStringLiteral("record"))) {
        if (!recorder.open(parser.value(QStringLiteral("record")))) {
            QTextStream(stderr) << "datalogger-devicesim: cannot open " << parser.value(QStringLiteral("record"))
                                << "\n";
            return 1;
        }
        deviceOptions.onResponseQueued = [&recorder](const std::string& payload) { recorder.record(payload); };
    }

    SimulatedDevice device(nullptr, deviceOptions);
    if (!device.start()) {
        QTextStream(stderr) << "datalogger-devicesim: cannot open a pseudo-terminal\n";
        return 1;
    }
    // start always plugs in as the application, so the bootloader needs a second enumeration. That
    // opens a new terminal under another path, which is why the path is printed only afterwards.
    if (parser.isSet(QStringLiteral("bootloader")))
        device.reenumerateAsBootloader();
    const bool bootloader = parser.isSet(QStringLiteral("bootloader"));
    QTextStream out(stdout);
    // Qt::endl flushes, so a script reading the output through a pipe gets the path at once.
    out << "datalogger-devicesim serving on " << device.portPath() << Qt::endl;

    QTimer garbageTimer;
    QObject::connect(&garbageTimer, &QTimer::timeout, &device, [&device] { device.sendGarbage(16); });
    if (garbageEvery > 0)
        garbageTimer.start(garbageEvery);

    QTimer unplugTimer;
    QObject::connect(&unplugTimer, &QTimer::timeout, &device, [&device, &out, bootloader] {
        device.unplug();
        out << "unplugged" << Qt::endl;
        // The device is the timer's context object, so a pending replug is dropped if the device
        // goes first.
        QTimer::singleShot(1000, &device, [&device, &out, bootloader] {
            // replug would bring the device back as the application, so the mode chosen at the
            // start is kept here. The new terminal may have another path, so it is printed again.
            bootloader ? device.reenumerateAsBootloader() : device.replug();
            out << "plugged in on " << device.portPath() << Qt::endl;
        });
    });
    if (unplugEvery > 0)
        unplugTimer.start(qMax(unplugEvery, 1500));

    // The pipe has to exist before the handlers are installed, as onSignal writes to it. Without a
    // pipe the signals keep their default action and end the process.
    if (::pipe(signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &application, &QCoreApplication::quit);

    const int result = application.exec();
    // Ends the device's thread while the recorder and the output stream still exist, so no
    // callback runs after this.
    device.stop();
    return result;
}
