// Runs the logger window offscreen against the simulated device, logs for a
// few seconds, then shows the legend and the A/B cursors and writes the
// window as a PNG: datalogger-windowshot OUT.png
#include "dataloggerapp.h"
#include "portsource.h"
#include "simulateddevice.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

constexpr int kShownChannels = 6;
constexpr int kLoggingMs = 12000;

// Keeps processing events while it waits and returns as soon as the condition holds; false means
// the timeout passed.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Erases everything stored under this organisation and application name for the current user, then
// writes fixed values. Channels 0 to 5 are selected and 6 to 127 explicitly are not.
void prepareSettings()
{
    QSettings settings(QStringLiteral("Vornaqtel"), QStringLiteral("DataLogger"));
    settings.clear();
    settings.setValue(QStringLiteral("ui/size"), QSize(1366, 768));
    settings.setValue(QStringLiteral("ui/pos"), QPoint(0, 0));
    settings.setValue(QStringLiteral("ui/refreshRate"), 20);
    for (int i = 0; i < 128; ++i)
        settings.setValue(QStringLiteral("ui/channels/%1/selected").arg(i), i < kShownChannels);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // QApplication has already removed the options it recognises, such as -platform offscreen, so
    // only the output path should be left.
    if (argc != 2) {
        std::fprintf(stderr, "usage: datalogger-windowshot OUT.png\n");
        return 2;
    }
    prepareSettings();

    // Declared before the device and the window because both are given this object; destruction
    // runs in reverse order.
    PortSource ports(false);
    SimulatedDevice device(&ports);
    if (!device.start()) {
        std::fprintf(stderr, "The simulated device could not start.\n");
        return 1;
    }
    int result = 0;
    {
        DataLoggerApp window(ports);
        QStringList status;
        // Connected before the click below so that no status text is missed.
        QObject::connect(&window, &DataLoggerApp::addLog, [&status](const QString& text) { status << text; });
        window.show();
        // Lookup is by object name, and the casts below are unchecked, so a renamed or retyped
        // widget must be changed here too.
        const auto widget = [&window](const char* name) { return window.findChild<QWidget*>(QLatin1String(name)); };
        const auto action = [&window](const char* name) { return window.findChild<QAction*>(QLatin1String(name)); };

        auto* portChoice = static_cast<QComboBox*>(widget("zmuSerialNumber"));
        if (!waitFor([&] { return portChoice->count() > 0; }, 5000)) {
            std::fprintf(stderr, "The simulated device was not listed.\n");
            return 1;
        }
        static_cast<QPushButton*>(widget("pushButton_2"))->click();
        // Matches a whole status entry, not part of a longer text.
        if (!waitFor([&] { return status.contains(QStringLiteral("Connected")); }, 5000)) {
            std::fprintf(stderr, "The window did not connect.\n");
            return 1;
        }
        static_cast<QPushButton*>(widget("startLogging"))->click();
        // A plain sleep would block this thread's event loop for the whole logging period.
        QTest::qWait(kLoggingMs);
        static_cast<QPushButton*>(widget("stopLogging"))->click();
        QTest::qWait(200);

        action("actionFitAll")->trigger();
        action("actionLegend")->trigger();
        action("actionCursors")->trigger();
        // Gives the window time to process the three actions before it is grabbed.
        QTest::qWait(500);
        const QImage image = window.grab().toImage();
        // No format is passed, so Qt picks it from the file name's suffix.
        result = image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        if (result != 0)
            std::fprintf(stderr, "Could not write %s\n", argv[1]);
    }
    return result;
}
