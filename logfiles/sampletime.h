#pragma once

#include <QtGlobal>

// x in seconds of a sample or tag with device stamp `stamp` (milliseconds),
// drawn against the time origin `origin`. The difference is taken as signed
// 32 bits: a restarted device's stamps land before the origin, a counter that
// wrapped past 2^32 after it, within 24 days either way. Samples and tags,
// live and imported, all use this, so they share one time axis.
inline double sampleX(quint32 stamp, quint32 origin)
{
    return double(qint32(quint32(stamp - origin))) / 1000.0;
}
