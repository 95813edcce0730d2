// The signal definition loader fed an arbitrary file. Saving what was loaded
// and loading that again must be stable: a second save/load round trip
// changes nothing.
#include "signaldefinitionfile.h"

#include <QBuffer>
#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Aborts so that the fuzzer records the input as a crash. Unlike assert(), this also works when
// NDEBUG is set.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// NaN is unequal to itself, so without the second test a NaN factor would look like a change in
// every round trip.
bool sameNumber(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool same(const CanSignalData& a, const CanSignalData& b)
{
    return a.frameId == b.frameId && a.offset == b.offset && a.length == b.length
           && sameNumber(a.multiplier, b.multiplier) && sameNumber(a.add, b.add) && a.show == b.show
           && a.muxOffset == b.muxOffset && a.muxLength == b.muxLength && a.muxValue == b.muxValue
           && a.frameLength == b.frameLength && a.name == b.name && a.visible == b.visible;
}

// QBuffer needs a non-const array, hence the copy. It is declared before the buffer and so
// outlives it.
SignalDefinitionsRead load(const QByteArray& file)
{
    QByteArray bytes = file;
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    return readSignalDefinitions(in);
}

QByteArray save(const QVector<CanSignalData>& definitions)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    check(writeSignalDefinitions(out, definitions));
    return bytes;
}

} // namespace

// The first save may still alter fields of an arbitrary file, so only the number of definitions is
// compared with it. From the second load on, every field compared by same() must stay equal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), int(size));
    const SignalDefinitionsRead first = load(file);
    check(first.definitions.size() <= kMaxSignalDefinitions);
    // No definition may come out of the loader already visible.
    for (const CanSignalData& definition : first.definitions)
        check(!definition.visible);

    const SignalDefinitionsRead second = load(save(first.definitions));
    check(second.definitions.size() == first.definitions.size());
    const SignalDefinitionsRead third = load(save(second.definitions));
    check(third.definitions.size() == second.definitions.size());
    for (int i = 0; i < second.definitions.size(); ++i)
        check(same(second.definitions[i], third.definitions[i]));
    return 0;
}
