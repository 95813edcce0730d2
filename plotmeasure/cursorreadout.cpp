#include "cursorreadout.h"

#include <algorithm>
#include <cmath>

CursorStats cursorStats(const SampledSeries& series, double timeA, double timeB)
{
    CursorStats stats;
    if (const auto a = sampleAtOrBefore(series, timeA))
        stats.atA = a->value;
    if (const auto b = sampleAtOrBefore(series, timeB))
        stats.atB = b->value;
    if (stats.atA && stats.atB)
        stats.difference = *stats.atB - *stats.atA;

    const double from = std::min(timeA, timeB);
    const double to = std::max(timeA, timeB);
    const std::size_t end = series.upperBound(to);
    double sum = 0;
    for (std::size_t i = series.lowerBound(from); i < end; ++i) {
        const double v = series.valueAt(i);
        if (std::isnan(v))
            continue;
        if (stats.count == 0) {
            stats.minimum = v;
            stats.maximum = v;
        }
        stats.minimum = std::min(stats.minimum, v);
        stats.maximum = std::max(stats.maximum, v);
        sum += v;
        ++stats.count;
    }
    if (stats.count > 0)
        stats.mean = sum / double(stats.count);
    return stats;
}

QString readoutValue(std::optional<double> value)
{
    if (!value || std::isnan(*value))
        return QStringLiteral("–");
    const double v = *value;
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 6);
}

QString readoutSeconds(double seconds)
{
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', 3);
}

QString cursorTimesText(double timeA, double timeB)
{
    return QStringLiteral("t_A = %1   t_B = %2   Δt = %3")
        .arg(readoutSeconds(timeA), readoutSeconds(timeB), readoutSeconds(timeB - timeA));
}

QString hoverText(const QString& label, const SeriesSample& sample)
{
    return QStringLiteral("%1: %2 at %3").arg(label, readoutValue(sample.value), readoutSeconds(sample.time));
}

QString hoverText(const QString& label, const SeriesSample& sample, const QString& valueName)
{
    if (valueName.isEmpty())
        return hoverText(label, sample);
    return QStringLiteral("%1: %2 (%3) at %4")
        .arg(label, readoutValue(sample.value), valueName, readoutSeconds(sample.time));
}
