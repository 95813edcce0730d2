#pragma once

#include "canframelist.h"

#include <QtEndian>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

// Payload bits of the largest (CAN FD) frame.
constexpr int kPayloadBits = 512;
constexpr int kPayloadBytes = kPayloadBits / 8;

enum class BitOrder {
    LittleEndian, // offset = position of the least significant bit, bit 0 of byte 0 first
    BigEndian,    // offset = position of the most significant bit, bit 7 of byte 0 first
};

using PayloadBuffer = std::array<std::uint8_t, kPayloadBytes>;

// `length` bits from `offset` on, least significant bit of the result first.
// 0 when the field does not fit in the buffer or is not 1..64 bits long.
std::uint64_t extractBits(const PayloadBuffer& buffer, int offset, int length, BitOrder order);

// The bounds a definition must meet to be computed at all: 1..64 bits, all of
// them inside the 512-bit payload.
bool signalIsComputable(const CanSignalData& signal);

// The value `frame` carries for `signal`, before multiplier and add; false
// when the frame is not used (other id, other length, other multiplexer value,
// or a definition that is not computable).
bool decodeSignal(const CanSignalData& signal, const CanFrames& frame, double& value);

// One bit field of a definition, reduced to the shifts and masks that read it
// straight from a frame's payload.
class PayloadField
{
public:
    PayloadField() = default;
    PayloadField(int offset, int length, BitOrder order);

    bool valid() const { return length_ > 0; }
    BitOrder order() const { return order_; }

    // From a buffer of at least 64 bytes that are all payload.
    std::uint64_t read(const std::uint8_t* data) const
    {
        return order_ == BitOrder::LittleEndian ? unmasked<BitOrder::LittleEndian>(data) & mask_
                                                : unmasked<BitOrder::BigEndian>(data) & mask_;
    }

    // From a frame: bits from bytes at and beyond its length read as 0. The
    // mask comes from a table by length, so frames of mixed lengths cost no
    // branch.
    template <BitOrder Order>
    Q_ALWAYS_INLINE std::uint64_t read(const CanFrames& frame) const
    {
        return read<Order>(frame.data.data(), frame.length);
    }

    // The same from a payload of `length` bytes with 64 readable bytes from
    // data on.
    template <BitOrder Order>
    Q_ALWAYS_INLINE std::uint64_t read(const std::uint8_t* data, int length) const
    {
        return unmasked<Order>(data) & maskByFrameLength_[clampedLength(length)];
    }

    // The same from a payload of at most 8 bytes, of which only those 8 can
    // be read: the window is taken out of one word, the bytes beyond it
    // being 0 (past the frame's end, which the mask drops anyway).
    template <BitOrder Order>
    Q_ALWAYS_INLINE std::uint64_t readInline(const std::uint8_t* bytes, int length) const
    {
        std::uint64_t value;
        if constexpr (Order == BitOrder::LittleEndian) {
            value = (inlineReach_ & (qFromLittleEndian<quint64>(bytes) >> inlineByteShift_)) >> shift_;
        } else {
            value = (inlineReach_ & (qFromBigEndian<quint64>(bytes) << inlineByteShift_)) << shift_;
            value >>= (64 - length_) & 63;
        }
        return value & maskByFrameLength_[clampedLength(length)];
    }

private:
    static std::size_t clampedLength(int length)
    {
        return std::size_t(length < 0 ? 0 : length > kPayloadBytes ? kPayloadBytes : length);
    }

    template <BitOrder Order>
    Q_ALWAYS_INLINE std::uint64_t unmasked(const std::uint8_t* data) const
    {
        if constexpr (Order == BitOrder::LittleEndian) {
            std::uint64_t value = qFromLittleEndian<quint64>(data + firstByte_) >> shift_;
            if (spillsOver_)
                value |= std::uint64_t(data[firstByte_ + 8]) << ((64 - shift_) & 63);
            return value;
        }
        std::uint64_t value = qFromBigEndian<quint64>(data + firstByte_) << shift_;
        if (spillsOver_)
            value |= std::uint64_t(data[firstByte_ + 8]) >> (8 - shift_);
        return value >> ((64 - length_) & 63);
    }

    std::array<std::uint64_t, kPayloadBytes + 1> maskByFrameLength_{};
    std::uint64_t mask_ = 0;
    std::uint64_t inlineReach_ = 0; // all ones when the window starts within the first 8 bytes
    int firstByte_ = 0;       // the 8-byte window starts here and never leaves the buffer
    int inlineByteShift_ = 0; // bits from the first byte to the window, within the first 8 bytes
    int shift_ = 0;           // field start within the window
    int length_ = 0;
    bool spillsOver_ = false; // the field reaches into the byte after the window
    BitOrder order_ = BitOrder::LittleEndian;
};

// A definition prepared once for a walk over many frames.
class SignalDecoder
{
public:
    enum class Kind { Zero, UnsignedLittle, UnsignedBig, SignedLittle, SignedBig, Float };

    explicit SignalDecoder(const CanSignalData& signal);

    bool computable() const { return computable_; }
    // No frame can be used: the multiplexer condition cannot hold.
    bool neverUsed() const { return neverUsed_; }

    // See decodeSignal().
    bool decode(const CanFrames& frame, double& value) const;

    // Integer kinds: the raw bits, sign-extended for the signed ones, so that
    // values beyond the 53 bits of a double stay exact.
    bool integerKind() const { return kind_ != Kind::Zero && kind_ != Kind::Float; }
    bool signedKind() const { return kind_ == Kind::SignedLittle || kind_ == Kind::SignedBig; }
    bool decodeRaw(const CanFrames& frame, std::uint64_t& raw) const;

    // Calls `f(kind, muxed)` with both as compile-time constants, so that a
    // walk can be compiled once per kind of definition.
    template <typename F>
    decltype(auto) visit(F&& f) const
    {
        if (muxed_)
            return visitKind<true>(std::forward<F>(f));
        return visitKind<false>(std::forward<F>(f));
    }

    template <Kind K, bool Muxed>
    Q_ALWAYS_INLINE bool decodeRawAs(const CanFrames& frame, std::uint64_t& raw) const
    {
        return decodeRawFrom<K, Muxed>(PlainFrame{frame}, raw);
    }
    template <Kind K, bool Muxed>
    Q_ALWAYS_INLINE bool decodeRawAs(const CanFrameList& frames, std::size_t i, std::uint64_t& raw) const
    {
        return decodeRawFrom<K, Muxed>(HeldFrame{frames, frames.record(i)}, raw);
    }

    // `value` is set whether or not the frame is used, and the tests on the
    // frame are combined without branches: which frames are used is as random
    // as the bus traffic.
    template <Kind K, bool Muxed>
    Q_ALWAYS_INLINE bool decodeAs(const CanFrames& frame, double& value) const
    {
        return decodeFrom<K, Muxed>(PlainFrame{frame}, value);
    }
    template <Kind K, bool Muxed>
    Q_ALWAYS_INLINE bool decodeAs(const CanFrameList& frames, std::size_t i, double& value) const
    {
        return decodeFrom<K, Muxed>(HeldFrame{frames, frames.record(i)}, value);
    }

    // Frame i of `frames`, as decode() does for a single frame.
    bool decode(const CanFrameList& frames, std::size_t i, double& value) const;

private:
    // What the decoder reads of a frame, a single one or one held in a list.
    struct PlainFrame
    {
        const CanFrames& frame;
        int id() const { return frame.id; }
        int length() const { return frame.length; }
        bool extended() const { return isExtendedFrame(frame); }
        template <BitOrder Order>
        Q_ALWAYS_INLINE std::uint64_t read(const PayloadField& field) const { return field.read<Order>(frame); }
    };
    struct HeldFrame
    {
        const CanFrameList& frames;
        const CanFrameList::Record& record;
        int id() const { return record.id; }
        int length() const { return record.length; }
        bool extended() const { return record.extendedFrame(); }
        template <BitOrder Order>
        Q_ALWAYS_INLINE std::uint64_t read(const PayloadField& field) const
        {
            return record.inArena() ? field.read<Order>(frames.payloadOf(record), record.length)
                                    : field.readInline<Order>(record.payload.bytes, record.length);
        }
    };

    template <BitOrder Order, bool Muxed, typename Frame>
    Q_ALWAYS_INLINE bool usedBy(const Frame& frame) const
    {
        bool used = usable_ & ((frame.id() & idMask_) == frameId_)
                    & (anyFrameLength_ | (frame.length() == frameLength_))
                    & (anyIdKind_ | (frame.extended() == extendedId_));
        if constexpr (Muxed)
            used &= frame.template read<Order>(muxField_) == muxValue_;
        return used;
    }

    template <Kind K, bool Muxed, typename Frame>
    Q_ALWAYS_INLINE bool decodeRawFrom(const Frame& frame, std::uint64_t& raw) const
    {
        constexpr BitOrder order =
            K == Kind::UnsignedBig || K == Kind::SignedBig ? BitOrder::BigEndian : BitOrder::LittleEndian;
        const bool used = usedBy<order, Muxed>(frame);
        if constexpr (K == Kind::Zero) {
            raw = 0;
        } else {
            raw = frame.template read<order>(field_);
            if constexpr (K == Kind::SignedLittle || K == Kind::SignedBig)
                raw |= (raw & signBit_) ? signExtension_ : 0;
        }
        return used;
    }

    template <Kind K, bool Muxed, typename Frame>
    Q_ALWAYS_INLINE bool decodeFrom(const Frame& frame, double& value) const
    {
        constexpr BitOrder order =
            K == Kind::UnsignedBig || K == Kind::SignedBig ? BitOrder::BigEndian : BitOrder::LittleEndian;
        const bool used = usedBy<order, Muxed>(frame);
        if constexpr (K == Kind::UnsignedLittle || K == Kind::UnsignedBig) {
            value = double(frame.template read<order>(field_));
        } else if constexpr (K == Kind::SignedLittle || K == Kind::SignedBig) {
            const std::uint64_t raw = frame.template read<order>(field_);
            value = double(std::int64_t(raw | ((raw & signBit_) ? signExtension_ : 0)));
        } else if constexpr (K == Kind::Float) {
            const std::uint32_t raw = std::uint32_t(frame.template read<order>(field_));
            float single;
            std::memcpy(&single, &raw, sizeof single);
            value = double(single);
        } else {
            value = 0;
        }
        return used;
    }

    template <bool Muxed, typename F>
    decltype(auto) visitKind(F&& f) const
    {
        const std::integral_constant<bool, Muxed> muxed;
        switch (kind_) {
        case Kind::UnsignedLittle: return f(std::integral_constant<Kind, Kind::UnsignedLittle>(), muxed);
        case Kind::UnsignedBig: return f(std::integral_constant<Kind, Kind::UnsignedBig>(), muxed);
        case Kind::SignedLittle: return f(std::integral_constant<Kind, Kind::SignedLittle>(), muxed);
        case Kind::SignedBig: return f(std::integral_constant<Kind, Kind::SignedBig>(), muxed);
        case Kind::Float: return f(std::integral_constant<Kind, Kind::Float>(), muxed);
        case Kind::Zero: break;
        }
        return f(std::integral_constant<Kind, Kind::Zero>(), muxed);
    }

    PayloadField field_;
    PayloadField muxField_;
    std::uint64_t muxValue_ = 0;
    std::uint64_t signBit_ = 0;
    std::uint64_t signExtension_ = 0;
    int frameId_ = 0; // masked
    int idMask_ = -1;
    int frameLength_ = -1;
    bool anyIdKind_ = true;
    bool extendedId_ = false;
    Kind kind_ = Kind::Zero;
    bool anyFrameLength_ = true;
    bool muxed_ = false;
    bool neverUsed_ = false;
    bool usable_ = false; // computable and not neverUsed
    bool computable_ = false;
};

inline bool SignalDecoder::decode(const CanFrames& frame, double& value) const
{
    return visit([&](auto kind, auto muxed) { return decodeAs<kind.value, muxed.value>(frame, value); });
}

inline bool SignalDecoder::decode(const CanFrameList& frames, std::size_t i, double& value) const
{
    return visit([&](auto kind, auto muxed) { return decodeAs<kind.value, muxed.value>(frames, i, value); });
}

inline bool SignalDecoder::decodeRaw(const CanFrames& frame, std::uint64_t& raw) const
{
    return visit([&](auto kind, auto muxed) { return decodeRawAs<kind.value, muxed.value>(frame, raw); });
}

enum class SignalStepsStatus {
    NotComputed, // the definition fails the bounds; the old curve stays
    Computed,
    Truncated,   // stopped at the point limit
};

// Walks `frames` in order and hands each point of the definition's curve to
// `sink(x, y)`: y = value * multiplier + add at x = the frame's timestamp,
// preceded from the second frame on by (x, previous y), so the curve holds
// each value until the next frame. A definition that is not visible yields
// no points. At most `maximumPoints` points are given; a frame whose points
// do not all fit ends the walk.
template <typename Sink>
SignalStepsStatus signalSteps(const CanFrameList& frames, const CanSignalData& signal, std::size_t maximumPoints,
                              Sink&& sink)
{
    const SignalDecoder decoder(signal);
    if (!decoder.computable())
        return SignalStepsStatus::NotComputed;
    if (!signal.visible)
        return SignalStepsStatus::Computed;
    std::size_t points = 0;
    bool havePrevious = false;
    double previous = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        double value = 0;
        if (!decoder.decode(frames, i, value))
            continue;
        const std::size_t needed = havePrevious ? 2 : 1;
        if (maximumPoints - points < needed)
            return SignalStepsStatus::Truncated;
        const double x = frames.record(i).timestamp;
        const double y = value * signal.multiplier + signal.add;
        if (havePrevious)
            sink(x, previous);
        sink(x, y);
        points += needed;
        previous = y;
        havePrevious = true;
    }
    return SignalStepsStatus::Computed;
}

namespace signalsteps_detail {

// `used ? y : previous` as integer arithmetic, which compilers keep free of
// branches.
inline double select(bool used, double y, double previous)
{
    std::uint64_t yBits;
    std::uint64_t previousBits;
    std::memcpy(&yBits, &y, sizeof y);
    std::memcpy(&previousBits, &previous, sizeof previous);
    previousBits ^= (previousBits ^ yBits) & (0 - std::uint64_t(used));
    std::memcpy(&previous, &previousBits, sizeof previous);
    return previous;
}

// The walk of signalStepsInto() for one kind of definition.
template <SignalDecoder::Kind K, bool Muxed, typename Points>
SignalStepsStatus walk(const SignalDecoder& decoder, const CanFrameList& frames, double multiplier, double add,
                       std::size_t maximumPoints, std::size_t bound, Points& points)
{
    using Size = decltype(points.size());
    constexpr std::size_t kPiece = 64 * 1024;
    std::size_t frame = 0;
    const std::size_t end = frames.size();
    const CanFrameList::Record* const records = frames.records();
    double value = 0;
    double previous = 0;

    // The first used frame gives one point.
    while (frame != end && !decoder.decodeAs<K, Muxed>(frames, frame, value))
        ++frame;
    if (frame == end || maximumPoints == 0) {
        points.clear();
        return frame == end ? SignalStepsStatus::Computed : SignalStepsStatus::Truncated;
    }
    // Points it already holds are written over rather than built anew.
    std::size_t size = std::size_t(points.size());
    if (size < 2) {
        size = bound < kPiece ? bound : kPiece;
        points.resize(Size(size));
    }
    auto* out = points.data();
    previous = value * multiplier + add;
    out[0].key = records[frame].timestamp;
    out[0].value = previous;
    std::size_t count = 1;
    ++frame;

    // Each later one gives two. Every frame writes both, and only the count
    // and the held value depend on whether it is used. Frames go in blocks
    // that surely fit, so the loop itself checks nothing.
    while (frame != end) {
        const std::size_t room = size - count;
        const std::size_t allowed = maximumPoints - count;
        const std::size_t fit = (room < allowed ? room : allowed) / 2;
        if (fit == 0) {
            if (allowed < 2)
                break;
            size = size + kPiece < bound ? size + kPiece : bound;
            if (size < count + 2) // the old contents were larger than the bound
                size = count + 2;
            points.resize(Size(size));
            out = points.data();
            continue;
        }
        const std::size_t blockEnd = end - frame < fit ? end : frame + fit;
        for (; frame != blockEnd; ++frame) {
            const bool used = decoder.decodeAs<K, Muxed>(frames, frame, value);
            const double x = records[frame].timestamp;
            const double y = value * multiplier + add;
            out[count].key = x;
            out[count].value = previous;
            out[count + 1].key = x;
            out[count + 1].value = y;
            count += 2 * std::size_t(used);
            previous = select(used, y, previous);
        }
    }
    points.resize(Size(count));
    for (; frame != end; ++frame)
        if (decoder.decodeAs<K, Muxed>(frames, frame, value))
            return SignalStepsStatus::Truncated;
    return SignalStepsStatus::Computed;
}

} // namespace signalsteps_detail

// Replaces the contents of `points` with the curve of signalSteps(), except
// for a definition that is not computed, which leaves them alone. `Points` is
// a QVector or std::vector of a type with `key` and `value` members, such as
// QCPGraphData, and must not share its storage: the points it holds are
// written over, so a buffer used again needs neither allocation nor
// construction. The walk has no branch that depends on the frames and makes
// no call per point.
template <typename Points>
SignalStepsStatus signalStepsInto(const CanFrameList& frames, const CanSignalData& signal,
                                  std::size_t maximumPoints, Points& points)
{
    const SignalDecoder decoder(signal);
    if (!decoder.computable())
        return SignalStepsStatus::NotComputed;
    if (!signal.visible || frames.empty() || decoder.neverUsed()) {
        points.clear();
        return SignalStepsStatus::Computed;
    }
    // Room for every frame's two points, but only as address space: the size
    // grows in pieces, so memory is touched only as far as points are kept,
    // and the storage never moves. Two spare points let the last frame write
    // without keeping them.
    const std::size_t bound = (frames.size() < maximumPoints / 2 ? frames.size() * 2 : maximumPoints) + 2;
    if (std::size_t(points.capacity()) < bound)
        points.reserve(decltype(points.size())(bound));
    return decoder.visit([&](auto kind, auto muxed) {
        return signalsteps_detail::walk<kind.value, muxed.value>(decoder, frames, signal.multiplier, signal.add,
                                                                 maximumPoints, bound, points);
    });
}
