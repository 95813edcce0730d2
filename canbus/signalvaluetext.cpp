#include "signalvaluetext.h"

#include <charconv>
#include <cmath>
#include <cstring>

char* appendShortest(char* out, double value)
{
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    return std::to_chars(out, out + kMaxValueTextBytes, value).ptr;
}

SignalValueText::SignalValueText(const CanSignalData& signal)
    : multiplier_(signal.multiplier)
    , add_(signal.add)
{
    const SignalDecoder decoder(signal);
    exactInteger_ = decoder.integerKind() && signal.multiplier == 1 && signal.add == 0;
    signed_ = decoder.signedKind();
}

char* SignalValueText::append(char* out, const SignalDecoder& decoder, const CanFrames& frame,
                              std::int64_t& raw) const
{
    return decoder.visit(
        [&](auto kind, auto muxed) { return appendAs<kind.value, muxed.value>(out, decoder, frame, raw); });
}

QString signalValueText(const CanSignalData& signal, const CanFrames& frame)
{
    const SignalDecoder decoder(signal);
    char text[kMaxValueTextBytes];
    std::int64_t raw = 0;
    const char* end = SignalValueText(signal).append(text, decoder, frame, raw);
    return end ? QString::fromLatin1(text, int(end - text)) : QString();
}
