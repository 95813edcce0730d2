#pragma once

#include <QString>
#include <QVariant>

// A stored flag counts only when it equals true: "false", "yes", numbers or
// any other text read back from the settings file count as not set.
inline bool settingIsTrue(const QVariant& value)
{
    return value.toString() == QLatin1String("true");
}
