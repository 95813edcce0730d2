#pragma once

#include <QString>

// The text with every character that could end a line (CR, LF, the other
// control characters, NEL and the Unicode line and paragraph separators)
// replaced by "_": one line of a file stays one line. Channel names come
// from the device and tags from the keyboard: either may hold them.
QString lineSafeText(const QString& text);

// lineSafeText, with ";" replaced too: for a field of a ";"-separated line.
QString fieldSafeText(const QString& text);
