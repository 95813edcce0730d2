#pragma once

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

// The window stores settings and writes recordings under HOME: point HOME
// at a temporary folder before the application object exists.
inline QTemporaryDir& useTemporaryHome()
{
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/datalogger-bench-XXXXXX"));
    const QByteArray path = home.path().toLocal8Bit();
    setenv("HOME", path.constData(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (path + "/.local/share").constData(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    // A display (xvfb-run) is measured on it; without one, offscreen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return home;
}
