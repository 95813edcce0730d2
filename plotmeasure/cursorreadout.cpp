/*
 * Computes what a curve shows at and between two cursors and formats it as text. cursorStats
 * collects the samples and the statistics, while the readout functions turn single values, times
 * and samples into strings. The longer texts are assembled from these, so numbers look alike in
 * all of them.
 */
#include "cursorreadout.h"

#include <algorithm>
#include <cmath>

CursorStats cursorStats(const SampledSeries& series, double timeA, double timeB)
{
    CursorStats stats;
    stats.sampleA = sampleAtOrBefore(series, timeA);
    stats.sampleB = sampleAtOrBefore(series, timeB);
    // A difference of envelopes would pass for a measure: none.
    const auto exactValue = [](const std::optional<SeriesSample>& s) {
        return s && !s->envelope ? std::optional<double>(s->value) : std::nullopt;
    };
    stats.atA = exactValue(stats.sampleA);
    stats.atB = exactValue(stats.sampleB);
    // Needs an exact value on both sides. The sign follows B minus A, so it does not depend on
    // which cursor is further right.
    if (stats.atA && stats.atB)
        stats.difference = *stats.atB - *stats.atA;
    // The cursors may stand in either order, so the range is sorted first. Without a result the
    // count stays 0.
    if (const auto range = series.statisticsBetween(std::min(timeA, timeB), std::max(timeA, timeB))) {
        stats.count = range->count;
        stats.minimum = range->minimum;
        stats.maximum = range->maximum;
        stats.mean = range->mean;
        stats.envelope = range->envelope;
    }
    return stats;
}

QString readoutValue(std::optional<double> value)
{
    if (!value || std::isnan(*value))
        return QStringLiteral("–");
    const double v = *value;
    // The bound keeps the cast within 64 bits and sends infinity to the general format. 512.0
    // becomes "512", 0.1234567 becomes "0.123457".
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
    // Passing all texts in one arg call replaces the markers together, so a "%1" inside an
    // argument is not expanded.
    return QStringLiteral("t_A = %1   t_B = %2   Δt = %3")
        .arg(readoutSeconds(timeA), readoutSeconds(timeB), readoutSeconds(timeB - timeA));
}

QString readoutSample(const std::optional<SeriesSample>& sample)
{
    if (!sample || !sample->envelope)
        return readoutValue(sample ? std::optional<double>(sample->value) : std::nullopt);
    return QStringLiteral("%1 … %2 (envelope)").arg(readoutValue(sample->value), readoutValue(sample->upper));
}

QString hoverText(const QString& label, const SeriesSample& sample)
{
    return QStringLiteral("%1: %2 at %3").arg(label, readoutSample(sample), readoutSeconds(sample.time));
}

QString hoverText(const QString& label, const SeriesSample& sample, const QString& valueName)
{
    // A folded block shows a range, which one name cannot describe, so the name is left out.
    if (valueName.isEmpty() || sample.envelope)
        return hoverText(label, sample);
    return QStringLiteral("%1: %2 (%3) at %4")
        .arg(label, readoutValue(sample.value), valueName, readoutSeconds(sample.time));
}
