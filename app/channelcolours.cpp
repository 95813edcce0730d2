/*
 * Computes pen colours from three sine waves over the graph index, and continues the same sequence
 * for signal curves, leaving out the colours of the channel graphs.
 */
#include "channelcolours.h"

#include "loggerchannelcount.h"

#include <QSet>

#include <cmath>

QColor channelColour(int index)
{
    // Index 0 gives red 100, green 164 and blue 156.
    const double i = index;
    // Truncation toward zero, as int conversion does.
    const int red = int(100 + 100 * std::sin(0.3 * i));
    const int green = int(100 + 100 * std::sin(0.6 * i + 0.7));
    const int blue = int(100 + 100 * std::sin(0.4 * i + 0.6));
    return QColor(red, green, blue);
}

namespace {

const QSet<QRgb>& channelColours()
{
    static const QSet<QRgb> colours = [] {
        QSet<QRgb> set;
        for (int i = 0; i < kLoggerChannelCount; ++i)
            set.insert(channelColour(i).rgb());
        return set;
    }();
    return colours;
}

} // namespace

QVector<QColor> canSignalColours(int first, int count)
{
    QVector<QColor> colours;
    colours.reserve(count);
    // Free colours are numbered from 0, so those below `first` are counted but not stored.
    for (int index = kLoggerChannelCount, found = -1; colours.size() < count; ++index) {
        const QColor colour = channelColour(index);
        if (!channelColours().contains(colour.rgb()) && ++found >= first)
            colours.append(colour);
    }
    return colours;
}

QColor canSignalColour(int n)
{
    const QSet<QRgb>& channelColours = ::channelColours();
    int index = kLoggerChannelCount;
    // `n` must not be negative: the first free colour already raises `found` to 0.
    for (int found = -1;; ++index) {
        if (!channelColours.contains(channelColour(index).rgb()) && ++found == n)
            return channelColour(index);
    }
}
