#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// What an expression reads: a logger channel or a CAN signal row, by index.
struct DerivedInput
{
    enum Kind { Channel, Signal };
    Kind kind = Channel;
    int index = 0;

    bool operator==(const DerivedInput& other) const { return kind == other.kind && index == other.index; }
};

// The names an expression may use: `ch<N>` and `sig<N>` (N from 0) or a
// channel's or signal row's label.
struct DerivedNames
{
    QStringList channels;
    QStringList signalRows;
};

struct DerivedError
{
    int position = 0; // 1-based character of the definition text
    QString message;

    QString text() const;
};

// One step of the compiled expression, run in order on a value stack.
struct DerivedOp
{
    enum Code {
        Constant, Input, Negate, Add, Subtract, Multiply, Divide,
        Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual,
        Abs, Min, Max, Clamp, If,
        Rate, Delta, Lowpass, Mean, Integral
    };
    Code code = Constant;
    double value = 0; // Constant: the number; Lowpass, Mean: the seconds
    int index = 0;    // Input: the slot; Min, Max: argument count; stateful: its state
};

// A derived channel's definition "name = expression", parsed and bound to
// the inputs it reads. Invalid when parsing or binding failed: error() says
// where and why.
class DerivedExpression
{
public:
    DerivedExpression() = default;
    static DerivedExpression parse(const QString& definition, const DerivedNames& names);

    bool isValid() const { return valid; }
    const DerivedError& error() const { return problem; }
    const QString& name() const { return channelName; }
    const QString& definition() const { return text; }
    // The inputs in slot order: an evaluator takes their values in this order.
    const std::vector<DerivedInput>& inputs() const { return inputSlots; }
    const std::vector<DerivedOp>& program() const { return ops; }
    int stateCount() const { return states; }
    int stackDepth() const { return depth; }
    bool readsSignals() const;
    bool readsChannels() const;

private:
    friend class DerivedParser;

    bool valid = false;
    DerivedError problem;
    QString channelName;
    QString text;
    std::vector<DerivedInput> inputSlots;
    std::vector<DerivedOp> ops;
    int states = 0;
    int depth = 0;
};
