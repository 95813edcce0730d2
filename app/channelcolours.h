#pragma once

#include <QColor>
#include <QVector>

// The pen colour of plot graph `index`: channel graphs 0..127 and the CAN
// signal curves after them. Each component lies in 0..200.
QColor channelColour(int index);
// The colour of the n-th CAN signal curve (from 0): the rule above counted on
// from graph 128, passing over every colour a channel graph already has.
QColor canSignalColour(int n);
// canSignalColour(first) .. canSignalColour(first + count - 1) in one walk.
QVector<QColor> canSignalColours(int first, int count);
