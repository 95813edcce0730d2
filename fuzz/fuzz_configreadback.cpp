// The configuration readback payload (length word, ConfigData, trailing
// bytes) through the rules the window applies: erased blocks change nothing,
// labels land only on channels 0..127, in stored order, inputs first, and
// each label is the name, type text and instance as given, whatever "%"
// or odd bytes they hold.
#include "config.pb.h"
#include "configlabels.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QString expectedLabel(const std::string& name, const QString& typeText, quint32 instance)
{
    const std::size_t end = name.find('\0');
    const QString text = QString::fromUtf8(name.data(), int(end == std::string::npos ? name.size() : end));
    const QString number = QString::number(instance);
    if (text.isEmpty())
        return typeText + number;
    return text + QStringLiteral(" (") + typeText + number + QLatin1Char(')');
}

template <typename Entries, typename TypeText>
void expect(std::vector<ChannelLabel>& out, const Entries& entries, TypeText typeText)
{
    for (const auto& entry : entries) {
        if (entry.logger_channel() >= 0 && entry.logger_channel() <= 127)
            out.push_back({entry.logger_channel(),
                           expectedLabel(entry.name(), typeText(entry.type()), entry.instance())});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string payload(reinterpret_cast<const char*>(data), size);
    const std::optional<quint32> length = configurationLength(payload);
    check(length.has_value() == (size >= 4));
    if (!length || *length == kErasedConfigurationLength)
        return 0;

    const config::ConfigData config = decodeConfiguration(payload, *length);
    const std::vector<ChannelLabel> labels = configurationLabels(config);

    std::vector<ChannelLabel> expected;
    expect(expected, config.inputs(), inputTypeText);
    expect(expected, config.outputs(), outputTypeText);
    check(labels.size() == expected.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        check(labels[i].channel == expected[i].channel);
        check(labels[i].label == expected[i].label);
    }

    for (int type = -2; type < 20; ++type) {
        check(inputTypeText(type).isEmpty() == (type < 0 || type == 13 || type > 16));
        check(outputTypeText(type).isEmpty() == (type < 0 || type > 6));
    }
    return 0;
}
