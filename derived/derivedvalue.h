#pragma once

#include <QByteArray>
#include <QtGlobal>

// A derived value kept in the plot store, whose samples are 32-bit integers:
// the double's bits in two words whose integer order is the values' order.
// The high word alone orders values to about six digits, so the store's
// per-block minima and maxima of it are the envelope of a folded stretch;
// both words together give the exact double back.
struct DerivedWords
{
    qint32 high;
    qint32 low;
};

DerivedWords derivedWords(double value);
double derivedFromWords(qint32 high, qint32 low);
// The value an envelope's high word stands for: its lower edge (below every
// value with that high word) or its upper edge (above every one).
double derivedLowerEdge(qint32 high);
double derivedUpperEdge(qint32 high);

// A value as CSV text: whole numbers without a point, others in the shortest
// form that reads back as the same double.
QByteArray derivedValueText(double value);
