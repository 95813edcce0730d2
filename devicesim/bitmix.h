#pragma once

#include <QtGlobal>

// A cheap integer hash: repeatable "random" traffic and noise from a seed,
// without any generator state.
inline quint32 mix(quint32 value)
{
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    value ^= value >> 16;
    return value;
}
