#pragma once

#include <QString>

// What the status line says when the port at `path` cannot be opened. For a
// refused permission it names the group owning the device node, as the user
// must join it: "Cannot open /dev/ttyACM0: permission denied; add yourself to
// the group dialout and log in again".
QString portRefusalText(const QString& path, bool permissionDenied, const QString& error);
