// The real window, offscreen, as a process of its own: it connects to the
// port given on the command line, starts a logging run and a CAN capture
// with its own buttons and runs until it is killed. A test kills it at a
// random moment and compares what landed on disk with what the device sent.
#include "dataloggerapp.h"
#include "portsource.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Checks `condition` every 10 ms until it holds, then runs `next`.
void when(std::function<bool()> condition, std::function<void()> next)
{
    if (condition()) {
        next();
        return;
    }
    QTimer::singleShot(10, [condition = std::move(condition), next = std::move(next)]() mutable {
        when(std::move(condition), std::move(next));
    });
}

void click(DataLoggerApp& window, const QString& objectName)
{
    if (auto* button = window.findChild<QPushButton*>(objectName))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        std::fprintf(stderr, "No button %s\n", qPrintable(objectName));
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("port"), QStringLiteral("PATH[=SERIAL] of the device's port"));
    const QCommandLineOption channels(QStringLiteral("channels-index"), QStringLiteral("channel count choice"),
                                      QStringLiteral("index"), QStringLiteral("3"));
    const QCommandLineOption refresh(QStringLiteral("refresh"), QStringLiteral("refresh rate"), QStringLiteral("ms"),
                                     QStringLiteral("1"));
    const QCommandLineOption passive(QStringLiteral("passive"), QStringLiteral("passive run"));
    parser.addOptions({channels, refresh, passive});
    parser.process(application);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    PortSource ports(false);
    const SerialPortInfo port = PortSource::namedPort(parser.positionalArguments().first());
    if (port.isNull())
        return 2;
    ports.addPort(port);

    DataLoggerApp window(ports);
    bool connected = false;
    bool started = false;
    int connectTries = 0;
    QObject::connect(&window, &DataLoggerApp::addLog, [&](const QString& message) {
        // A pty number just given up by another process may still be locked
        // for a moment: try again, as a user would.
        // The steps of the run, so a test that fails tells where it stopped.
        if (!message.startsWith(QLatin1String("Received logger data")) && !message.startsWith(QLatin1String("Received can")))
            std::fprintf(stderr, "harness: %s\n", qPrintable(message));
        if (message == QLatin1String("Failed to connect") && ++connectTries < 50)
            QTimer::singleShot(200, &window, [&window] { click(window, QStringLiteral("pushButton_2")); });
        connected = connected || message == QLatin1String("Connected");
        started = started || message == QLatin1String("Received logger started");
    });
    window.findChild<QComboBox*>(QStringLiteral("channelCount"))->setCurrentIndex(parser.value(channels).toInt());
    window.findChild<QSpinBox*>(QStringLiteral("refreshRate"))->setValue(parser.value(refresh).toInt());
    window.findChild<QCheckBox*>(QStringLiteral("passiveDatalogger"))->setChecked(parser.isSet(passive));
    window.show();

    auto* portList = window.findChild<QComboBox*>(QStringLiteral("zmuSerialNumber"));
    when([portList] { return portList->count() > 0; },
         [&] {
             click(window, QStringLiteral("pushButton_2"));
             when([&connected] { return connected; },
                  [&] {
                      click(window, QStringLiteral("startLogging"));
                      when([&started] { return started; }, [&] { click(window, QStringLiteral("candump")); });
                  });
         });
    return application.exec();
}
