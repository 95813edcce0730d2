/*
 * Turns filter text into ranges of CAN ids and tests ids against them. Parsing reads a single id
 * as a range of one and puts each range into the shown or the hidden set. The test consults both
 * sets, and a hidden range wins over a shown one.
 */
#include "canidfilter.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

bool parseId(QString text, quint32& id, bool* eightDigits = nullptr)
{
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    // Eight digits at most: a longer text is a typing slip, not an id.
    if (text.isEmpty() || text.size() > 8)
        return false;
    if (eightDigits)
        *eightDigits = text.size() == 8;
    bool ok = false;
    id = text.toUInt(&ok, 16);
    // toUInt accepts a leading plus sign, which is no part of an id.
    return ok && !text.startsWith(QLatin1Char('+'));
}

bool parseRange(const QString& term, CanIdFilter::Range& range)
{
    const int dash = term.indexOf(QLatin1Char('-'));
    bool firstLong = false;
    bool lastLong = false;
    if (dash < 0) {
        if (!parseId(term, range.first, &firstLong))
            return false;
        range.last = range.first;
        range.extendedOnly = firstLong;
        return true;
    }
    range.extendedOnly = false;
    if (!parseId(term.left(dash), range.first, &firstLong) || !parseId(term.mid(dash + 1), range.last, &lastLong))
        return false;
    // Only two long ends limit the range to extended ids: "00000100-1ff" still covers both kinds.
    range.extendedOnly = firstLong && lastLong;
    // A reversed range such as "200-100" is refused, and parse names it among the ignored terms.
    return range.first <= range.last;
}

bool inAny(const std::vector<CanIdFilter::Range>& ranges, quint32 id, bool extended)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [id, extended](const CanIdFilter::Range& r) { return r.contains(id, extended); });
}

} // namespace

CanIdFilter CanIdFilter::parse(const QString& text, QString* error)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    CanIdFilter filter;
    QStringList ignored;
    for (const QString& term : text.split(separators, Qt::SkipEmptyParts)) {
        const bool hide = term.startsWith(QLatin1Char('!'));
        Range range;
        if (!parseRange(hide ? term.mid(1) : term, range)) {
            ignored << term;
            continue;
        }
        (hide ? filter.hidden : filter.shown).push_back(range);
    }
    if (error)
        *error = ignored.isEmpty() ? QString()
                                   : QStringLiteral("Ignored, not an id or range: %1").arg(ignored.join(QLatin1Char(' ')));
    return filter;
}

bool CanIdFilter::accepts(quint32 id, bool extended) const
{
    // inAny is false for an empty set, so having no shown ranges needs its own test. With "100-1ff
    // !180", 0x181 passes, 0x180 is hidden and 0x200 lies in no shown range.
    return (shown.empty() || inAny(shown, id, extended)) && !inAny(hidden, id, extended);
}
