/*
 * Whole-list operations that keep the records and the arena in step, since some records hold
 * offsets into it.
 */
#include "canframelist.h"

#include <algorithm>

void CanFrameList::append(const CanFrameList& other)
{
    if (other.empty())
        return;
    const std::size_t used = arena_.empty() ? 0 : arena_.size() - kArenaSlack;
    const std::size_t otherUsed = other.arena_.empty() ? 0 : other.arena_.size() - kArenaSlack;
    // Records first, grown as a vector grows: once they have room, nothing
    // after the arena's growth can throw, so no frame is half added.
    const std::size_t needed = records_.size() + other.records_.size();
    // At least doubling keeps a run of small appends from moving all records on each call.
    if (needed > records_.capacity())
        records_.reserve(std::max(needed, 2 * records_.capacity()));
    if (otherUsed > 0) {
        // The copy starts over the old slack; resize() zero-fills what it adds, so the new slack
        // is zero too.
        arena_.resize(used + otherUsed + kArenaSlack);
        std::copy_n(other.arena_.data(), otherUsed, arena_.data() + used);
    }
    const std::size_t first = records_.size();
    records_.insert(records_.end(), other.records_.begin(), other.records_.end());
    if (otherUsed > 0) {
        // Copied offsets still count from other's arena start: with 100 bytes used here, 12
        // becomes 112.
        for (std::size_t i = first; i < records_.size(); ++i)
            if (records_[i].inArena())
                records_[i].payload.offset += used;
    }
}

void CanFrameList::clear()
{
    // Both vectors keep their capacity for refilling.
    records_.clear();
    arena_.clear();
}

void CanFrameList::shrink_to_fit()
{
    records_.shrink_to_fit();
    arena_.shrink_to_fit();
}

void CanFrameList::swap(CanFrameList& other) noexcept
{
    records_.swap(other.records_);
    arena_.swap(other.arena_);
}
