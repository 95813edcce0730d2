// Eight derived channels over a long run, as the window works them out when
// a definition is added (every stored row, each value into a plot store of
// its own) and as it does live (one row at a time), and the CLI's path
// (rows only, no store).
//
//   bench_derived [ROWS]
#include "derivedseries.h"
#include "derivedvalue.h"
#include "plotstore.h"

#include <QElapsedTimer>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 16;

// Channels can be named by position (ch0) or by display name. The first definition uses display
// names, so it parses only because main() sets those two names beforehand.
const char* const kDefinitions[] = {
    "slip = Engine speed - Turbine speed",
    "ratio = ch0 / ch1",
    "accel = rate(ch2)",
    "pressure = lowpass(ch3, 0.05)",
    "smooth = mean(ch4, 0.1)",
    "energy = integral(ch5)",
    "upper = if(ch6 > ch7, ch6, ch7)",
    "limited = clamp(abs(ch0 - ch1) * 2, 0, 5000) + delta(ch2)",
};

// A sine between 1000 and 3000 plus a small ripple of 0 to 12, different for each channel and the
// same in every run. Values stay at 1000 or above, so the ratio definition doesn't divide by zero.
qint32 channelValue(int channel, qint64 row)
{
    return qint32(2000 + 1000 * std::sin(row * 0.001 * (channel + 1)) + (row * (channel + 7)) % 13);
}

} // namespace

int main(int argc, char* argv[])
{
    // The default of 3,600,000 rows is one hour at one row per millisecond.
    const qint64 rows = argc > 1 ? std::atoll(argv[1]) : 3600000;
    DerivedNames names;
    for (int k = 0; k < kChannels; ++k)
        names.channels.append(QStringLiteral("data %1").arg(k + 1));
    names.channels[0] = QStringLiteral("Engine speed");
    names.channels[1] = QStringLiteral("Turbine speed");

    std::vector<DerivedExpression> expressions;
    for (const char* text : kDefinitions) {
        expressions.push_back(DerivedExpression::parse(QString::fromLatin1(text), names));
        if (!expressions.back().isValid()) {
            std::fprintf(stderr, "%s: %s\n", text, qPrintable(expressions.back().error().text()));
            return 1;
        }
    }
    // One flat block, row after row: channel k of row r is at r * 16 + k. The default run takes
    // about 230 MB. It is filled before any clock starts.
    std::vector<qint32> table(std::size_t(rows) * kChannels);
    for (qint64 r = 0; r < rows; ++r) {
        for (int k = 0; k < kChannels; ++k)
            table[std::size_t(r) * kChannels + std::size_t(k)] = channelValue(k, r);
    }
    const auto timeOf = [](qint64 r) { return double(r) / 1000.0; };

    // Rows only: what the CLI does.
    QElapsedTimer clock;
    clock.start();
    double checksum = 0;
    for (const DerivedExpression& e : expressions) {
        // Definitions such as integral and delta depend on earlier rows, so each gets its own
        // evaluator, fed in time order from row 0.
        DerivedEvaluator evaluator(e);
        std::vector<double> inputs(e.inputs().size());
        for (qint64 r = 0; r < rows; ++r) {
            channelInputs(e, &table[std::size_t(r) * kChannels], kChannels, inputs.data());
            const double v = evaluator.step(timeOf(r), inputs.data());
            // NaN marks a row without a value; adding one would turn the whole sum into NaN.
            // Printing the sum later also keeps the compiler from dropping the work.
            if (!std::isnan(v))
                checksum += v;
        }
    }
    const double rowsOnlyMs = clock.nsecsElapsed() / 1e6;

    // Rows into a store per derived channel: what the window does.
    std::vector<std::unique_ptr<PlotStore>> stores;
    // One evaluator per definition, at the same index as its store. Here the row loop is the outer
    // one, as in live use, so all eight must keep their state side by side.
    std::vector<DerivedEvaluator> evaluators;
    for (const DerivedExpression& e : expressions) {
        // Each store gets a sixteenth of the default budget, so the eight together may use half of
        // it.
        stores.push_back(std::make_unique<PlotStore>(PlotStore::defaultBudgetBytes() / 16));
        evaluators.emplace_back(e);
    }
    // One scratch buffer for all definitions, refilled before each step; 16 entries are enough
    // because no definition here reads more than three channels.
    std::vector<double> inputs(16);
    clock.start();
    qint64 worstRowNs = 0;
    QElapsedTimer rowClock;
    for (qint64 r = 0; r < rows; ++r) {
        // Only every 1000th row is timed on its own, which keeps the clock calls from weighing on
        // the total. The worst row reported is therefore the worst of these samples.
        const bool timed = r % 1000 == 0;
        if (timed)
            rowClock.start();
        const qint32* row = &table[std::size_t(r) * kChannels];
        for (std::size_t d = 0; d < expressions.size(); ++d) {
            channelInputs(expressions[d], row, kChannels, inputs.data());
            const double v = evaluators[d].step(timeOf(r), inputs.data());
            if (std::isnan(v))
                continue;
            // The store takes 32-bit words, so each double is split into two, high word first.
            const DerivedWords w = derivedWords(v);
            const qint32 words[2] = {w.high, w.low};
            stores[d]->addRow(timeOf(r), words, 2);
        }
        if (timed)
            worstRowNs = std::max(worstRowNs, rowClock.nsecsElapsed());
    }
    // Flushing comes before the clock is read, so its cost counts towards the stored time.
    for (auto& store : stores)
        store->flush();
    const double storedMs = clock.nsecsElapsed() / 1e6;
    qint64 bytes = 0;
    for (auto& store : stores)
        bytes += store->bytesUsed();

    // Whole series with time alignment over separate inputs: the path that
    // mixes channels with CAN signal rows.
    std::vector<double> times(static_cast<std::size_t>(rows)), a(times.size()), b(times.size());
    for (qint64 r = 0; r < rows; ++r) {
        times[std::size_t(r)] = timeOf(r);
        a[std::size_t(r)] = table[std::size_t(r) * kChannels];
        b[std::size_t(r)] = table[std::size_t(r) * kChannels + 1];
    }
    const VectorSeries engine(times, a), turbine(times, b);
    clock.start();
    qint64 aligned = 0;
    // Only the first definition runs here; its inputs are passed in the order it names them,
    // engine and then turbine. The callback just counts the values produced.
    evaluateAligned(expressions[0], {&engine, &turbine}, [&aligned](double, double) { ++aligned; });
    const double alignedMs = clock.nsecsElapsed() / 1e6;

    // Milliseconds for the whole run become microseconds per row, covering all eight definitions
    // and their stores.
    const double perRowUs = storedMs * 1000.0 / double(rows);
    std::printf("rows %lld, %zu derived channels (checksum %.6g)\n", static_cast<long long>(rows), expressions.size(),
                checksum);
    std::printf("rows only (CLI):                %8.1f ms\n", rowsOnlyMs);
    std::printf("rows into plot stores (window): %8.1f ms, %.1f MB stored\n", storedMs, bytes / 1048576.0);
    std::printf("aligned series, 1 definition:   %8.1f ms (%lld values)\n", alignedMs, static_cast<long long>(aligned));
    // At 1 kHz there are 1000 rows a second, so 2 us per row is 2000 us of each second, or 0.2 %
    // of a core.
    std::printf("live: %.3f us per row for all 8, %.2f %% of a core at 1 kHz (worst sampled row %.1f us)\n", perRowUs,
                perRowUs * 1000.0 / 1e6 * 100.0, worstRowNs / 1000.0);
    return 0;
}
