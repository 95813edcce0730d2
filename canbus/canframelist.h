#pragma once

#include "canrecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

// Many frames held at little cost: a classic frame takes one 24-byte record
// with its payload inline; a payload beyond 8 bytes (CAN FD), and a bus that
// does not fit 16 bits, go to a byte arena beside the records. Frames are
// read back as CanFrames values, equal to what was added except that bytes
// past the length read as 0.
class CanFrameList
{
public:
    struct Record
    {
        // Left unset: room handed out by appendUnset() is not cleared first.
        Record() {}
        Record(double timestamp, std::int32_t id, std::uint16_t bus, std::uint8_t length, std::uint8_t flags,
               std::uint64_t payloadWord)
            : timestamp(timestamp), id(id), bus(bus), length(length), flags(flags)
        {
            payload.offset = payloadWord;
        }

        double timestamp;
        std::int32_t id;
        std::uint16_t bus;     // 0 with kWideBus: the bus is in the arena
        std::uint8_t length;   // 0..64
        std::uint8_t flags;
        // The payload when it is inline, else the arena offset of the bus
        // (kWideBus) and then the payload.
        union {
            std::uint8_t bytes[8];
            std::uint64_t offset;
        } payload;

        bool isExtended() const { return (flags & kExtended) != 0; }
        bool isFd() const { return (flags & kFd) != 0; }
        bool isBrs() const { return (flags & kBrs) != 0; }
        bool inArena() const { return (flags & kInArena) != 0; }
        // As isExtendedFrame() for the frame this holds.
        bool extendedFrame() const { return isExtended() || id > 0x7ff; }
    };

    static constexpr std::uint8_t kExtended = 1;
    static constexpr std::uint8_t kFd = 2;
    static constexpr std::uint8_t kBrs = 4;
    static constexpr std::uint8_t kInArena = 8;
    static constexpr std::uint8_t kWideBus = 16;
    static constexpr std::size_t kInlineBytes = 8;
    // Zero bytes kept after the last arena entry, so that a read of a whole
    // payload window from any entry stays inside the arena.
    static constexpr std::size_t kArenaSlack = 72;

    class const_iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = CanFrames;
        using difference_type = std::ptrdiff_t;
        using pointer = const CanFrames*;
        using reference = const CanFrames&;

        const_iterator(const CanFrameList* list, std::size_t index) : list(list), index(index) {}
        // Good until the iterator moves on.
        const CanFrames& operator*() const
        {
            list->frameAt(index, frame);
            return frame;
        }
        const_iterator& operator++()
        {
            ++index;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return index == other.index; }
        bool operator!=(const const_iterator& other) const { return index != other.index; }

    private:
        const CanFrameList* list;
        std::size_t index;
        mutable CanFrames frame; // cleared once: a cleared value per frame costs more than the copy
    };

    CanFrameList() = default;
    CanFrameList(std::initializer_list<CanFrames> frames)
    {
        for (const CanFrames& frame : frames)
            push_back(frame);
    }

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    std::size_t capacity() const { return records_.capacity(); }

    // Held in its record alone: a push_back into reserved room cannot throw.
    static bool fitsInline(const CanFrames& frame)
    {
        return frame.length <= int(kInlineBytes) && frame.bus >= 0 && frame.bus <= 0xffff;
    }
    // Throws std::bad_alloc like a vector; nothing is added then.
    void push_back(const CanFrames& frame);
    // A frame that fits inline, as its record's fields: flags of kExtended,
    // kFd, kBrs; length at most 8; bytes of the payload word past it 0.
    void emplaceInline(double timestamp, std::int32_t id, std::uint16_t bus, std::uint8_t length, std::uint8_t flags,
                       std::uint64_t payloadWord)
    {
        // push_back of a built record inlines where emplace_back did not.
        records_.push_back(Record(timestamp, id, bus, length, flags, payloadWord));
    }
    // Bulk filling without a call per frame: appends `count` records left
    // unset, within the reserved room (so it cannot throw: count at most
    // capacity() - size()), and returns the first. The caller sets every
    // field of each as emplaceInline() would, and gives back with
    // removeLast() those it did not use, before anything else is added.
    Record* appendUnset(std::size_t count)
    {
        const std::size_t first = records_.size();
        records_.resize(first + count);
        return records_.data() + first;
    }
    void removeLast(std::size_t count) { records_.resize(records_.size() - count); }
    // The frame emplaceInline() would hold.
    static CanFrames inlineFrame(double timestamp, std::int32_t id, std::uint16_t bus, std::uint8_t length,
                                 std::uint8_t flags, std::uint64_t payloadWord)
    {
        CanFrames frame;
        frame.timestamp = timestamp;
        frame.bus = bus;
        frame.id = id;
        frame.length = length;
        frame.extended = (flags & kExtended) != 0;
        frame.fd = (flags & kFd) != 0;
        frame.brs = (flags & kBrs) != 0;
        std::memcpy(frame.data.data(), &payloadWord, sizeof payloadWord);
        return frame;
    }
    // Appends every frame of other.
    void append(const CanFrameList& other);

    // Frame i as a value.
    CanFrames at(std::size_t i) const;
    // Frame i written over `frame`, every field and byte of it.
    void frameAt(std::size_t i, CanFrames& frame) const;
    CanFrames operator[](std::size_t i) const { return at(i); }
    CanFrames back() const { return at(size() - 1); }
    const Record& record(std::size_t i) const { return records_[i]; }
    const Record* records() const { return records_.data(); }
    // A record's bus, and its payload: the inline bytes, or its arena bytes,
    // which are followed by at least kArenaSlack readable bytes.
    int busOf(const Record& record) const;
    const std::uint8_t* payloadOf(const Record& record) const;

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // Room for this many frames in all (arena room grows as it is used).
    void reserve(std::size_t frames) { records_.reserve(frames); }
    void clear();
    void shrink_to_fit();
    void swap(CanFrameList& other) noexcept;

    // The reserved room past the last record, for callers that pre-fault it
    // or ask the system for large pages.
    void* spareRecords() { return records_.data() + records_.size(); }
    std::size_t spareRecordBytes() const { return (records_.capacity() - records_.size()) * sizeof(Record); }
    // Bytes held: the records' and the arena's capacity.
    std::size_t heldBytes() const { return records_.capacity() * sizeof(Record) + arena_.capacity(); }

private:
    std::vector<Record> records_;
    std::vector<std::uint8_t> arena_; // entries back to back, then kArenaSlack zero bytes
};

static_assert(sizeof(CanFrameList::Record) == 24, "a classic frame is held in 24 bytes");

inline void CanFrameList::push_back(const CanFrames& frame)
{
    const int length = frame.length < 0 ? 0 : frame.length > 64 ? 64 : frame.length;
    const std::uint8_t kind = std::uint8_t((frame.extended ? kExtended : 0) | (frame.fd ? kFd : 0) | (frame.brs ? kBrs : 0));
    if (fitsInline(frame)) {
        // Built in place: a record assembled on the stack and copied costs
        // a stall per frame (narrow stores read back as one).
        std::uint64_t word;
        std::memcpy(&word, frame.data.data(), sizeof word);
        word &= length >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * length)) - 1;
        emplaceInline(frame.timestamp, std::int32_t(frame.id), std::uint16_t(frame.bus), std::uint8_t(length), kind,
                      word);
        return;
    }
    Record record;
    record.timestamp = frame.timestamp;
    record.id = std::int32_t(frame.id);
    record.length = std::uint8_t(length);
    const bool wideBus = frame.bus < 0 || frame.bus > 0xffff;
    record.bus = wideBus ? 0 : std::uint16_t(frame.bus);
    record.flags = kind | kInArena | (wideBus ? kWideBus : 0);
    const std::size_t used = arena_.empty() ? 0 : arena_.size() - kArenaSlack;
    const std::size_t entry = (wideBus ? sizeof(std::int32_t) : 0) + std::size_t(length);
    record.payload.offset = used;
    if (records_.size() == records_.capacity()) // before the arena grows: no frame is half added
        records_.reserve(records_.empty() ? 16 : 2 * records_.size());
    arena_.resize(used + entry + kArenaSlack);
    std::uint8_t* at = arena_.data() + used;
    if (wideBus) {
        const std::int32_t bus = frame.bus;
        std::memcpy(at, &bus, sizeof bus);
        at += sizeof bus;
    }
    std::memcpy(at, frame.data.data(), std::size_t(length));
    records_.push_back(record);
}

inline int CanFrameList::busOf(const Record& record) const
{
    if (!(record.flags & kWideBus))
        return record.bus;
    std::int32_t bus;
    std::memcpy(&bus, arena_.data() + record.payload.offset, sizeof bus);
    return bus;
}

inline const std::uint8_t* CanFrameList::payloadOf(const Record& record) const
{
    if (!record.inArena())
        return record.payload.bytes;
    return arena_.data() + record.payload.offset + ((record.flags & kWideBus) ? sizeof(std::int32_t) : 0);
}

inline void CanFrameList::frameAt(std::size_t i, CanFrames& frame) const
{
    const Record& record = records_[i];
    frame.timestamp = record.timestamp;
    frame.bus = busOf(record);
    frame.id = record.id;
    frame.length = record.length;
    frame.extended = record.isExtended();
    frame.fd = record.isFd();
    frame.brs = record.isBrs();
    std::uint8_t* const data = frame.data.data();
    if (!record.inArena()) {
        std::memcpy(data, record.payload.bytes, kInlineBytes);
        std::memset(data + kInlineBytes, 0, frame.data.size() - kInlineBytes);
    } else {
        std::memcpy(data, payloadOf(record), record.length);
        std::memset(data + record.length, 0, frame.data.size() - record.length);
    }
}

inline CanFrames CanFrameList::at(std::size_t i) const
{
    CanFrames frame;
    frameAt(i, frame);
    return frame;
}
