#pragma once

#include <QString>

// The text with every character that could end or split a line of the data
// log or a CSV row (";", CR, LF and the other control characters) replaced
// by "_". Channel names come from the device and tags from the keyboard:
// either may hold them.
QString lineSafeText(const QString& text);
