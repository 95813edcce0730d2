#include "dataloggerapp.h"
#include "portsource.h"
#include "simulateddevice.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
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
    parser.addOption(demoOption);
    parser.addOption(portOption);
    parser.process(app);

    PortSource ports;
    const QStringList namedPorts = parser.values(portOption);
    for (const QString& argument : namedPorts) {
        const SerialPortInfo info = PortSource::namedPort(argument);
        if (info.isNull()) {
            std::fprintf(stderr, "Not a port: %s\n", qPrintable(argument));
            return 2;
        }
        ports.addPort(info);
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

    int result = 0;
    {
        DataLoggerApp window(ports);
        window.show();
        result = app.exec();
    }
    return result;
}
