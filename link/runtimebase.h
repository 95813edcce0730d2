#pragma once

#include <QtGlobal>

// The time base of a run in device stamps (milliseconds): the stamp of its
// first data line and of the last one written, kNoStamp before any. A
// restarted device's stamps may go back; they are taken as they come.
struct RunTimeBase
{
    static constexpr quint32 kNoStamp = 0xFFFFFFFF;

    quint32 first = kNoStamp;
    quint32 last = kNoStamp;

    void stamp(quint32 stamp)
    {
        if (first == kNoStamp)
            first = stamp;
        last = stamp;
    }
};
