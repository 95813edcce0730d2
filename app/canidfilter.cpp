#include "canidfilter.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

bool parseId(QString text, quint32& id)
{
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    // Eight digits at most: a longer text is a typing slip, not an id.
    if (text.isEmpty() || text.size() > 8)
        return false;
    bool ok = false;
    id = text.toUInt(&ok, 16);
    return ok && !text.startsWith(QLatin1Char('+'));
}

bool parseRange(const QString& term, CanIdFilter::Range& range)
{
    const int dash = term.indexOf(QLatin1Char('-'));
    if (dash < 0) {
        if (!parseId(term, range.first))
            return false;
        range.last = range.first;
        return true;
    }
    return parseId(term.left(dash), range.first) && parseId(term.mid(dash + 1), range.last)
        && range.first <= range.last;
}

bool inAny(const std::vector<CanIdFilter::Range>& ranges, quint32 id)
{
    return std::any_of(ranges.begin(), ranges.end(), [id](const CanIdFilter::Range& r) { return r.contains(id); });
}

} // namespace

CanIdFilter CanIdFilter::parse(const QString& text, QString* error)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    CanIdFilter filter;
    for (const QString& term : text.split(separators, Qt::SkipEmptyParts)) {
        const bool hide = term.startsWith(QLatin1Char('!'));
        Range range;
        if (!parseRange(hide ? term.mid(1) : term, range)) {
            if (error)
                *error = QStringLiteral("Not an id or range: %1").arg(term);
            return CanIdFilter();
        }
        (hide ? filter.hidden : filter.shown).push_back(range);
    }
    if (error)
        error->clear();
    return filter;
}

bool CanIdFilter::accepts(quint32 id) const
{
    return (shown.empty() || inAny(shown, id)) && !inAny(hidden, id);
}
