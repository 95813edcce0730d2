#include "signalvaluetext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxQuickDecimals = 8;
constexpr double kPowersOfTen[kMaxQuickDecimals + 1] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
// Decimals of at most 15 significant digits are the only ones that map to
// their double, so the one found is also the shortest.
constexpr double kMaxQuickSignificand = 1e15;

// std::to_chars' shortest text for values that are n / 10^k with few digits
// (scaled signals are mostly such), without its general search; nullptr for
// the others.
char* appendShortDecimal(char* out, double value)
{
    if (!(value != 0 && std::fabs(value) < kMaxQuickSignificand))
        return nullptr;
    int decimals = 0;
    std::int64_t significand = 0;
    for (;; ++decimals) {
        if (decimals > kMaxQuickDecimals)
            return nullptr;
        const double scaled = value * kPowersOfTen[decimals];
        if (!(std::fabs(scaled) < kMaxQuickSignificand))
            return nullptr;
        // The nearest integer (the constant is 1.5 * 2^52); a decimal with this
        // many decimals has to lie within a quarter of it, whatever the rounding
        // of value and of the scaling, before the exact test is worth its division.
        const double nearest = (scaled + 6755399441055744.0) - 6755399441055744.0;
        if (std::fabs(scaled - nearest) > 0.25)
            continue;
        significand = std::int64_t(nearest);
        if (double(significand) / kPowersOfTen[decimals] == value)
            break;
    }
    if (significand < 0) {
        *out++ = '-';
        significand = -significand;
    }
    int exponent = -decimals; // value = digits * 10^exponent
    while (significand % 10 == 0) {
        significand /= 10;
        ++exponent;
    }
    char digits[20];
    const int count = int(std::to_chars(digits, digits + sizeof digits, significand).ptr - digits);
    const int scientificExponent = exponent + count - 1;
    const int fixedLength = exponent >= 0 ? count + exponent
                          : scientificExponent >= 0 ? count + 1
                          : count + 1 - scientificExponent;
    const int absoluteExponent = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + (absoluteExponent >= 100 ? 3 : 2);
    if (fixedLength <= scientificLength) {
        if (exponent >= 0) {
            out = std::copy(digits, digits + count, out);
            return std::fill_n(out, exponent, '0');
        }
        if (scientificExponent >= 0) {
            out = std::copy(digits, digits + scientificExponent + 1, out);
            *out++ = '.';
            return std::copy(digits + scientificExponent + 1, digits + count, out);
        }
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -scientificExponent - 1, '0');
        return std::copy(digits, digits + count, out);
    }
    *out++ = digits[0];
    if (count > 1) {
        *out++ = '.';
        out = std::copy(digits + 1, digits + count, out);
    }
    *out++ = 'e';
    *out++ = scientificExponent < 0 ? '-' : '+';
    if (absoluteExponent < 10)
        *out++ = '0';
    return std::to_chars(out, out + 4, absoluteExponent).ptr;
}

} // namespace

char* appendShortest(char* out, double value)
{
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    if (char* end = appendShortDecimal(out, value))
        return end;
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
