#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>
#include <vector>

namespace config {
class ConfigData;
}

// Reading a configuration block and naming logger channels after it.

constexpr quint32 kErasedConfigurationLength = 0xFFFFFFFFu;

// The stored length word (4 bytes, little-endian) at the start of a block;
// none when the payload is shorter than the word.
std::optional<quint32> configurationLength(const std::string& payload);

// Decodes the message after the length word, reading at most the bytes the
// payload holds. Entries decoded before a parse error are kept.
config::ConfigData decodeConfiguration(const std::string& payload, quint32 length);

// Label texts of the `type` field; values without a text give "".
QString inputTypeText(int type);
QString outputTypeText(int type);

// "Oil temp (ADC3)", or "PWM2" when the name is empty. The name is read as
// UTF-8 up to its first zero byte.
QString channelLabel(const std::string& name, const QString& typeText, quint32 instance);

struct ChannelLabel
{
    int channel;
    QString label;
};

// One label per input, then per output, in stored order, for the entries
// routed to a logger channel 0..127. Later entries for the same channel
// come later in the list, so applying them in order lets the last one win.
std::vector<ChannelLabel> configurationLabels(const config::ConfigData& data);
