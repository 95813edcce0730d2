/*
 * Evaluates a compiled expression as a small stack machine. Each step runs the operations in
 * order: constants and inputs are pushed, operators replace their operands with the result, and
 * functions that depend on earlier steps go through stateful, which keeps one State per use. NaN
 * stands for a missing value. Every step advances that history, so callers step once per output
 * time, in time order.
 */
#include "derivedevaluator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// The mean's running sum is summed anew this often, so rounding cannot pile
// up over a long run.
constexpr int kMeanResumSteps = 4096;

// Plain comparisons turn a missing value into an answer: NaN != 3 holds and would give 1. The
// operands are passed along so that it stays missing.
double comparison(bool holds, double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return kNone;
    return holds ? 1.0 : 0.0;
}

} // namespace

// The program is copied, so the expression need not outlive the evaluator. The stack is sized here
// from stackDepth(), and step pushes without a bounds check.
DerivedEvaluator::DerivedEvaluator(const DerivedExpression& expression)
    : program(expression.program()), states(std::size_t(expression.stateCount())),
      stack(std::size_t(std::max(1, expression.stackDepth())))
{
}

void DerivedEvaluator::reset()
{
    for (State& s : states)
        s = State();
    haveTime = false;
}

double DerivedEvaluator::step(double time, const double* inputs)
{
    // An empty program pushes nothing, so there would be no result to read.
    if (program.empty())
        return kNone;
    // Only an earlier time resets; a repeated time carries on with the same state.
    if (haveTime && time < lastTime)
        reset();
    haveTime = true;
    lastTime = time;

    // top points at the last pushed value, so it starts one below the stack and the first push
    // lands on element 0.
    double* top = stack.data() - 1;
    for (const DerivedOp& op : program) {
        switch (op.code) {
        case DerivedOp::Constant:
            *++top = op.value;
            break;
        case DerivedOp::Input:
            *++top = inputs[op.index];
            break;
        case DerivedOp::Negate:
            *top = -*top;
            break;
        case DerivedOp::Add:
            top[-1] += top[0];
            --top;
            break;
        case DerivedOp::Subtract:
            // The left operand was pushed first: 7 - 2 holds 7 below 2 and leaves 5.
            top[-1] -= top[0];
            --top;
            break;
        case DerivedOp::Multiply:
            top[-1] *= top[0];
            --top;
            break;
        case DerivedOp::Divide:
            // Caught here rather than at the end, because an infinity could become finite again: 1
            // / (1 / 0) would yield 0.
            top[-1] = top[0] == 0 ? kNone : top[-1] / top[0];
            --top;
            break;
        case DerivedOp::Less:
            top[-1] = comparison(top[-1] < top[0], top[-1], top[0]);
            --top;
            break;
        case DerivedOp::LessEqual:
            top[-1] = comparison(top[-1] <= top[0], top[-1], top[0]);
            --top;
            break;
        case DerivedOp::Greater:
            top[-1] = comparison(top[-1] > top[0], top[-1], top[0]);
            --top;
            break;
        case DerivedOp::GreaterEqual:
            top[-1] = comparison(top[-1] >= top[0], top[-1], top[0]);
            --top;
            break;
        case DerivedOp::Equal:
            top[-1] = comparison(top[-1] == top[0], top[-1], top[0]);
            --top;
            break;
        case DerivedOp::NotEqual:
            top[-1] = comparison(top[-1] != top[0], top[-1], top[0]);
            --top;
            break;
        case DerivedOp::Abs:
            *top = std::fabs(*top);
            break;
        case DerivedOp::Min:
        case DerivedOp::Max: {
            // index is the argument count: with three arguments the first lies two below the top.
            double* first = top - (op.index - 1);
            double result = *first;
            for (double* v = first + 1; v <= top; ++v) {
                // std::min and std::max give results that depend on operand order when one is NaN,
                // so it is tested for by hand.
                if (std::isnan(*v) || std::isnan(result))
                    result = kNone;
                else
                    result = op.code == DerivedOp::Min ? std::min(result, *v) : std::max(result, *v);
            }
            top = first;
            *top = result;
            break;
        }
        case DerivedOp::Clamp: {
            const double x = top[-2], lo = top[-1], hi = top[0];
            // The upper bound is applied last and wins when the bounds cross: x 5, lo 8, hi 3
            // gives 3.
            top -= 2;
            *top = std::isnan(x) || std::isnan(lo) || std::isnan(hi) ? kNone : std::min(std::max(x, lo), hi);
            break;
        }
        case DerivedOp::If: {
            // Both branches have already run, so a stateful function in the one not chosen
            // advances as well. A missing value there does no harm.
            const double c = top[-2], a = top[-1], b = top[0];
            top -= 2;
            *top = std::isnan(c) ? kNone : (c != 0 ? a : b);
            break;
        }
        case DerivedOp::Rate:
        case DerivedOp::Delta:
        case DerivedOp::Lowpass:
        case DerivedOp::Mean:
        case DerivedOp::Integral:
            *top = stateful(op, time, *top);
            break;
        }
    }
    const double result = *top;
    return std::isfinite(result) ? result : kNone;
}

double DerivedEvaluator::stateful(const DerivedOp& op, double time, double x)
{
    // Returning before the state is touched lets the next step span the gap: 1 at time 1, none at
    // 2 and 5 at 3 give a rate of 2.
    if (std::isnan(x))
        return kNone;
    State& s = states[std::size_t(op.index)];
    const bool first = !s.started;
    // Read before s.time and s.value are overwritten. On the first step both come from defaults
    // and do not reach the result.
    const double dt = time - s.time;
    const double previous = s.value;
    s.started = true;
    s.time = time;
    switch (op.code) {
    case DerivedOp::Rate:
        s.value = x;
        return first || dt <= 0 ? kNone : (x - previous) / dt;
    case DerivedOp::Delta:
        s.value = x;
        return first ? kNone : x - previous;
    case DerivedOp::Lowpass:
        // After one time constant the output has covered about 63% of the way: from 0 towards 10
        // it reaches 6.32.
        s.value = first ? x : previous + (1 - std::exp(-dt / op.value)) * (x - previous);
        return s.value;
    case DerivedOp::Integral:
        // 2 and then 4, half a second later, add 1.5.
        if (!first)
            s.sum += (x + previous) / 2 * dt;
        s.value = x;
        return s.sum;
    case DerivedOp::Mean: {
        // Added before trimming, so with a positive op.value the newest sample stays and the
        // division below has a nonzero size. With 2 seconds at time 5, samples up to and including
        // time 3 drop out.
        s.window.emplace_back(time, x);
        s.sum += x;
        while (s.window.front().first <= time - op.value) {
            s.sum -= s.window.front().second;
            s.window.pop_front();
        }
        if (++s.sinceResum >= kMeanResumSteps) {
            s.sinceResum = 0;
            s.sum = 0;
            for (const auto& sample : s.window)
                s.sum += sample.second;
        }
        return s.sum / double(s.window.size());
    }
    default:
        return kNone;
    }
}
