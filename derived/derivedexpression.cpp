/*
 * Words a definition error with its position, and scans the bound inputs to tell which kinds an
 * expression reads.
 */
#include "derivedexpression.h"

#include <algorithm>

QString DerivedError::text() const
{
    return QStringLiteral("at position %1: %2").arg(position).arg(message);
}

// False when there are no inputs.
bool DerivedExpression::readsSignals() const
{
    return std::any_of(inputSlots.begin(), inputSlots.end(), [](const DerivedInput& in) { return in.kind == DerivedInput::Signal; });
}

bool DerivedExpression::readsChannels() const
{
    return std::any_of(inputSlots.begin(), inputSlots.end(), [](const DerivedInput& in) { return in.kind == DerivedInput::Channel; });
}
