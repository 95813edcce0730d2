#pragma once

#include <QColor>

// The pen colour of plot graph `index`: channel graphs 0..127 and the CAN
// signal curves after them. Each component lies in 0..200.
QColor channelColour(int index);
