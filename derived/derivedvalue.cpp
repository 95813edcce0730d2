/*
 * Maps doubles to pairs of signed words that sort like the values, and back, and writes them as
 * text. A double becomes an unsigned 64-bit key, which is split into halves whose top bits are
 * flipped for signed comparison; decoding undoes these steps in reverse.
 */
#include "derivedvalue.h"

#include <QLocale>

#include <cmath>
#include <cstring>

namespace {

constexpr quint64 kSign = quint64(1) << 63;
constexpr quint32 kWordSign = 0x80000000u;

// Unsigned keys in the order of the doubles: negatives mirrored below the positives.
quint64 orderedKey(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    // 1.0 has the key 0xBFF0000000000000 and -1.0 has 0x400FFFFFFFFFFFFF. Inverting all bits makes
    // larger negative magnitudes sort lower.
    return (bits & kSign) ? ~bits : bits | kSign;
}

double fromOrderedKey(quint64 key)
{
    const quint64 bits = (key & kSign) ? key & ~kSign : ~key;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

qint32 signedWord(quint32 word)
{
    return qint32(word ^ kWordSign);
}

quint32 unsignedWord(qint32 word)
{
    return quint32(word) ^ kWordSign;
}

} // namespace

DerivedWords derivedWords(double value)
{
    if (value == 0)
        value = 0; // -0 and 0 are one value
    const quint64 key = orderedKey(value);
    return {signedWord(quint32(key >> 32)), signedWord(quint32(key))};
}

double derivedFromWords(qint32 high, qint32 low)
{
    return fromOrderedKey(quint64(unsignedWord(high)) << 32 | unsignedWord(low));
}

double derivedLowerEdge(qint32 high)
{
    return fromOrderedKey(quint64(unsignedWord(high)) << 32);
}

double derivedUpperEdge(qint32 high)
{
    return fromOrderedKey(quint64(unsignedWord(high)) << 32 | 0xFFFFFFFFu);
}

QByteArray derivedValueText(double value)
{
    if (std::isnan(value))
        return QByteArray();
    // The limit keeps the cast to qint64 exact and in range, and sends infinities to the general
    // form.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QByteArray::number(qint64(value));
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}
