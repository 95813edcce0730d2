#pragma once

#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <vector>

// One point of a curve as it is drawn: x in seconds, y the value.
struct PlotPoint
{
    double x;
    double y;
};

// A stored sample, or where the oldest samples were folded to keep within
// the memory budget, the envelope of the samples between x and xEnd.
struct StoredSample
{
    double x;
    double xEnd;
    qint32 min;
    qint32 max;
    bool exact; // one sample: x == xEnd and min == max
    double mean = 0; // of the samples folded into it; the value where exact

    qint32 value() const { return min; }
};

// Count, extremes and sum of a channel's samples over a range. Where the
// range reaches into folded rows, whole blocks count: `envelope` says so,
// and the range the figures cover may then reach past the one asked for.
struct StoredStats
{
    qint64 count = 0;
    qint32 min = 0;
    qint32 max = 0;
    qint64 sum = 0;
    bool envelope = false;

    double mean() const { return count > 0 ? double(sum) / double(count) : 0.0; }
};

struct StoredValueSpan
{
    qint32 min;
    qint32 max;
};

struct TimeSpan
{
    double first;
    double last;
};

// The logger's samples for the plot. Each row is one data response: one
// time shared by the values of channels 0 to width-1. Rows are kept in time
// order in chunks of fixed size, with the per-channel minimum and maximum of
// every block of rows and of every chunk, so any x range can be drawn at a
// given pixel width in work that grows with the pixels, not the samples.
//
// A chunk's storage grows with the rows it holds, so rows whose width keeps
// changing (each change opens a chunk) cost about what they hold.
//
// Rows may arrive out of time order (an import over an earlier range); they
// are merged in time order before the next query, equal times keeping the
// order of arrival. When the rows pass the memory budget, the oldest chunks
// keep only their block minima and maxima: their curve becomes an envelope,
// the newest chunk always stays exact.
//
// No call throws: where memory runs out the row is dropped and
// outOfMemory() tells so.
class PlotStore
{
public:
    static constexpr int kBlockRows = 64;
    static constexpr int kChunkRows = 4096;

    explicit PlotStore(qint64 budgetBytes = defaultBudgetBytes());
    ~PlotStore();
    PlotStore(const PlotStore&) = delete;
    PlotStore& operator=(const PlotStore&) = delete;

    // A quarter of the physical memory (1 GB where it cannot be read).
    static qint64 defaultBudgetBytes();
    void setBudgetBytes(qint64 bytes);
    qint64 budgetBytes() const { return budget; }

    // One row: values of channels 0..count-1 at x. A row without values
    // stores nothing. False when memory ran out and the row was dropped.
    bool addRow(double x, const qint32* values, int count);
    // Merges rows that came out of time order now rather than at the next
    // query, and folds what passes the budget.
    void flush() const;

    // ---- queries: every one sees the rows merged in time order ----

    bool isEmpty() const;
    // The widest row's channel count.
    int channelCount() const;
    qint64 rowCount() const;
    // Points stored for `channel`, folded ones included.
    qint64 pointCount(int channel) const;
    // First and last x of all rows.
    std::optional<TimeSpan> timeSpan() const;
    // The last sample of `channel` at or before x (an envelope where folded).
    std::optional<StoredSample> sampleAtOrBefore(int channel, double x) const;
    // The samples of `channel` with x0 <= x <= x1 in time order, each exact
    // or, where folded, one envelope per block of rows.
    std::vector<StoredSample> samples(int channel, double x0, double x1) const;
    // Row access in time order, for walking a curve sample by sample: the
    // row's x (in a folded chunk, its block's first x), and its sample of
    // `channel` (none where the row lacks the channel). Call flush() first.
    double rowX(qint64 row) const;
    std::optional<StoredSample> sampleAt(int channel, qint64 row) const;
    // Minimum and maximum of `channel` over x0 <= x <= x1.
    std::optional<StoredValueSpan> valueSpan(int channel, double x0, double x1) const;
    // Statistics of `channel` over x0 <= x <= x1 from the summaries: work
    // grows with the chunks and blocks in range, not with the rows.
    std::optional<StoredStats> statistics(int channel, double x0, double x1) const;
    // The first row after the folded block that holds `row`; row + 1 where
    // exact. Walks a curve sample by sample and envelope by envelope.
    qint64 nextSampleRow(qint64 row) const;
    // The first row at or after x; in a folded chunk, the first row of the
    // block whose span reaches x.
    qint64 firstRowFrom(double x) const;
    // What to draw of `channel` for the x range x0..x1 on `pixels` columns:
    // every sample where a column holds at most two, else the column's
    // minimum and maximum at its centre; plus the nearest sample outside
    // each end so the line runs to the edges.
    // `summarised` tells whether any column was drawn from its extremes.
    // From `firstColumn` on, only the columns from there and the sample
    // after the range.
    std::vector<PlotPoint> view(int channel, double x0, double x1, int pixels, bool* summarised = nullptr,
                                int firstColumn = 0) const;
    // The column of that view that holds `row` (counted in time order):
    // -1 before the range, `pixels` after it.
    int columnOfRow(double x0, double x1, int pixels, qint64 row) const;
    // Changes when stored rows move or fold; rows appended at the end leave
    // it, so a view needs only its last columns taken anew.
    quint64 layoutRevision() const;

    // x of the newest folded sample: up to there the plot shows envelopes.
    std::optional<double> envelopesUntil() const;
    // Bytes held by the rows and their summaries.
    qint64 bytesUsed() const;
    bool outOfMemory() const { return memoryFailure; }
    // Changes with every added row, so a drawn view knows when it is stale.
    quint64 revision() const { return changes; }

private:
    struct Chunk;
    struct PendingRow
    {
        double x;
        int width;
        std::size_t offset;
    };

    void mergePending();
    // Merges the stored rows of `old` from chunk oc, row orow on, with the
    // pending rows from order[next] on; the positions follow the progress.
    void mergeRows(std::vector<Chunk>& old, std::size_t& oc, int& orow, const std::vector<std::size_t>& order,
                   std::size_t& next);
    void foldToBudget(qint64 incoming = 0);
    void absorbIntoFolded(double x, const qint32* values, int width);
    void appendRow(double x, const qint32* values, int width);
    void openChunk(int width);
    void growLastChunk();
    qint64 firstRowAtOrAfter(double x) const;
    qint64 firstRowAfter(double x) const;
    std::size_t chunkOfRow(qint64 row) const;
    bool rangeSpan(int channel, qint64 begin, qint64 end, qint32& min, qint32& max) const;
    // The same, with the chunks of rows begin and end-1 known.
    bool rangeSpan(int channel, qint64 begin, qint64 end, qint32& min, qint32& max, std::size_t first,
                   std::size_t last) const;
    // Widens min/max by rows a..b-1 of chunk ci.
    void chunkSpan(int channel, std::size_t ci, int a, int b, qint32& min, qint32& max) const;
    void chunkStats(int channel, std::size_t ci, int a, int b, StoredStats& stats) const;
    // The nearest stored sample of `channel` at or before `row`, or at or after it.
    std::optional<StoredSample> sampleAtOrBeforeRow(int channel, qint64 row) const;
    std::optional<StoredSample> sampleAtOrAfterRow(int channel, qint64 row) const;
    void reserveChunkLevels(int width, std::size_t chunkCount);
    void rebuildChunkLevels();
    void prefetchRows(int channel, qint64 row, std::size_t chunk) const;
    const std::vector<qint64>& bucketRows(double x0, double x1, int pixels) const;

    qint64 budget;
    std::vector<Chunk> chunks;
    std::vector<qint64> chunkStarts; // first row of each chunk
    mutable std::size_t lastChunkFound = 0; // walks row by row look up the same chunk
    // The coarsest level: per channel, each chunk's minimum and maximum in
    // one row, so a wide column reads a few cache lines; a chunk without the
    // channel holds max/min of qint32 there.
    std::vector<std::vector<qint32>> levelMin;
    std::vector<std::vector<qint32>> levelMax;
    qint64 rows = 0;
    qint64 bytes = 0;
    int widest = 0;
    std::size_t foldedChunks = 0; // folded chunks are the oldest ones
    std::vector<PendingRow> pending;
    std::vector<qint32> pendingValues;
    mutable bool memoryFailure = false;
    quint64 changes = 0;
    quint64 layoutChanges = 0;

    // The rows at the column edges of the last view, shared by all channels.
    struct BucketCache
    {
        double x0 = 0;
        double x1 = 0;
        int pixels = 0;
        quint64 revision = ~quint64(0);
        std::vector<qint64> rows;
        std::vector<std::size_t> chunks; // per column: chunk of its first row, of its last row
    };
    mutable BucketCache buckets;
};
