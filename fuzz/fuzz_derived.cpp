// A derived channel definition and a run of steps, both from the input: the
// first line is the definition, the bytes after it give times and channel
// values. Parsing never fails silently (an invalid result names a position
// inside the text), and stepping never crashes, whatever the values; every
// value given is finite.
#include "derivedevaluator.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const int end = bytes.indexOf('\n');
    const QString text = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
    DerivedNames names;
    names.channels = QStringList{QStringLiteral("Engine speed"), QStringLiteral("Turbine speed"), QStringLiteral("x"),
                                 QStringLiteral("x")};
    names.signalRows = QStringList{QStringLiteral("Wheel")};
    const DerivedExpression expression = DerivedExpression::parse(text, names);
    if (!expression.isValid()) {
        check(expression.error().position >= 1 && expression.error().position <= text.size() + 1);
        check(!expression.error().message.isEmpty());
        return 0;
    }
    check(!expression.program().empty());
    DerivedEvaluator evaluator(expression);
    std::vector<double> inputs(expression.inputs().size());
    const std::size_t stepBytes = 2 + inputs.size() * 2;
    for (std::size_t at = std::size_t(end) + 1; end >= 0 && at + stepBytes <= size; at += stepBytes) {
        // Times in milliseconds, allowed to go back; values 16-bit, the
        // all-ones pattern standing for "no sample".
        const double time = double(std::int16_t(data[at] | data[at + 1] << 8)) / 1000.0;
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const std::uint16_t raw = std::uint16_t(data[at + 2 + 2 * k] | data[at + 3 + 2 * k] << 8);
            inputs[k] = raw == 0xFFFF ? std::nan("") : double(std::int16_t(raw));
        }
        const double value = evaluator.step(time, inputs.data());
        check(std::isnan(value) || std::isfinite(value));
    }
    return 0;
}
