/*
 * Feeds samples into derived expressions. evaluateAligned merges whole series by time and steps
 * the evaluator once per distinct time, while channelInputs and HeldInput supply slot values for a
 * row of channels and for a series read at rising times. NaN stands for an input without a value
 * throughout.
 */
#include "derivedseries.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

} // namespace

void channelInputs(const DerivedExpression& expression, const qint32* values, int count, double* slotValues)
{
    const std::vector<DerivedInput>& inputs = expression.inputs();
    for (std::size_t slot = 0; slot < inputs.size(); ++slot) {
        const DerivedInput& in = inputs[slot];
        if (in.kind == DerivedInput::Channel)
            slotValues[slot] = in.index < count ? double(values[in.index]) : kNone;
    }
}

void evaluateAligned(const DerivedExpression& expression, const std::vector<const SampledSeries*>& inputs,
                     const std::function<void(double, double)>& emitValue)
{
    DerivedEvaluator evaluator(expression);
    evaluateAligned(expression, evaluator, inputs, emitValue);
}

void evaluateAligned(const DerivedExpression& expression, DerivedEvaluator& evaluator,
                     const std::vector<const SampledSeries*>& inputs,
                     const std::function<void(double, double)>& emitValue)
{
    const std::size_t slotCount = inputs.size();
    if (!expression.isValid() || slotCount != expression.inputs().size())
        return;
    // next is the first unread sample of each series and current the value it holds. With samples
    // at 0 and 2 in one series and 1 and 2 in another, the steps are at 0, 1 and 2, the first with
    // NaN for the second series.
    std::vector<std::size_t> next(slotCount, 0);
    std::vector<double> current(slotCount, kNone);
    for (;;) {
        double time = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < slotCount; ++k) {
            if (next[k] < inputs[k]->size())
                time = std::min(time, inputs[k]->timeAt(next[k]));
        }
        // Reached when all series are used up, and at once for an expression without inputs, which
        // therefore emits nothing.
        if (std::isinf(time))
            return;
        for (std::size_t k = 0; k < slotCount; ++k) {
            while (next[k] < inputs[k]->size() && inputs[k]->timeAt(next[k]) == time)
                current[k] = inputs[k]->valueAt(next[k]++);
        }
        // The evaluator is stepped even when the result is NaN and not emitted, so its state sees
        // every time.
        const double value = evaluator.step(time, current.data());
        if (!std::isnan(value))
            emitValue(time, value);
    }
}

double HeldInput::at(double t)
{
    if (!series)
        return kNone;
    if (t < time || next > series->size())
        next = 0; // time went back, or the series was drawn anew: find the sample afresh
    time = t;
    // next counts the samples at or before t: with samples at 0, 10 and 20, t = 15 gives 2 and
    // returns the one at 10.
    while (next < series->size() && series->timeAt(next) <= t)
        ++next;
    return next == 0 ? kNone : series->valueAt(next - 1);
}
