#pragma once

#include "sampletime.h"

#include <QtGlobal>

// Where device stamps stand on the plot's time axis. The origin (x = 0) is
// the first stamp drawn, of a live sample or an imported sample or tag,
// unless an import sets it; it stays while the window lives, so a run after
// an import draws against the import's origin. The stamps of a run are the
// link's: this holds only what the plot drew.
class PlotTimeAxis
{
public:
    static constexpr quint32 kNoStamp = 0xFFFFFFFF;

    // The x of a sample or imported tag drawn at `stamp`; the first one
    // drawn becomes the origin.
    double place(quint32 stamp)
    {
        if (m_origin == kNoStamp)
            m_origin = stamp;
        m_newest = stamp;
        return sampleX(stamp, m_origin);
    }
    void setOrigin(quint32 stamp) { m_origin = stamp; }
    bool hasOrigin() const { return m_origin != kNoStamp; }

    double x(quint32 stamp) const { return sampleX(stamp, m_origin); }
    // Where the newest sample or imported tag was drawn: live follows it,
    // and a tag with no file to go into is drawn there.
    quint32 newestStamp() const { return m_newest; }
    double newestX() const { return sampleX(m_newest, m_origin); }

    // A tag the link wrote after the data line of `stamp` in a run whose
    // first stamp is `runFirst`. Before anything is drawn, that first
    // sample is the origin to be; a tag written before it stands at 0.
    double tagX(quint32 stamp, quint32 runFirst) const
    {
        const quint32 origin = hasOrigin() ? m_origin : runFirst;
        return stamp == kNoStamp || origin == kNoStamp ? 0.0 : sampleX(stamp, origin);
    }

private:
    quint32 m_origin = kNoStamp;
    quint32 m_newest = kNoStamp;
};
