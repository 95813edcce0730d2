#pragma once

#include "derivedexpression.h"

#include <deque>
#include <utility>
#include <vector>

// Runs a derived expression step by step: live, one step per arriving
// sample, or over a whole series through the same steps, so both give the
// same values.
//
// A step is one output time with each input's current value, the sample at
// or before that time (NaN where an input has none yet). The result is NaN
// where the expression has no value: an input missing, a division by zero,
// a result that is not finite, the first step of rate or delta.
//
// The stateful functions see their argument at every step:
//   rate(x)          (x - previous x) / (t - previous t); none at the first
//                    step and at a repeated time
//   delta(x)         x - previous x; none at the first step
//   lowpass(x, s)    first order with time constant s, exact for a value
//                    held between steps: y += (1 - exp(-dt/s)) (x - y);
//                    starts at the first x
//   mean(x, s)       mean of the values of the steps with time in (t - s, t]
//   integral(x)      trapezoids from the first step on, starting at 0
// Where the argument has no value (a gap) the function has none either and
// keeps its state: the next value carries on from the last before the gap.
// A time before the previous step's (a restart, an import over an earlier
// range) starts every function afresh.
class DerivedEvaluator
{
public:
    explicit DerivedEvaluator(const DerivedExpression& expression);

    double step(double time, const double* inputs);
    void reset();

private:
    struct State
    {
        bool started = false;
        double time = 0;
        double value = 0;  // the previous argument, or the filter's output
        double sum = 0;    // integral, or the mean's sum
        std::deque<std::pair<double, double>> window; // mean: (time, value)
        int sinceResum = 0;
    };

    double stateful(const DerivedOp& op, double time, double x);

    std::vector<DerivedOp> program;
    std::vector<State> states;
    std::vector<double> stack;
    bool haveTime = false;
    double lastTime = 0;
};
