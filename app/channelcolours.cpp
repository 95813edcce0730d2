#include "channelcolours.h"

#include <QSet>

#include <cmath>

QColor channelColour(int index)
{
    const double i = index;
    // Truncation toward zero, as int conversion does.
    const int red = int(100 + 100 * std::sin(0.3 * i));
    const int green = int(100 + 100 * std::sin(0.6 * i + 0.7));
    const int blue = int(100 + 100 * std::sin(0.4 * i + 0.6));
    return QColor(red, green, blue);
}

QColor canSignalColour(int n)
{
    static const QSet<QRgb> channelColours = [] {
        QSet<QRgb> colours;
        for (int i = 0; i < 128; ++i)
            colours.insert(channelColour(i).rgb());
        return colours;
    }();
    int index = 128;
    for (int found = -1;; ++index) {
        if (!channelColours.contains(channelColour(index).rgb()) && ++found == n)
            return channelColour(index);
    }
}
