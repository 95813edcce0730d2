/*
 * Turns a raw configuration block into text labels for logger channels. configurationLength()
 * reads the four-byte length in front of the message, decodeConfiguration() parses what follows
 * it, and configurationLabels() walks the inputs and then the outputs. No state is kept between
 * calls.
 */
#include "configlabels.h"

#include "loggerchannelcount.h"

#include "config.pb.h"

#include <array>
#include <cstring>

namespace {


template <std::size_t N>
QString typeText(const std::array<const char*, N>& texts, int type)
{
    // A type without a text gives an empty string, so its label shows only the instance number.
    if (type < 0 || std::size_t(type) >= N)
        return QString();
    return QString::fromLatin1(texts[std::size_t(type)]);
}

template <typename Entry>
void appendLabel(std::vector<ChannelLabel>& labels, const Entry& entry, const QString& type)
{
    // Entries outside the logger's channels get no label.
    const int channel = entry.logger_channel();
    if (channel < 0 || channel >= kLoggerChannelCount)
        return;
    labels.push_back({channel, channelLabel(entry.name(), type, entry.instance())});
}

} // namespace

std::optional<quint32> configurationLength(const std::string& payload)
{
    if (payload.size() < 4)
        return std::nullopt;
    // The lowest byte comes first, so the loop runs backwards: 22 03 00 00 gives 802.
    quint32 length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | quint8(payload[std::size_t(i)]);
    return length;
}

config::ConfigData decodeConfiguration(const std::string& payload, quint32 length)
{
    config::ConfigData data;
    if (payload.size() < 4)
        return data;
    const std::size_t present = payload.size() - 4;
    // The announced length may exceed what is present, so the smaller one counts.
    const std::size_t size = std::min<std::size_t>(length, present);
    data.ParseFromArray(payload.data() + 4, int(std::min<std::size_t>(size, INT32_MAX)));
    return data;
}

QString inputTypeText(int type)
{
    // The type number is the index, so the empty text at 13 must keep its place.
    static constexpr std::array<const char*, 17> texts{
        "ADC", "Freq", "Digital", "PHW", "CAN", "ADC sw", "Const", "CMP", "DIV",
        "Isense", "Duty", "MapIn", "AHRS", "", "CanObj", "GR", "CSl"};
    return typeText(texts, type);
}

QString outputTypeText(int type)
{
    static constexpr std::array<const char*, 7> texts{"PWM", "DAC", "CAN", "I", "MAP", "SPL", "PWR"};
    return typeText(texts, type);
}

QString channelLabel(const std::string& name, const QString& typeText, quint32 instance)
{
    // The name ends at its first zero byte. "Oil temp", "ADC" and 3 give "Oil temp (ADC3)".
    const std::size_t end = name.find('\0');
    const QString text = QString::fromUtf8(name.data(), int(end == std::string::npos ? name.size() : end));
    const QString number = QString::number(instance);
    // One multi-argument arg(): a name holding "%2" must stay as it is.
    if (text.isEmpty())
        return QStringLiteral("%1%2").arg(typeText, number);
    return QStringLiteral("%1 (%2%3)").arg(text, typeText, number);
}

// An input and an output on the same channel both get a label, the input's first.
std::vector<ChannelLabel> configurationLabels(const config::ConfigData& data)
{
    std::vector<ChannelLabel> labels;
    for (const config::Input& input : data.inputs())
        appendLabel(labels, input, inputTypeText(input.type()));
    for (const config::Output& output : data.outputs())
        appendLabel(labels, output, outputTypeText(output.type()));
    return labels;
}
