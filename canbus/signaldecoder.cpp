#include "signaldecoder.h"

namespace {

bool fieldFits(int offset, int length)
{
    return length >= 1 && length <= 64 && offset >= 0 && offset <= kPayloadBits - length;
}

std::uint64_t lowBits(int count)
{
    return count <= 0 ? 0 : count >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << count) - 1;
}

BitOrder orderOfCode(int show)
{
    return show == 2 || show == 4 ? BitOrder::BigEndian : BitOrder::LittleEndian;
}

} // namespace

PayloadField::PayloadField(int offset, int length, BitOrder order)
    : order_(order)
{
    if (!fieldFits(offset, length))
        return;
    length_ = length;
    // The 8-byte window starts at the field's first byte but never reaches past
    // the buffer; a field that starts late in the buffer then sits further up
    // in the window, which it still fits since it ends inside the buffer.
    firstByte_ = offset / 8 < kPayloadBytes - 8 ? offset / 8 : kPayloadBytes - 8;
    shift_ = offset - firstByte_ * 8;
    spillsOver_ = shift_ + length > 64;
    inlineReach_ = firstByte_ < 8 ? ~std::uint64_t(0) : 0;
    inlineByteShift_ = firstByte_ < 8 ? 8 * firstByte_ : 0;
    mask_ = lowBits(length);
    for (int bytes = 0; bytes <= kPayloadBytes; ++bytes) {
        // Little-endian: the raw bits below the frame's end are kept; big-endian:
        // the lowest raw bits are the last payload bits, so those past the end go.
        const int payloadBits = bytes * 8;
        maskByFrameLength_[std::size_t(bytes)] = order == BitOrder::LittleEndian
            ? mask_ & lowBits(payloadBits - offset)
            : mask_ & ~lowBits(offset + length - payloadBits);
    }
}

std::uint64_t extractBits(const PayloadBuffer& buffer, int offset, int length, BitOrder order)
{
    const PayloadField field(offset, length, order);
    return field.valid() ? field.read(buffer.data()) : 0;
}

bool signalIsComputable(const CanSignalData& signal)
{
    return fieldFits(signal.offset, signal.length);
}

bool decodeSignal(const CanSignalData& signal, const CanFrames& frame, double& value)
{
    return SignalDecoder(signal).decode(frame, value);
}

SignalDecoder::SignalDecoder(const CanSignalData& signal)
    : frameId_(signal.frameId & signal.idMask)
    , idMask_(signal.idMask)
    , frameLength_(signal.frameLength)
    , anyIdKind_(signal.idKind == CanIdKind::Any)
    , extendedId_(signal.idKind == CanIdKind::Extended)
    , anyFrameLength_(signal.frameLength == -1)
    , computable_(signalIsComputable(signal))
{
    if (!computable_)
        return;
    const BitOrder order = orderOfCode(signal.show);
    switch (signal.show) {
    case 1:
        kind_ = Kind::UnsignedLittle;
        break;
    case 2:
        kind_ = Kind::UnsignedBig;
        break;
    case 3:
        kind_ = Kind::SignedLittle;
        break;
    case 4:
        kind_ = Kind::SignedBig;
        break;
    case 5:
    case 6:
        if (signal.length == 32)
            kind_ = Kind::Float;
        break;
    default:
        break;
    }
    if (kind_ != Kind::Zero)
        field_ = PayloadField(signal.offset, signal.length, order);
    signBit_ = std::uint64_t(1) << (signal.length - 1);
    signExtension_ = ~lowBits(signal.length);

    muxValue_ = std::uint64_t(signal.muxValue);
    if (signal.muxLength == 0) {
        muxed_ = false;
    } else if (!fieldFits(signal.muxOffset, signal.muxLength)) {
        // A multiplexer field outside the payload can never carry the value.
        neverUsed_ = true;
    } else if (signal.show >= 1 && signal.show <= 4) {
        muxed_ = true;
        muxField_ = PayloadField(signal.muxOffset, signal.muxLength, order);
    } else {
        // Codes without an integer bit order read the multiplexer as 0.
        neverUsed_ = muxValue_ != 0;
    }
    usable_ = !neverUsed_;
}
