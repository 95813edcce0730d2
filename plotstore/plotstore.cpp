/*
 * Stores rows of channel values in time-ordered chunks that keep extremes and sums per block and
 * per chunk. addRow appends rows that arrive in order and parks late ones in pending, which flush
 * merges before a time query reads the chunks. When bytes would pass the budget, foldToBudget
 * releases the raw rows of the oldest chunks, so a folded prefix answers from block summaries
 * alone. Queries turn times into row numbers and those into chunks through chunkStarts, then read
 * whole chunks and blocks from summaries and the rest row by row.
 */
#include "plotstore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Swapping with an empty vector gives the storage back. clear() would keep the capacity, and
// folding a chunk would then free nothing.
template <typename T>
void release(std::vector<T>& v)
{
    std::vector<T>().swap(v);
}

} // namespace

// A run of rows of equal width, stored channel by channel so that one channel is contiguous. With
// a capacity of 1000, row 5 of channel 2 is at values[2005]. The strides follow the capacity, not
// the rows in use, so an index worked out before resize is stale after it.
struct PlotStore::Chunk
{
    int width = 0;
    int rows = 0;
    int capacity = 0; // rows the storage holds; grows up to kChunkRows
    // Once set, xs and values are gone. rows keeps its count, so the row numbers of later chunks
    // do not move.
    bool folded = false;
    double firstX = 0;
    double lastX = 0;
    std::vector<double> xs;          // [row]; empty once folded
    std::vector<qint32> values;      // [channel * capacity + row]; empty once folded
    std::vector<qint32> blockMin;    // [channel * blockCapacity() + block]
    std::vector<qint32> blockMax;
    // 64 bits, as sums of qint32 values soon outgrow 32.
    std::vector<qint64> blockSum;
    // Samples of a block besides its rows: rows absorbed once folded, less
    // the rows that lack a channel the chunk gained then. Empty when none.
    std::vector<qint32> blockExtra;
    std::vector<double> blockFirst;  // x of the first and last row of each block
    std::vector<double> blockLast;
    std::vector<qint32> chunkMin;    // [channel]
    std::vector<qint32> chunkMax;
    std::vector<qint64> chunkSum;
    std::vector<qint32> chunkExtra;  // [channel], empty when none

    // Width 0 allocates nothing; mergeRows assigns such a shell to free a chunk it has used up.
    // Otherwise storage starts with room for one row, and growLastChunk enlarges it as rows
    // arrive.
    explicit Chunk(int width = 0) : width(width)
    {
        if (width == 0)
            return;
        chunkMin.resize(std::size_t(width));
        chunkMax.resize(std::size_t(width));
        chunkSum.resize(std::size_t(width));
        resize(1);
    }

    // Rounds up, so kBlockRows + 1 rows need two blocks.
    static int blocksFor(int rowCapacity) { return (rowCapacity + kBlockRows - 1) / kBlockRows; }
    int blockCapacity() const { return blocksFor(capacity); }

    // Moves every channel's run to the new stride.
    template <typename T>
    static void restride(std::vector<T>& v, int width, int oldStride, int newStride)
    {
        // Two channels going from stride 2 to 4: a0 a1 b0 b1 becomes a0 a1 0 0 b0 b1 0 0. With an
        // old stride of 0 there is nothing to copy and the result is zeros.
        std::vector<T> grown(std::size_t(width) * std::size_t(newStride));
        for (int ch = 0; ch < width && oldStride > 0; ++ch)
            std::copy_n(v.begin() + std::ptrdiff_t(ch) * oldStride, oldStride,
                        grown.begin() + std::ptrdiff_t(ch) * newStride);
        v.swap(grown);
    }

    // Builds the larger arrays as copies and swaps them in after the last allocation. If memory
    // runs out on the way, the chunk is still whole at its old capacity.
    void resize(int newCapacity)
    {
        const int oldBlocks = blockCapacity();
        const int newBlocks = blocksFor(newCapacity);
        std::vector<double> grownXs(xs);
        grownXs.resize(std::size_t(newCapacity));
        std::vector<qint32> grownValues(values);
        restride(grownValues, width, capacity, newCapacity);
        // While the capacity grows within the same number of blocks, the summaries keep their
        // stride and can stay where they are.
        if (newBlocks != oldBlocks) {
            std::vector<qint32> lo(blockMin), hi(blockMax);
            std::vector<qint64> sum(blockSum);
            std::vector<double> first(blockFirst), last(blockLast);
            restride(lo, width, oldBlocks, newBlocks);
            restride(hi, width, oldBlocks, newBlocks);
            restride(sum, width, oldBlocks, newBlocks);
            first.resize(std::size_t(newBlocks));
            last.resize(std::size_t(newBlocks));
            blockMin.swap(lo);
            blockMax.swap(hi);
            blockSum.swap(sum);
            blockFirst.swap(first);
            blockLast.swap(last);
        }
        xs.swap(grownXs);
        values.swap(grownValues);
        capacity = newCapacity;
    }

    // Eight bytes for a row's x and four for each channel's value: 1000 rows of 3 channels take
    // 20000 bytes.
    static qint64 rawBytes(int width, int capacity) { return qint64(capacity) * (8 + 4 * qint64(width)); }
    static qint64 summaryBytes(int width, int capacity)
    {
        // Per block, 16 bytes for its first and last x and 16 per channel for minimum, maximum and
        // sum; then 16 per channel for the chunk's own. Three channels cost 64 bytes a block plus
        // 48.
        return qint64(blocksFor(capacity)) * (16 + 16 * qint64(width)) + 16 * qint64(width);
    }
    // The share of this chunk in the store's `bytes`. Whoever changes a chunk must take off the
    // old figure and add the new one, or the budget drifts.
    qint64 allocated() const
    {
        if (width == 0)
            return 0;
        return qint64(sizeof(Chunk)) + summaryBytes(width, capacity) + (folded ? 0 : rawBytes(width, capacity))
               + qint64(blockExtra.size() + chunkExtra.size()) * 4;
    }
    int blockCount() const { return (rows + kBlockRows - 1) / kBlockRows; }
    // The last block may be partly filled.
    int rowsInBlock(int block) const { return std::min(kBlockRows, rows - block * kBlockRows); }
    std::size_t blockIndex(int channel, int block) const
    {
        return std::size_t(channel) * std::size_t(blockCapacity()) + std::size_t(block);
    }
    // Rows and samples differ once late rows are absorbed. In a block of 10 rows, a channel gained
    // later has an extra of -10 and so 0 samples; the first value absorbed makes it 1.
    qint64 blockSamples(int channel, int block) const
    {
        return rowsInBlock(block) + (blockExtra.empty() ? 0 : blockExtra[blockIndex(channel, block)]);
    }
    qint64 chunkSamples(int channel) const
    {
        return rows + (chunkExtra.empty() ? 0 : chunkExtra[std::size_t(channel)]);
    }
    const qint32* raw(int channel) const { return &values[std::size_t(channel) * std::size_t(capacity)]; }
    qint32 value(int channel, int row) const { return raw(channel)[row]; }

    // A folded chunk takes the channels of a wider row absorbed into it;
    // its rows so far have none of them.
    void widenFolded(int newWidth)
    {
        // The block stride does not change here, so the new channels are simply appended behind
        // the old ones and nothing has to move.
        const int blocks = blockCapacity();
        // The counters must exist at the old width first: the old channels get 0, while the resize
        // below adds the new ones.
        if (blockExtra.empty())
            blockExtra.assign(std::size_t(width) * std::size_t(blocks), 0);
        if (chunkExtra.empty())
            chunkExtra.assign(std::size_t(width), 0);
        // A minimum above the maximum means no value yet, and the first value absorbed replaces
        // both.
        blockMin.resize(std::size_t(newWidth) * std::size_t(blocks), std::numeric_limits<qint32>::max());
        blockMax.resize(std::size_t(newWidth) * std::size_t(blocks), std::numeric_limits<qint32>::min());
        blockSum.resize(std::size_t(newWidth) * std::size_t(blocks), 0);
        blockExtra.resize(std::size_t(newWidth) * std::size_t(blocks), 0);
        for (int ch = width; ch < newWidth; ++ch) {
            // The negative count cancels the block's rows, none of which has this channel. Blocks
            // not in use stay at 0.
            for (int b = 0; b < blocks; ++b)
                blockExtra[std::size_t(ch) * std::size_t(blocks) + std::size_t(b)] = b < blockCount() ? -rowsInBlock(b) : 0;
        }
        chunkMin.resize(std::size_t(newWidth), std::numeric_limits<qint32>::max());
        chunkMax.resize(std::size_t(newWidth), std::numeric_limits<qint32>::min());
        chunkSum.resize(std::size_t(newWidth), 0);
        chunkExtra.resize(std::size_t(newWidth), -rows);
        // Set last, as the loop above needs the old width to find the new channels.
        width = newWidth;
    }
};

PlotStore::PlotStore(qint64 budgetBytes) : budget(budgetBytes) {}

PlotStore::~PlotStore() = default;

// A quarter of the physical memory, so 8 GiB give 2 GiB, or 1 GiB where the system does not tell.
// The page count is widened before the multiplication so that it cannot overflow a 32-bit long.
qint64 PlotStore::defaultBudgetBytes()
{
#ifdef Q_OS_UNIX
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        return qint64(pages) * pageSize / 4;
#endif
    return qint64(1) << 30;
}

// A smaller budget folds at once. A larger one does not bring back rows already folded.
void PlotStore::setBudgetBytes(qint64 bytesAllowed)
{
    budget = bytesAllowed;
    foldToBudget();
}

// Takes one row; false means memory ran out and the row was not stored.
bool PlotStore::addRow(double x, const qint32* values, int count)
{
    // Such a row is skipped but reported as success. A NaN time has no place in the order the
    // binary searches depend on.
    if (count <= 0 || std::isnan(x))
        return true;
    try {
        // Once a row is pending, the following ones wait as well, even those in order, until a
        // flush merges them together. A time equal to the last one still counts as in order.
        if (pending.empty() && (chunks.empty() || x >= chunks.back().lastX)) {
            appendRow(x, values, count);
        } else {
            // The values go in before the record that points at them. If the second step throws, a
            // few unused values remain instead of a record without values.
            pendingValues.insert(pendingValues.end(), values, values + count);
            pending.push_back({x, count, pendingValues.size() - std::size_t(count)});
        }
    } catch (const std::bad_alloc&) {
        memoryFailure = true;
        return false;
    }
    widest = std::max(widest, count);
    // A new revision makes cached column edges and drawn points out of date.
    ++changes;
    return true;
}

// Adds an empty chunk at the end. Folding and the allocations for starts and levels come before
// the push, so a failure there leaves chunks, chunkStarts and the levels matching each other.
void PlotStore::openChunk(int width)
{
    Chunk chunk(width);
    const qint64 incoming = chunk.allocated();
    if (bytes + incoming > budget)
        foldToBudget(incoming);
    if (chunkStarts.size() == chunkStarts.capacity())
        chunkStarts.reserve(2 * chunkStarts.size() + 1);
    reserveChunkLevels(width, chunks.size() + 1);
    chunks.push_back(std::move(chunk));
    // The slot may hold values left over from before a merge, so each channel is reset to no
    // value, including those this chunk lacks.
    for (std::vector<qint32>& level : levelMin)
        level[chunks.size() - 1] = std::numeric_limits<qint32>::max();
    for (std::vector<qint32>& level : levelMax)
        level[chunks.size() - 1] = std::numeric_limits<qint32>::min();
    // The number of the chunk's first row. This cannot throw, as the room was reserved above.
    chunkStarts.push_back(rows);
    bytes += incoming;
}

void PlotStore::growLastChunk()
{
    Chunk& c = chunks.back();
    // Doubling keeps the copying cheap per row while a short recording stays small; a chunk stops
    // growing at kChunkRows.
    const int grown = std::min(kChunkRows, 2 * c.capacity);
    const qint64 incoming = Chunk::rawBytes(c.width, grown) + Chunk::summaryBytes(c.width, grown)
                            - Chunk::rawBytes(c.width, c.capacity) - Chunk::summaryBytes(c.width, c.capacity);
    // Folding leaves the last chunk alone and does not move the chunks, so the reference stays
    // valid and the chunk still has its rows.
    if (bytes + incoming > budget)
        foldToBudget(incoming);
    const qint64 before = c.allocated();
    c.resize(grown);
    bytes += c.allocated() - before;
}

// Writes a row at the end and brings the summaries of its block and chunk up to date as it goes.
// The caller must ensure that x is not before the last stored x; nothing here checks it.
void PlotStore::appendRow(double x, const qint32* values, int width)
{
    // A folded chunk last (a merge that kept only folded ones) has released
    // its rows: the row goes to a chunk of its own.
    if (chunks.empty() || chunks.back().folded || chunks.back().width != width || chunks.back().rows == kChunkRows)
        openChunk(width);
    else if (chunks.back().rows == chunks.back().capacity)
        growLastChunk();
    Chunk& c = chunks.back();
    const std::size_t ci = chunks.size() - 1;
    const int r = c.rows;
    const int block = r / kBlockRows;
    const bool blockStarts = r % kBlockRows == 0;
    const std::size_t stride = std::size_t(c.capacity);
    const std::size_t blockStride = std::size_t(c.blockCapacity());
    c.xs[std::size_t(r)] = x;
    for (int ch = 0; ch < width; ++ch) {
        const qint32 v = values[ch];
        c.values[std::size_t(ch) * stride + std::size_t(r)] = v;
        const std::size_t bi = std::size_t(ch) * blockStride + std::size_t(block);
        qint32& bmin = c.blockMin[bi];
        qint32& bmax = c.blockMax[bi];
        // The first row overwrites the block's summary, because fresh storage is filled with
        // zeros. Taking the minimum of 0 and a first value of 5 would leave a 0 that was never
        // recorded.
        if (blockStarts) {
            bmin = bmax = v;
            c.blockSum[bi] = v;
        } else {
            bmin = std::min(bmin, v);
            bmax = std::max(bmax, v);
            c.blockSum[bi] += v;
        }
        if (r == 0) {
            c.chunkMin[std::size_t(ch)] = c.chunkMax[std::size_t(ch)] = v;
            c.chunkSum[std::size_t(ch)] = v;
        } else {
            c.chunkMin[std::size_t(ch)] = std::min(c.chunkMin[std::size_t(ch)], v);
            c.chunkMax[std::size_t(ch)] = std::max(c.chunkMax[std::size_t(ch)], v);
            c.chunkSum[std::size_t(ch)] += v;
        }
        // The levels repeat the chunk's extremes in one contiguous row per channel, which
        // rangeSpan scans without touching the chunks. They have to follow each appended row.
        levelMin[std::size_t(ch)][ci] = c.chunkMin[std::size_t(ch)];
        levelMax[std::size_t(ch)][ci] = c.chunkMax[std::size_t(ch)];
    }
    if (blockStarts)
        c.blockFirst[std::size_t(block)] = x;
    c.blockLast[std::size_t(block)] = x;
    if (r == 0)
        c.firstX = x;
    c.lastX = x;
    // Both counts rise after the data is in place; they decide which entries readers look at.
    ++c.rows;
    ++rows;
}

void PlotStore::reserveChunkLevels(int width, std::size_t chunkCount)
{
    // Entries past the last chunk are left over from merges; a new chunk
    // sets its own.
    if (levelMin.size() < std::size_t(width)) {
        levelMin.resize(std::size_t(width));
        levelMax.resize(std::size_t(width));
    }
    // Takes the current length when it is larger, so rows never shrink and new channels get the
    // same length as the others. Needs at least one channel, or front() has nothing to return.
    const std::size_t size = std::max(chunkCount, levelMin.front().size());
    for (std::size_t ch = 0; ch < levelMin.size(); ++ch) {
        if (levelMin[ch].size() < size) {
            // A channel new to the store has no values in the older chunks.
            levelMin[ch].resize(size, std::numeric_limits<qint32>::max());
            levelMax[ch].resize(size, std::numeric_limits<qint32>::min());
        }
    }
}

// Copies each chunk's extremes into the levels again. A merge needs this because chunks change
// position and folded ones may have absorbed new extremes. The level rows must already be at least
// as long as chunks.
void PlotStore::rebuildChunkLevels()
{
    for (std::size_t ch = 0; ch < levelMin.size(); ++ch) {
        for (std::size_t ci = 0; ci < chunks.size(); ++ci) {
            const bool has = int(ch) < chunks[ci].width;
            levelMin[ch][ci] = has ? chunks[ci].chunkMin[ch] : std::numeric_limits<qint32>::max();
            levelMax[ch][ci] = has ? chunks[ci].chunkMax[ch] : std::numeric_limits<qint32>::min();
        }
    }
}

void PlotStore::foldToBudget(qint64 incoming)
{
    // The newest chunk stays exact whatever the budget.
    while (bytes + incoming > budget && foldedChunks + 1 < chunks.size()) {
        // The folded chunks form a prefix and foldedChunks is its length. Other code relies on
        // this: the chunk at foldedChunks - 1 is the newest folded one, and those from
        // foldedChunks on still have their rows.
        Chunk& c = chunks[foldedChunks++];
        if (c.folded)
            continue;
        // Points already drawn from these rows now have to come from block summaries, so views
        // cannot just be extended.
        ++layoutChanges;
        // Taken off before and added after the release, so that the difference is exactly the raw
        // rows freed.
        bytes -= c.allocated();
        c.folded = true;
        release(c.xs);
        release(c.values);
        bytes += c.allocated();
    }
}

void PlotStore::flush() const
{
    // Merging changes the layout from within const calls. Reads of one store from several threads
    // therefore need a lock around them.
    const_cast<PlotStore*>(this)->mergePending();
}

void PlotStore::absorbIntoFolded(double x, const qint32* values, int width)
{
    // The first folded chunk that ends at or after x takes the row. If there is none, the last
    // folded chunk does.
    const auto it = std::partition_point(chunks.begin(), chunks.begin() + std::ptrdiff_t(foldedChunks),
                                         [x](const Chunk& c) { return c.lastX < x; });
    Chunk& c = it == chunks.begin() + std::ptrdiff_t(foldedChunks) ? chunks[foldedChunks - 1] : *it;
    const qint64 before = c.allocated();
    if (width > c.width)
        c.widenFolded(width);
    if (c.blockExtra.empty())
        c.blockExtra.assign(std::size_t(c.width) * std::size_t(c.blockCapacity()), 0);
    if (c.chunkExtra.empty())
        c.chunkExtra.assign(std::size_t(c.width), 0);
    // The first block that ends at or after x takes the row. With blocks from 0 to 9 and from 20
    // to 29, a row at 15 goes to the second, which then starts at 15.
    const int blocks = c.blockCount();
    const int block = int(std::partition_point(c.blockLast.begin(), c.blockLast.begin() + blocks,
                                               [x](double last) { return last < x; })
                          - c.blockLast.begin());
    const int b = std::min(block, blocks - 1);
    // The block's span takes in the row's time, also where it fell in a gap.
    c.blockFirst[std::size_t(b)] = std::min(c.blockFirst[std::size_t(b)], x);
    c.blockLast[std::size_t(b)] = std::max(c.blockLast[std::size_t(b)], x);
    c.firstX = std::min(c.firstX, x);
    c.lastX = std::max(c.lastX, x);
    // Channels beyond the row's width keep their figures, as the row says nothing about them.
    for (int ch = 0; ch < width; ++ch) {
        const std::size_t i = c.blockIndex(ch, b);
        c.blockMin[i] = std::min(c.blockMin[i], values[ch]);
        c.blockMax[i] = std::max(c.blockMax[i], values[ch]);
        c.blockSum[i] += values[ch];
        // The sample is counted here and not in rows: raising rows would shift the row numbers of
        // the chunks behind this one.
        ++c.blockExtra[i];
        c.chunkMin[std::size_t(ch)] = std::min(c.chunkMin[std::size_t(ch)], values[ch]);
        c.chunkMax[std::size_t(ch)] = std::max(c.chunkMax[std::size_t(ch)], values[ch]);
        c.chunkSum[std::size_t(ch)] += values[ch];
        ++c.chunkExtra[std::size_t(ch)];
    }
    bytes += c.allocated() - before;
}

// Puts the parked rows in their place in three steps: sort them by time, absorb those within the
// folded part, then rebuild the exact chunks from the first one affected. The levels are refreshed
// at the end because both kinds of change alter them.
void PlotStore::mergePending()
{
    if (pending.empty())
        return;
    ++layoutChanges;
    try {
        // Sorts indices instead of rows, so the values need not move. The sort is stable, which
        // keeps late rows of equal time in order of arrival.
        std::vector<std::size_t> order(pending.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return pending[a].x < pending[b].x; });
        std::size_t next = 0;
        // Rows older than the exact part only widen the envelope they fall in.
        if (foldedChunks > 0) {
            const double foldedLast = chunks[foldedChunks - 1].lastX;
            for (; next < order.size() && pending[order[next]].x <= foldedLast; ++next) {
                const PendingRow& p = pending[order[next]];
                absorbIntoFolded(p.x, &pendingValues[p.offset], p.width);
            }
        }
        if (next < order.size()) {
            // Equal times keep their order of arrival: stored rows first.
            const double firstX = pending[order[next]].x;
            // Chunks that end at or before the first late row are left as they are. A late row
            // near the end thus rebuilds a few chunks, not the whole store.
            const auto split = std::partition_point(chunks.begin() + std::ptrdiff_t(foldedChunks), chunks.end(),
                                                    [firstX](const Chunk& c) { return c.lastX <= firstX; });
            const std::size_t keep = std::size_t(split - chunks.begin());
            // The chunks are moved out, not copied. bytes still counts them until mergeRows has
            // used each one up.
            std::vector<Chunk> old(std::make_move_iterator(split), std::make_move_iterator(chunks.end()));
            chunks.erase(split, chunks.end());
            chunkStarts.resize(keep);
            // Row numbers continue after the kept chunks: if the last one starts at 1000 and has
            // 500 rows, the next row is 1500.
            rows = keep > 0 ? chunkStarts[keep - 1] + chunks[keep - 1].rows : 0;

            std::size_t oc = 0;
            int orow = 0;
            try {
                mergeRows(old, oc, orow, order, next);
            } catch (const std::bad_alloc&) {
                // The stored rows not yet merged go back as they were; only
                // the rest of the chunk being copied and the new rows are lost.
                memoryFailure = true;
                for (std::size_t k = oc + 1; k < old.size(); ++k) {
                    // Room is made before the push, so that chunks and chunkStarts stay equally
                    // long if memory runs out again.
                    chunkStarts.reserve(chunkStarts.size() + 1);
                    reserveChunkLevels(old[k].width, chunks.size() + 1);
                    chunks.push_back(std::move(old[k]));
                    chunkStarts.push_back(rows);
                    rows += chunks.back().rows;
                }
            }
        }
        // Rows merged into folded chunks may have brought new channels.
        reserveChunkLevels(std::max(widest, 1), chunks.size());
    } catch (const std::bad_alloc&) {
        memoryFailure = true;
    }
    rebuildChunkLevels();
    // A merge cut short never took the lost chunk off bytes, so the total is counted afresh from
    // what is there.
    if (memoryFailure) {
        bytes = 0;
        for (const Chunk& c : chunks)
            bytes += c.allocated();
    }
    // Both go together: the offsets in pending point into pendingValues.
    release(pending);
    release(pendingValues);
}

// Merges the old chunks and the sorted late rows through appendRow, which fills new chunks and
// their summaries. The three positions are references, so that after a failed allocation the
// caller knows which old chunks are still unread.
void PlotStore::mergeRows(std::vector<Chunk>& old, std::size_t& oc, int& orow, const std::vector<std::size_t>& order,
                          std::size_t& next)
{
    // Values are stored by channel but appended by row, so each old row is first gathered here.
    // widest is enough, as no chunk is wider.
    std::vector<qint32> row(std::size_t(std::max(widest, 1)));
    while (oc < old.size() || next < order.size()) {
        // On equal times the stored row goes first, since it arrived earlier. The old chunks lie
        // behind the folded prefix, so their xs can be read.
        const bool takeOld =
            oc < old.size() && (next >= order.size() || old[oc].xs[std::size_t(orow)] <= pending[order[next]].x);
        if (takeOld) {
            Chunk& c = old[oc];
            for (int ch = 0; ch < c.width; ++ch)
                row[std::size_t(ch)] = c.value(ch, orow);
            appendRow(c.xs[std::size_t(orow)], row.data(), c.width);
            if (++orow == c.rows) {
                // Each old chunk is freed as soon as its last row is copied, so the rows are not
                // held twice for the whole merge.
                bytes -= c.allocated();
                c = Chunk();
                ++oc;
                orow = 0;
            }
        } else {
            const PendingRow& p = pending[order[next]];
            appendRow(p.x, &pendingValues[p.offset], p.width);
            ++next;
        }
    }
}

bool PlotStore::isEmpty() const
{
    // Rows still pending count as content; no merge is needed to answer this.
    return rows == 0 && pending.empty();
}

int PlotStore::channelCount() const
{
    return widest;
}

// Folded chunks count with the rows they had when folded. Rows absorbed later are left out here
// but appear in pointCount.
qint64 PlotStore::rowCount() const
{
    flush();
    return rows;
}

qint64 PlotStore::pointCount(int channel) const
{
    flush();
    qint64 count = 0;
    for (const Chunk& c : chunks) {
        // Rows in chunks too narrow for the channel do not count for it.
        if (channel < c.width)
            count += c.chunkSamples(channel);
    }
    return count;
}

std::optional<TimeSpan> PlotStore::timeSpan() const
{
    flush();
    if (chunks.empty())
        return std::nullopt;
    return TimeSpan{chunks.front().firstX, chunks.back().lastX};
}

std::optional<double> PlotStore::envelopesUntil() const
{
    flush();
    if (foldedChunks == 0)
        return std::nullopt;
    // The folded chunks come first in time, so the end of the last one bounds them all.
    return chunks[foldedChunks - 1].lastX;
}

// Includes the room reserved for parked rows, which `bytes` and so the budget check leave out.
qint64 PlotStore::bytesUsed() const
{
    return bytes + qint64(pending.capacity() * sizeof(PendingRow) + pendingValues.capacity() * sizeof(qint32));
}

// Needs a row from 0 to below rows. Lookups tend to come in runs, so the chunk found last is tried
// before searching.
std::size_t PlotStore::chunkOfRow(qint64 row) const
{
    const std::size_t last = lastChunkFound;
    if (last < chunks.size() && chunkStarts[last] <= row && row < chunkStarts[last] + chunks[last].rows)
        return last;
    // With chunks starting at 0, 100 and 200, row 150 finds the start 200 at position 2, and one
    // back is chunk 1.
    return lastChunkFound = std::size_t(std::upper_bound(chunkStarts.begin(), chunkStarts.end(), row) - chunkStarts.begin()) - 1;
}

namespace {

// First row of `c` whose x is not before `x` (after it, when `after`); in a
// folded chunk, the first row of the block that holds it (of the block
// after it, when `after`).
template <typename Chunk>
int firstRowInChunk(const Chunk& c, double x, bool after)
{
    const auto before = [x, after](double v) { return after ? v <= x : v < x; };
    if (!c.folded)
        return int(std::partition_point(c.xs.begin(), c.xs.begin() + c.rows, before) - c.xs.begin());
    // A block counts from its first row to its last: after x is the first
    // block that starts after it, so the block holding x stays in.
    const int blocks = (c.rows + PlotStore::kBlockRows - 1) / PlotStore::kBlockRows;
    // For blocks from 0 to 9 and from 20 to 29 and x = 5, the plain search stops at block 0, which
    // ends at 9, and the `after` search at block 1, which starts at 20. A range from 5 to 5 thus
    // holds block 0 whole.
    const std::vector<double>& edge = after ? c.blockFirst : c.blockLast;
    const int block = int(std::partition_point(edge.begin(), edge.begin() + blocks, before) - edge.begin());
    // The last block may be partly filled, so a multiple of kBlockRows can lie past the chunk's
    // end.
    return std::min(c.rows, block * PlotStore::kBlockRows);
}

} // namespace

// Together with firstRowAfter this turns a closed time range into a half-open row range. Late rows
// must have been merged before. Returns rows when there is none.
qint64 PlotStore::firstRowAtOrAfter(double x) const
{
    const auto it = std::partition_point(chunks.begin(), chunks.end(), [x](const Chunk& c) { return c.lastX < x; });
    if (it == chunks.end())
        return rows;
    const std::size_t ci = std::size_t(it - chunks.begin());
    return chunkStarts[ci] + firstRowInChunk(*it, x, false);
}

// Skips chunks that end at x too, so rows exactly at the end of a range are included in it.
qint64 PlotStore::firstRowAfter(double x) const
{
    const auto it = std::partition_point(chunks.begin(), chunks.end(), [x](const Chunk& c) { return c.lastX <= x; });
    if (it == chunks.end())
        return rows;
    const std::size_t ci = std::size_t(it - chunks.begin());
    return chunkStarts[ci] + firstRowInChunk(*it, x, true);
}

namespace {

// Widens [min, max] by n values from `lo` (minima) and `hi` (maxima); plain
// loops over contiguous memory, which the compiler vectorises.
inline void widen(const qint32* lo, const qint32* hi, int n, qint32& min, qint32& max)
{
    // Works on locals because min and max are qint32 like the arrays; through the references, each
    // store might have to be assumed to change lo or hi.
    qint32 a = min;
    qint32 b = max;
    for (int i = 0; i < n; ++i) {
        a = std::min(a, lo[i]);
        b = std::max(b, hi[i]);
    }
    min = a;
    max = b;
}

} // namespace

bool PlotStore::rangeSpan(int channel, qint64 begin, qint64 end, qint32& min, qint32& max) const
{
    if (begin >= end)
        return false;
    return rangeSpan(channel, begin, end, min, max, chunkOfRow(begin), chunkOfRow(end - 1));
}

bool PlotStore::rangeSpan(int channel, qint64 begin, qint64 end, qint32& min, qint32& max, std::size_t first,
                          std::size_t last) const
{
    // Starts from an empty range with min above max. If no chunk adds a value it stays that way,
    // and the last line returns false.
    min = std::numeric_limits<qint32>::max();
    max = std::numeric_limits<qint32>::min();
    // The cast makes a negative channel huge, so it is turned away together with channels never
    // seen.
    if (begin >= end || std::size_t(channel) >= levelMin.size())
        return false;
    // With chunks of 100 rows, rows 50 to 349 read rows 50 to 99 of chunk 0 here, chunks 1 and 2
    // from the levels, and rows 0 to 49 of chunk 3 last.
    chunkSpan(channel, first, int(begin - chunkStarts[first]),
              int(std::min<qint64>(end - chunkStarts[first], chunks[first].rows)), min, max);
    if (last > first) {
        // The chunks in between from the per-channel row of chunk extremes.
        const std::size_t ch = std::size_t(channel);
        widen(&levelMin[ch][first + 1], &levelMax[ch][first + 1], int(last - first - 1), min, max);
        chunkSpan(channel, last, 0, int(end - chunkStarts[last]), min, max);
    }
    return min <= max;
}

// Widens min and max by rows a to b (b excluded) of one chunk, from the coarsest summary that
// fits. A chunk without the channel changes nothing.
void PlotStore::chunkSpan(int channel, std::size_t ci, int a, int b, qint32& min, qint32& max) const
{
    const Chunk& c = chunks[ci];
    if (channel >= c.width || a >= b)
        return;
    const std::size_t ch = std::size_t(channel);
    if (a == 0 && b == c.rows) {
        min = std::min(min, levelMin[ch][ci]);
        max = std::max(max, levelMax[ch][ci]);
        return;
    }
    const qint32* blockLo = &c.blockMin[c.blockIndex(channel, 0)];
    const qint32* blockHi = &c.blockMax[c.blockIndex(channel, 0)];
    if (c.folded) {
        // The raw rows are gone, so a block touched in part counts whole: the first is rounded
        // down and the end up.
        const int firstBlock = a / kBlockRows;
        widen(blockLo + firstBlock, blockHi + firstBlock, (b + kBlockRows - 1) / kBlockRows - firstBlock, min, max);
        return;
    }
    const qint32* raw = c.raw(channel);
    // Whole blocks from their summary; the rows either side one by one.
    const int fullFirst = (a + kBlockRows - 1) / kBlockRows;
    // When the range runs to the chunk's end, the last block counts as whole even if partly
    // filled, since its summary covers exactly the rows there are.
    const int fullEnd = b == c.rows ? c.blockCount() : b / kBlockRows;
    // Too short to hold a whole block, so the raw rows are read directly.
    if (fullFirst >= fullEnd) {
        widen(raw + a, raw + a, b - a, min, max);
        return;
    }
    // Were blocks 64 rows long, rows 10 to 199 would read 10 to 63 raw, blocks 1 and 2 from their
    // summary, and 192 to 199 raw.
    const int head = std::min(b, fullFirst * kBlockRows);
    widen(raw + a, raw + a, head - a, min, max);
    widen(blockLo + fullFirst, blockHi + fullFirst, fullEnd - fullFirst, min, max);
    const int tail = std::min(b, fullEnd * kBlockRows);
    widen(raw + tail, raw + tail, b - tail, min, max);
}

// Reads what a row stands for: its own value, or in a folded chunk the summary of its block, the
// same for each row of that block. Does not merge late rows, so row numbers must come from after a
// flush.
std::optional<StoredSample> PlotStore::sampleAt(int channel, qint64 row) const
{
    if (row < 0 || row >= rows)
        return std::nullopt;
    const std::size_t ci = chunkOfRow(row);
    const Chunk& c = chunks[ci];
    if (channel >= c.width)
        return std::nullopt;
    const int r = int(row - chunkStarts[ci]);
    if (!c.folded) {
        const qint32 v = c.value(channel, r);
        return StoredSample{c.xs[std::size_t(r)], c.xs[std::size_t(r)], v, v, true, double(v)};
    }
    const int block = r / kBlockRows;
    const qint64 count = c.blockSamples(channel, block);
    // A channel gained when a late row was absorbed may have no sample in this block. This also
    // keeps the mean from dividing by zero.
    if (count <= 0)
        return std::nullopt;
    const std::size_t i = c.blockIndex(channel, block);
    return StoredSample{c.blockFirst[std::size_t(block)], c.blockLast[std::size_t(block)], c.blockMin[i],
                        c.blockMax[i], false, double(c.blockSum[i]) / double(count)};
}

qint64 PlotStore::firstRowFrom(double x) const
{
    flush();
    return firstRowAtOrAfter(x);
}

qint64 PlotStore::nextSampleRow(qint64 row) const
{
    // A row out of range still moves on by one, so a loop stepping through rows makes progress.
    if (row < 0 || row >= rows)
        return row + 1;
    const std::size_t ci = chunkOfRow(row);
    if (!chunks[ci].folded)
        return row + 1;
    const qint64 local = row - chunkStarts[ci];
    // If a folded chunk of 100 rows starts at 1000 and blocks were 64 rows long, row 1010 would
    // lead to 1064, and row 1070 to 1100, where the chunk ends.
    return std::min(chunkStarts[ci] + chunks[ci].rows, chunkStarts[ci] + (local / kBlockRows + 1) * kBlockRows);
}

std::optional<StoredSample> PlotStore::sampleAtOrBeforeRow(int channel, qint64 row) const
{
    // Expects a row below rows; -1 is fine and finds nothing.
    while (row >= 0) {
        const std::size_t ci = chunkOfRow(row);
        const Chunk& c = chunks[ci];
        if (channel >= c.width) {
            // The whole chunk lacks the channel, so the search jumps to the row before it.
            row = chunkStarts[ci] - 1;
            continue;
        }
        if (const auto s = sampleAt(channel, row))
            return s;
        // A folded block without the channel: the block before it.
        row = chunkStarts[ci] + (row - chunkStarts[ci]) / kBlockRows * kBlockRows - 1;
    }
    return std::nullopt;
}

std::optional<StoredSample> PlotStore::sampleAtOrAfterRow(int channel, qint64 row) const
{
    // Mirrors sampleAtOrBeforeRow: jumps over chunks without the channel and steps over folded
    // blocks without a sample.
    while (row >= 0 && row < rows) {
        const std::size_t ci = chunkOfRow(row);
        if (channel >= chunks[ci].width) {
            row = chunkStarts[ci] + chunks[ci].rows;
            continue;
        }
        if (const auto s = sampleAt(channel, row))
            return s;
        row = nextSampleRow(row);
    }
    return std::nullopt;
}

// The row must exist, as there is no check. Rows of a folded block share the block's first x, so
// times still never decrease from row to row.
double PlotStore::rowX(qint64 row) const
{
    const std::size_t ci = chunkOfRow(row);
    const Chunk& c = chunks[ci];
    const int r = int(row - chunkStarts[ci]);
    return c.folded ? c.blockFirst[std::size_t(r / kBlockRows)] : c.xs[std::size_t(r)];
}

// Finds the first row after x and steps back from it. If x is before the first row, this gives -1
// and so no sample.
std::optional<StoredSample> PlotStore::sampleAtOrBefore(int channel, double x) const
{
    flush();
    qint64 row = firstRowAfter(x);
    if (row < rows) {
        // In a folded chunk that row opens the block x falls in.
        const std::size_t ci = chunkOfRow(row);
        const Chunk& c = chunks[ci];
        const int block = int(row - chunkStarts[ci]) / kBlockRows;
        if (!c.folded || c.blockFirst[std::size_t(block)] > x)
            --row;
    } else {
        --row;
    }
    return sampleAtOrBeforeRow(channel, row);
}

std::vector<StoredSample> PlotStore::samples(int channel, double x0, double x1) const
{
    flush();
    std::vector<StoredSample> out;
    // The loop goes chunk by chunk: a folded block gives one entry, while exact rows are copied
    // straight from the channel's run without a lookup for each.
    qint64 row = firstRowAtOrAfter(x0);
    const qint64 end = firstRowAfter(x1);
    while (row < end) {
        const std::size_t ci = chunkOfRow(row);
        const Chunk& c = chunks[ci];
        const qint64 chunkEnd = std::min(end, chunkStarts[ci] + c.rows);
        if (channel >= c.width) {
            row = chunkEnd;
        } else if (c.folded) {
            if (const auto s = sampleAt(channel, row))
                out.push_back(*s);
            row = std::min(chunkEnd, nextSampleRow(row));
        } else {
            const qint32* v = c.raw(channel);
            for (; row < chunkEnd; ++row) {
                const int r = int(row - chunkStarts[ci]);
                out.push_back(StoredSample{c.xs[std::size_t(r)], c.xs[std::size_t(r)], v[r], v[r], true, double(v[r])});
            }
        }
    }
    return out;
}

// A folded block at the edge counts whole, so the span may include values from just outside the
// range.
std::optional<StoredValueSpan> PlotStore::valueSpan(int channel, double x0, double x1) const
{
    flush();
    qint32 min = 0;
    qint32 max = 0;
    if (!rangeSpan(channel, firstRowAtOrAfter(x0), firstRowAfter(x1), min, max))
        return std::nullopt;
    return StoredValueSpan{min, max};
}

namespace {

void addSpan(StoredStats& stats, qint64 count, qint32 min, qint32 max, qint64 sum)
{
    // Blocks without a sample for the channel hold the extreme limits of qint32, which must not
    // reach the result.
    if (count <= 0)
        return;
    if (stats.count == 0) {
        stats.min = min;
        stats.max = max;
    } else {
        stats.min = std::min(stats.min, min);
        stats.max = std::max(stats.max, max);
    }
    stats.count += count;
    stats.sum += sum;
}

} // namespace

// Divides the chunk as chunkSpan does, but also adds counts and sums, which the levels do not
// hold. Each sample must be counted once, so the raw rows and the blocks must not overlap.
void PlotStore::chunkStats(int channel, std::size_t ci, int a, int b, StoredStats& stats) const
{
    const Chunk& c = chunks[ci];
    if (channel >= c.width || a >= b)
        return;
    const std::size_t ch = std::size_t(channel);
    if (a == 0 && b == c.rows) {
        addSpan(stats, c.chunkSamples(channel), c.chunkMin[ch], c.chunkMax[ch], c.chunkSum[ch]);
        stats.envelope = stats.envelope || c.folded;
        return;
    }
    const auto addBlocks = [&](int from, int to) {
        for (int k = from; k < to; ++k) {
            const std::size_t i = c.blockIndex(channel, k);
            addSpan(stats, c.blockSamples(channel, k), c.blockMin[i], c.blockMax[i], c.blockSum[i]);
        }
    };
    if (c.folded) {
        addBlocks(a / kBlockRows, (b + kBlockRows - 1) / kBlockRows);
        // Tells the caller that samples from outside the range may be included.
        stats.envelope = true;
        return;
    }
    const qint32* raw = c.raw(channel);
    const auto addRows = [&](int from, int to) {
        for (int r = from; r < to; ++r)
            addSpan(stats, 1, raw[r], raw[r], raw[r]);
    };
    const int fullFirst = (a + kBlockRows - 1) / kBlockRows;
    const int fullEnd = b == c.rows ? c.blockCount() : b / kBlockRows;
    if (fullFirst >= fullEnd) {
        addRows(a, b);
        return;
    }
    addRows(a, std::min(b, fullFirst * kBlockRows));
    addBlocks(fullFirst, fullEnd);
    addRows(std::min(b, fullEnd * kBlockRows), b);
}

std::optional<StoredStats> PlotStore::statistics(int channel, double x0, double x1) const
{
    flush();
    const qint64 begin = firstRowAtOrAfter(x0);
    const qint64 end = firstRowAfter(x1);
    // chunkStats uses the channel as an index without checking for negative ones.
    if (begin >= end || channel < 0)
        return std::nullopt;
    StoredStats stats;
    const std::size_t first = chunkOfRow(begin);
    const std::size_t last = chunkOfRow(end - 1);
    for (std::size_t ci = first; ci <= last; ++ci) {
        const qint64 start = chunkStarts[ci];
        // Cuts the range to this chunk. With chunks of 100 rows, rows 50 to 349 give 50 to 100 in
        // the first, 0 to 100 in the next two and 0 to 50 in the last, the end excluded.
        const int a = int(std::max<qint64>(begin - start, 0));
        const int b = int(std::min<qint64>(end - start, chunks[ci].rows));
        chunkStats(channel, ci, a, b, stats);
    }
    if (stats.count == 0)
        return std::nullopt;
    return stats;
}

// Finds the rows that fall in each pixel column. The result depends on the view and the revision
// but not on the channel, so curves drawn over the same range share one search.
const std::vector<qint64>& PlotStore::bucketRows(double x0, double x1, int pixels) const
{
    BucketCache& cache = buckets;
    if (cache.x0 == x0 && cache.x1 == x1 && cache.pixels == pixels && cache.revision == changes)
        return cache.rows;
    // One edge more than columns: column i holds the rows from edge i up to, but not including,
    // edge i + 1.
    cache.rows.resize(std::size_t(pixels) + 1);
    const double dx = (x1 - x0) / pixels;
    // From 0 to 100 in 50 columns, column 3 starts at x = 6. A folded block wider than a column
    // lands in the column where it ends, because the earlier edges all point to its first row.
    for (int i = 0; i < pixels; ++i)
        cache.rows[std::size_t(i)] = firstRowAtOrAfter(x0 + i * dx);
    // The last edge is taken after x1, so that a row exactly at x1 belongs to the last column.
    cache.rows[std::size_t(pixels)] = firstRowAfter(x1);
    // The chunk of each column's first and last row.
    cache.chunks.resize(std::size_t(pixels) * 2);
    for (int i = 0; i < pixels; ++i) {
        const qint64 a = cache.rows[std::size_t(i)];
        const qint64 b = cache.rows[std::size_t(i) + 1];
        cache.chunks[std::size_t(i) * 2] = a < b ? chunkOfRow(a) : 0;
        cache.chunks[std::size_t(i) * 2 + 1] = a < b ? chunkOfRow(b - 1) : 0;
    }
    cache.x0 = x0;
    cache.x1 = x1;
    cache.pixels = pixels;
    cache.revision = changes;
    return cache.rows;
}

// Gives the processor hints and changes no result. view calls it some columns ahead, so that the
// data has time to arrive.
void PlotStore::prefetchRows(int channel, qint64 row, std::size_t ci) const
{
    if (row >= rows)
        return;
    const Chunk& c = chunks[ci];
    if (channel >= c.width)
        return;
    // The columns either side of the edge read the chunk's block extremes
    // up to and from the edge, and the rows of the edge's block.
    const qint32* blockLo = &c.blockMin[c.blockIndex(channel, 0)];
    const qint32* blockHi = &c.blockMax[c.blockIndex(channel, 0)];
    // Steps of 16 values of four bytes touch each 64-byte stretch once.
    for (int k = 0; k < c.blockCount(); k += 16) {
        __builtin_prefetch(blockLo + k);
        __builtin_prefetch(blockHi + k);
    }
    if (c.folded)
        return;
    const int r = int(row - chunkStarts[ci]);
    const qint32* raw = c.raw(channel);
    const int blockStart = r / kBlockRows * kBlockRows;
    for (int k = blockStart; k < std::min(c.rows, blockStart + kBlockRows); k += 16)
        __builtin_prefetch(raw + k);
}

quint64 PlotStore::layoutRevision() const
{
    // Has to come first, since the merge itself can raise the counter.
    flush();
    return layoutChanges;
}

int PlotStore::columnOfRow(double x0, double x1, int pixels, qint64 row) const
{
    flush();
    if (pixels < 1 || !(x1 > x0))
        return 0;
    const std::vector<qint64>& edges = bucketRows(x0, x1, pixels);
    // With edges 10, 20 and 30, row 20 is in column 1. Row 9 gives -1 for before the view, and row
    // 30 gives 2, the number of columns, for after it.
    return int(std::upper_bound(edges.begin(), edges.end(), row) - edges.begin()) - 1;
}

std::vector<PlotPoint> PlotStore::view(int channel, double x0, double x1, int pixels, bool* summarised,
                                       int firstColumn) const
{
    // Set before the early returns, so the caller's flag is defined even when there is nothing to
    // draw.
    if (summarised)
        *summarised = false;
    flush();
    std::vector<PlotPoint> out;
    if (pixels < 1 || !(x1 > x0) || rows == 0)
        return out;
    // An exact sample is drawn at its own time, a summary at the x passed in. Two points are
    // needed only where the extremes differ.
    const auto push = [&out](double x, const StoredSample& s) {
        out.push_back({s.exact ? s.x : x, double(s.min)});
        if (s.max != s.min)
            out.push_back({s.exact ? s.x : x, double(s.max)});
    };
    try {
        const std::vector<qint64>& edges = bucketRows(x0, x1, pixels);
        out.reserve(std::size_t(pixels) * 2 + 2);
        // A first column equal to pixels skips the loop and yields just the sample after the
        // range.
        firstColumn = std::clamp(firstColumn, 0, pixels);
        // The sample before the view lets the line enter from the left edge. A partial take leaves
        // it out, as the caller still has it.
        if (firstColumn == 0) {
            if (const auto s = sampleAtOrBeforeRow(channel, edges.front() - 1))
                push(s->xEnd, *s);
        }
        const double dx = (x1 - x0) / pixels;
        constexpr int kPrefetchAhead = 8;
        for (int i = firstColumn; i < pixels; ++i) {
            const qint64 a = edges[std::size_t(i)];
            const qint64 b = edges[std::size_t(i) + 1];
            // The rows either side of a column edge are read one by one;
            // fetched early, a wide view is not held up by memory.
            if (i + kPrefetchAhead < pixels)
                prefetchRows(channel, edges[std::size_t(i + kPrefetchAhead)],
                             buckets.chunks[std::size_t(i + kPrefetchAhead) * 2]);
            const double centre = x0 + (i + 0.5) * dx;
            // One or two rows need no more points than their extremes would, so they are drawn as
            // they are. In a folded chunk only two rows still stand for their whole block.
            if (b - a <= 2) {
                for (qint64 r = a; r < b; ++r) {
                    if (const auto s = sampleAt(channel, r))
                        push(centre, *s);
                }
                continue;
            }
            qint32 min = 0;
            qint32 max = 0;
            if (rangeSpan(channel, a, b, min, max, buckets.chunks[std::size_t(i) * 2],
                          buckets.chunks[std::size_t(i) * 2 + 1])) {
                // Minimum first in even columns, maximum first in odd ones:
                // the line to the next column then joins extremes on the
                // same side and stays short.
                out.push_back({centre, double(i % 2 ? max : min)});
                if (max != min)
                    out.push_back({centre, double(i % 2 ? min : max)});
                if (summarised)
                    *summarised = true;
            }
        }
        // The next sample after the view lets the line leave through the right edge. It is also
        // what a caller extending its points must replace once new rows arrive.
        if (const auto s = sampleAtOrAfterRow(channel, edges.back()))
            push(s->x, *s);
    } catch (const std::bad_alloc&) {
        // Half a curve would look like data, so the result is emptied and the failure is recorded.
        memoryFailure = true;
        out.clear();
    }
    return out;
}
