// The plot store driven by an arbitrary script of batches (in and out of
// time order, of changing widths), budget changes and queries, against a
// plain model that keeps every row. Where the store is exact every answer
// equals the model's; where it folded, its envelopes hold the model's values.
#include "plotstore.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// The failed line tells which answer disagreed.
#define check(condition) \
    do { \
        if (!(condition)) { \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
            std::abort(); \
        } \
    } while (false)

// One row handed to the store. Its values vector is as wide as its batch, so a channel at or past
// that width has no value in this row.
struct Row
{
    double x;
    std::vector<qint32> values;
};

// Reads the fuzz input as a stream of numbers. Past the end take() yields zero bytes, so an
// operation cut off halfway still runs, with zeros for its remaining arguments. done() is asked
// only between operations.
class Script
{
public:
    Script(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool done() const { return at >= size; }
    // Joins the bytes with the first as the highest: 0x01 0x02 gives 258. Four bytes is the most
    // that fits the result.
    std::uint32_t take(int bytes)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | (at < size ? data[at++] : 0);
        return v;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

struct Model
{
    std::vector<Row> rows; // in order of arrival

    // Returns the rows that have the channel, by time. The pointers lead into rows, so adding a
    // row may invalidate them. Skipping narrower rows is what lets the caller index values by
    // channel unchecked.
    std::vector<const Row*> sorted(int channel) const
    {
        std::vector<const Row*> out;
        for (const Row& row : rows) {
            if (channel < int(row.values.size()))
                out.push_back(&row);
        }
        // The sort must be stable: checkRange() compares samples index by index, so rows with
        // equal x have to stay in order of arrival.
        std::stable_sort(out.begin(), out.end(), [](const Row* a, const Row* b) { return a->x < b->x; });
        return out;
    }
};

// Asks the store the same question in several ways and compares each answer with one taken from
// the model by brute force. Both ends of the range are inclusive.
void checkRange(const PlotStore& store, const Model& model, int channel, double x0, double x1)
{
    const std::optional<double> folded = store.envelopesUntil();
    const std::vector<const Row*> rows = model.sorted(channel);
    qint64 count = 0;
    qint64 sum = 0;
    qint32 min = std::numeric_limits<qint32>::max();
    qint32 max = std::numeric_limits<qint32>::min();
    std::vector<const Row*> inRange;
    for (const Row* row : rows) {
        if (row->x < x0 || row->x > x1)
            continue;
        const qint32 v = row->values[std::size_t(channel)];
        ++count;
        sum += v;
        min = std::min(min, v);
        max = std::max(max, v);
        inRange.push_back(row);
    }
    const auto stats = store.statistics(channel, x0, x1);
    const auto span = store.valueSpan(channel, x0, x1);
    const std::vector<StoredSample> samples = store.samples(channel, x0, x1);
    // The range is exact when nothing was folded or when it starts strictly after the folded part.
    // A range that starts exactly at the fold boundary counts as folded.
    const bool exact = !folded || x0 > *folded;
    if (exact) {
        check(stats.has_value() == (count > 0));
        check(span.has_value() == (count > 0));
        check(samples.size() == inRange.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            check(samples[i].exact);
            check(samples[i].x == inRange[i]->x);
            check(samples[i].min == inRange[i]->values[std::size_t(channel)]);
        }
        if (stats) {
            check(!stats->envelope);
            check(stats->count == count && stats->sum == sum && stats->min == min && stats->max == max);
            check(span->min == min && span->max == max);
        }
    } else if (count > 0) {
        // Whole blocks: at least what the model holds in the range.
        check(stats && span);
        check(stats->count >= count && stats->min <= min && stats->max >= max);
        check(span->min <= min && span->max >= max);
    }
    // Every sample the model holds in range lies in an answered envelope.
    std::size_t k = 0;
    // Exact ranges were compared one by one above, so they loop over an empty list here.
    for (const Row* row : exact ? std::vector<const Row*>() : inRange) {
        // Rows ascend in x, so an envelope that ends before this row cannot hold a later one
        // either, and k never has to go back.
        while (k < samples.size() && samples[k].xEnd < row->x)
            ++k;
        const qint32 v = row->values[std::size_t(channel)];
        bool held = false;
        for (std::size_t j = k; j < samples.size() && samples[j].x <= row->x && !held; ++j)
            held = samples[j].min <= v && v <= samples[j].max && row->x <= samples[j].xEnd;
        check(held);
    }
    // The sample at or before x1, exact beyond the folded part.
    const auto before = store.sampleAtOrBefore(channel, x1);
    // The rows are sorted, so the last match is the newest one. Among equal times it is the row
    // that arrived last.
    const Row* last = nullptr;
    for (const Row* row : rows) {
        if (row->x <= x1)
            last = row;
    }
    if (last)
        check(before.has_value());
    if (exact || !folded || x1 > *folded)
        check(before.has_value() == (last != nullptr));
    if (before && before->exact) {
        check(before->x == last->x && before->min == last->values[std::size_t(channel)]);
    } else if (before) {
        check(before->x <= x1);
    }
    // Gives 1 to 300 pixels: a span of 80000 leaves 200 after the modulo and so asks for 201.
    const int pixels = 1 + int(std::uint32_t(x1 - x0) % 300);
    const std::vector<PlotPoint> points = store.view(channel, x0, x1, pixels);
    // Each point is searched among all rows of the channel, so the check is left out above 3000
    // rows to keep one input fast.
    for (const PlotPoint& p : rows.size() <= 3000 ? points : std::vector<PlotPoint>()) {
        bool found = false;
        for (const Row* row : rows)
            found = found || row->values[std::size_t(channel)] == qint32(p.y);
        check(found || folded);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Script script(data, size);
    PlotStore store(qint64(script.take(2)) * 256);
    Model model;
    std::uint32_t seed = 1;
    // A linear congruential generator with a fixed seed, so the same input always builds the same
    // rows. The shift drops the low bits, which repeat after short periods.
    const auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    qint64 totalRows = 0;
    while (!script.done()) {
        const std::uint32_t op = script.take(1) % 5;
        if (op <= 1) {
            // A batch: start, count, width, step and value range.
            const double start = double(qint16(script.take(2)));
            const int count = int(script.take(2) % 6000);
            const int width = int(script.take(1) % 12);
            // Steps run from 0 to 1.75 in quarters. A step of 0 gives the whole batch one time,
            // which tests the order of equal times.
            const double step = double(script.take(1) % 8) / 4.0;
            const std::uint32_t spread = 1u + script.take(1) * 64;
            // Limits the rows of one input. The loop ends here, but the closing comparisons still
            // run on what was added.
            if (totalRows + count > 60000)
                break;
            totalRows += count;
            std::vector<qint32> values(static_cast<std::size_t>(width));
            for (int i = 0; i < count; ++i) {
                // Centres the values around zero: a spread of 65 gives -32 to 32.
                for (qint32& v : values)
                    v = qint32(random() % spread) - qint32(spread / 2);
                const double x = start + step * i;
                check(store.addRow(x, values.data(), width));
                // The store must accept a row of width 0, but such a row holds no value, so the
                // model leaves it out.
                if (width > 0)
                    model.rows.push_back({x, values});
            }
        } else if (op == 2) {
            store.flush();
        } else if (op == 3) {
            store.setBudgetBytes(qint64(script.take(2)) * 256);
        } else {
            // Batches are at most 11 wide, so channels 11 and 12 never hold a value and test
            // queries for an absent channel.
            const int channel = int(script.take(1) % 13);
            const double a = double(qint16(script.take(2)));
            const double b = a + double(script.take(2) % 20000) / 2.0;
            checkRange(store, model, channel, a, b);
        }
    }
    std::size_t stored = 0;
    for (const Row& row : model.rows)
        stored += row.values.empty() ? 0 : 1;
    // The row counts are compared only while nothing has been folded.
    if (!store.envelopesUntil())
        check(store.rowCount() == qint64(stored));
    for (int channel = 0; channel < 12; ++channel)
        checkRange(store, model, channel, -40000.0, 40000.0);
    return 0;
}
