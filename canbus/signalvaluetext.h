#pragma once

// Decoded values as text that reads back exactly.

#include "signaldecoder.h"

#include <QString>

#include <charconv>

// Room for any text appendValueText() writes.
constexpr int kMaxValueTextBytes = 32;

// The shortest text that reads back as `value` ("0.1", "3.0000000000000004",
// "1e+300"); "nan", "inf", "-inf" for the rest.
char* appendShortest(char* out, double value);

// How one definition's values are written.
class SignalValueText
{
public:
    explicit SignalValueText(const CanSignalData& signal);

    // Integer signals with factor 1 and offset 0 print their raw integer, so
    // 64-bit values keep every digit; the rest print value * factor + offset.
    bool exactInteger() const { return exactInteger_; }

    // When `frame` is used: writes its value at `out`, sets `raw` (the integer
    // a value table names; 0 for floats) and returns the end; else nullptr.
    char* append(char* out, const SignalDecoder& decoder, const CanFrames& frame, std::int64_t& raw) const;

    // The same for a decoder of kind K (see SignalDecoder::visit()), for
    // walks over many frames.
    template <SignalDecoder::Kind K, bool Muxed>
    char* appendAs(char* out, const SignalDecoder& decoder, const CanFrames& frame, std::int64_t& raw) const
    {
        if constexpr (K == SignalDecoder::Kind::Float || K == SignalDecoder::Kind::Zero) {
            double value = 0;
            if (!decoder.decodeAs<K, Muxed>(frame, value))
                return nullptr;
            raw = 0;
            return appendShortest(out, value * multiplier_ + add_);
        } else {
            std::uint64_t bits = 0;
            if (!decoder.decodeRawAs<K, Muxed>(frame, bits))
                return nullptr;
            raw = std::int64_t(bits);
            constexpr bool isSigned = K == SignalDecoder::Kind::SignedLittle || K == SignalDecoder::Kind::SignedBig;
            if (exactInteger_)
                return isSigned ? std::to_chars(out, out + kMaxValueTextBytes, std::int64_t(bits)).ptr
                                : std::to_chars(out, out + kMaxValueTextBytes, bits).ptr;
            const double value = isSigned ? double(std::int64_t(bits)) : double(bits);
            return appendShortest(out, value * multiplier_ + add_);
        }
    }

private:
    double multiplier_ = 1;
    double add_ = 0;
    bool exactInteger_ = false;
    bool signed_ = false;
};

// The same as a QString; empty when the frame is not used.
QString signalValueText(const CanSignalData& signal, const CanFrames& frame);
