/*
 * Starts the application: reads the command line, fills the list of ports, opens the window and
 * runs the event loop. The window and the simulated device both refer to ports, so it is
 * constructed before them and destroyed after them. main returns 2 for a --port value that names
 * no port, 1 when the simulated device does not start, and otherwise the result of the event loop.
 */
#include "dataloggerapp.h"
#include "filenamecodec.h"
#include "portsource.h"
#include "simulateddevice.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    installLosslessFileNames(); // names that are not UTF-8 list and open
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("DataLogger"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Data logger and service tool for the transmission controller."));
    parser.addHelpOption();
    const QCommandLineOption demoOption(QStringLiteral("demo"),
                                        QStringLiteral("Start a simulated device and list it with the ports."));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("List the serial port PATH as a device, with the serial number SERIAL. May be repeated."),
                                        QStringLiteral("PATH[=SERIAL]"));
    const QCommandLineOption connectOption(
        QStringLiteral("connect"),
        QStringLiteral("Connect at start to the device with serial number SERIAL (the first listed device when "
                       "SERIAL is empty), waiting for it to appear."),
        QStringLiteral("SERIAL"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Once connected, start a logging run."));
    const QCommandLineOption candumpOption(QStringLiteral("candump"),
                                           QStringLiteral("Once connected, start a CAN capture."));
    parser.addOption(demoOption);
    parser.addOption(portOption);
    parser.addOption(connectOption);
    parser.addOption(logOption);
    parser.addOption(candumpOption);
    // "--connect" alone takes the first device: the value is optional.
    QStringList arguments = app.arguments();
    // The parser takes whatever follows "--connect" as its value, so "--connect --log" would look
    // for a device named "--log"; it is changed to "--connect= --log". "--connect 123" stays as it
    // is. A serial number that begins with "-" has to be written as "--connect=-5".
    for (int i = 1; i < arguments.size(); ++i) {
        const bool last = i + 1 == arguments.size();
        if (arguments.at(i) == QLatin1String("--connect") && (last || arguments.at(i + 1).startsWith(QLatin1Char('-'))))
            arguments[i] = QStringLiteral("--connect=");
    }
    // Ends the program itself on --help or an option it does not know, before a port is listed or
    // a device started.
    parser.process(arguments);

    PortSource ports;
    const QStringList namedPorts = parser.values(portOption);
    for (const QString& argument : namedPorts) {
        const SerialPortInfo info = PortSource::namedPort(argument);
        if (info.isNull()) {
            std::fprintf(stderr, "Not a port: %s\n", qPrintable(argument));
            return 2;
        }
        ports.addPort(info, PortSource::Listed::WhilePathExists);
    }

    // Declared before the window, so it outlives the port the window holds open.
    std::unique_ptr<SimulatedDevice> demoDevice;
    if (parser.isSet(demoOption)) {
        demoDevice = std::make_unique<SimulatedDevice>(&ports);
        if (!demoDevice->start()) {
            std::fprintf(stderr, "The simulated device could not start.\n");
            return 1;
        }
    }

    // Declared outside the block, at whose end the window is destroyed while the simulated device
    // and the ports still exist.
    int result = 0;
    {
        DataLoggerApp window(ports);
        window.show();
        // --log and --candump are read only here, so they have no effect without --connect.
        if (parser.isSet(connectOption))
            window.connectWhenListed(parser.value(connectOption), parser.isSet(logOption), parser.isSet(candumpOption));
        result = app.exec();
    }
    return result;
}
