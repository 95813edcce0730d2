#pragma once

#include <QTemporaryDir>

#include <cstdlib>

// The window writes settings and captures under HOME: point it at a folder
// of our own before the application object exists.
class BenchHome
{
public:
    BenchHome()
    {
        const QByteArray path = dir.path().toLocal8Bit();
        setenv("HOME", path.constData(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/.config").constData(), 1);
        setenv("XDG_DATA_HOME", (path + "/.local/share").constData(), 1);
        setenv("XDG_RUNTIME_DIR", path.constData(), 1);
        // A display (xvfb-run) is measured on it; without one, offscreen.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

private:
    QTemporaryDir dir;
};
