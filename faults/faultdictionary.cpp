#include "faultdictionary.h"

namespace {

// No descriptions ship with the tool yet; the lookup works the same once
// entries are added here.
const FaultTable faultData;

} // namespace

std::string lookupFaultDescription(const FaultTable& table, int category, int faultId)
{
    const auto categoryEntry = table.find(category);
    if (categoryEntry == table.end())
        return {};
    const auto faultEntry = categoryEntry->second.find(faultId);
    if (faultEntry == categoryEntry->second.end())
        return {};
    return faultEntry->second;
}

std::string getFaultDescription(int category, int faultId)
{
    return lookupFaultDescription(faultData, category, faultId);
}
