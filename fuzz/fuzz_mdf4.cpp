// The MDF 4 reader fed an arbitrary file: what every binary trace reader
// must give (binarytracefuzz.h).
#include "binarytracefuzz.h"
#include "mdf4trace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    readArbitraryTrace(readMdf4Trace, data, size);
    return 0;
}
