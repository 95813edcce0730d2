#pragma once

#include "derivedevaluator.h"
#include "sampledseries.h"

#include <QtGlobal>

#include <functional>
#include <vector>

// The channel inputs of `expression` from one row of channel values (NaN
// where the row is too short); signal inputs are left as they are.
void channelInputs(const DerivedExpression& expression, const qint32* values, int count, double* slotValues);

// Evaluates `expression` over whole series, one per input slot, at every
// time any input has a sample, each input taking its sample at or before
// that time (of several at one time, the last). `emitValue` receives every
// time with a value, in time order.
void evaluateAligned(const DerivedExpression& expression, const std::vector<const SampledSeries*>& inputs,
                     const std::function<void(double time, double value)>& emitValue);
// The same, stepping `evaluator` (made from `expression`), which then goes on live from where the series end.
void evaluateAligned(const DerivedExpression& expression, DerivedEvaluator& evaluator,
                     const std::vector<const SampledSeries*>& inputs,
                     const std::function<void(double time, double value)>& emitValue);

// Keeps the value at or before a rising time of one series, for a live
// evaluation that mixes channels with series of their own times.
class HeldInput
{
public:
    explicit HeldInput(const SampledSeries* series = nullptr) : series(series) {}
    // The value at or before `time`; NaN before the first sample.
    double at(double time);

private:
    const SampledSeries* series;
    std::size_t next = 0;
    double time = 0;
};
