/*
 * Checks how a configuration payload becomes channel labels: the type number is turned into a
 * text, name, text and instance are joined into a label, the four-byte length word is read, and
 * the protobuf message behind it is decoded. The smaller steps are tested from data tables, while
 * the last two tests build whole messages with the helpers at the top. Payloads made here have the
 * length word first, then the serialized message, then optional trailing bytes.
 */
#include "configlabels.h"

#include "config.pb.h"

#include <QTest>

namespace {

// The length is passed separately from the data so that a test can state one that does not match
// the message, such as 100000 for a few bytes.
std::string block(const config::ConfigData& data, quint32 length, const std::string& trailing = {})
{
    std::string payload(4, '\0');
    // Lowest byte first: a length of 0x102 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        payload[std::size_t(i)] = char((length >> (8 * i)) & 0xFF);
    return payload + data.SerializeAsString() + trailing;
}

std::string block(const config::ConfigData& data)
{
    return block(data, quint32(data.ByteSizeLong()));
}

config::Input input(const std::string& name, int channel, int type, quint32 instance)
{
    config::Input entry;
    entry.set_name(name);
    entry.set_logger_channel(channel);
    entry.set_type(config::InputType(type));
    entry.set_instance(instance);
    return entry;
}

config::Output output(const std::string& name, int channel, int type, quint32 instance)
{
    config::Output entry;
    entry.set_name(name);
    entry.set_logger_channel(channel);
    // The cast takes plain numbers, so a test can also use a type that has no text, such as 9.
    entry.set_type(config::OutputType(type));
    entry.set_instance(instance);
    return entry;
}

} // namespace

// QTest stores column values as QVariant, so std::string needs a metatype before it can be a
// column type.
Q_DECLARE_METATYPE(std::string)

class ConfigLabelsTest : public QObject
{
    Q_OBJECT

private slots:
    void inputTypeTexts_data();
    void inputTypeTexts();
    void outputTypeTexts_data();
    void outputTypeTexts();
    void labelRule_data();
    void labelRule();
    void lengthWord_data();
    void lengthWord();
    void decodeReadsOnlyWhatThePayloadHolds();
    void labelsTakeInputsThenOutputsAndSkipUnloggedEntries();
};

void ConfigLabelsTest::inputTypeTexts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    // The position in the list is the type number. Type 13 sits inside the range but has an empty
    // text, so it has to stay in place or the later types would shift.
    const QStringList texts{"ADC", "Freq", "Digital", "PHW", "CAN", "ADC sw", "Const", "CMP", "DIV",
                            "Isense", "Duty", "MapIn", "AHRS", "", "CanObj", "GR", "CSl"};
    for (int type = 0; type < texts.size(); ++type)
        QTest::addRow("%d", type) << type << texts.at(type);
    // The list ends at 16, so 17 is the first number past it. A null QString compares equal to an
    // empty one here.
    QTest::newRow("17") << 17 << QString();
    QTest::newRow("1000") << 1000 << QString();
    QTest::newRow("negative") << -1 << QString();
}

void ConfigLabelsTest::inputTypeTexts()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QCOMPARE(inputTypeText(type), text);
}

void ConfigLabelsTest::outputTypeTexts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    const QStringList texts{"PWM", "DAC", "CAN", "I", "MAP", "SPL", "PWR"};
    for (int type = 0; type < texts.size(); ++type)
        QTest::addRow("%d", type) << type << texts.at(type);
    QTest::newRow("7") << 7 << QString();
    QTest::newRow("9") << 9 << QString();
}

void ConfigLabelsTest::outputTypeTexts()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QCOMPARE(outputTypeText(type), text);
}

void ConfigLabelsTest::labelRule_data()
{
    QTest::addColumn<std::string>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<uint>("instance");
    QTest::addColumn<QString>("label");
    QTest::newRow("named") << std::string("Oil temp") << "ADC" << 3u << "Oil temp (ADC3)";
    QTest::newRow("unnamed") << std::string() << "PWM" << 2u << "PWM2";
    QTest::newRow("named, no type text") << std::string("Pump") << "" << 7u << "Pump (7)";
    QTest::newRow("unnamed, no type text") << std::string() << "" << 4u << "4";
    // The largest 32-bit value; an instance handled as signed would show up as -1.
    QTest::newRow("large instance") << std::string() << "I" << 4294967295u << "I4294967295";
    // The explicit size of 9 keeps the zero byte and the text after it in the string; without it
    // the constructor would stop at "Line" and the cut would go untested.
    QTest::newRow("name ends at zero byte") << std::string("Line\0junk", 9) << "CAN" << 1u << "Line (CAN1)";
    // The name has two bytes but is empty up to its zero byte, so the label takes the unnamed
    // form, without brackets.
    QTest::newRow("name of a zero byte only") << std::string("\0x", 2) << "DAC" << 0u << "DAC0";
    QTest::newRow("UTF-8 name") << std::string("\xc3\x96ldruck") << "ADC" << 1u << QStringLiteral("\u00d6ldruck (ADC1)");
    // Text that looks like QString::arg placeholders must come through unchanged, which chained
    // arg() calls would not ensure once the name is inserted.
    QTest::newRow("markers in name stay") << std::string("%2%1") << "ADC" << 5u << "%2%1 (ADC5)";
}

void ConfigLabelsTest::labelRule()
{
    QFETCH(std::string, name);
    QFETCH(QString, type);
    QFETCH(uint, instance);
    QFETCH(QString, label);
    QCOMPARE(channelLabel(name, type, instance), label);
}

void ConfigLabelsTest::lengthWord_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("present");
    QTest::addColumn<uint>("length");
    QTest::newRow("empty") << QByteArray() << false << 0u;
    QTest::newRow("three bytes") << QByteArray::fromHex("ffffff") << false << 0u;
    QTest::newRow("erased") << QByteArray::fromHex("ffffffff") << true << 0xFFFFFFFFu;
    // The fifth byte is not part of the word: 02 01 00 00 gives 0x102 and 99 is ignored.
    QTest::newRow("little-endian") << QByteArray::fromHex("0201000099") << true << 0x102u;
    QTest::newRow("high byte") << QByteArray::fromHex("00000080") << true << 0x80000000u;
}

void ConfigLabelsTest::lengthWord()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, present);
    QFETCH(uint, length);
    const auto word = configurationLength(payload.toStdString());
    QCOMPARE(word.has_value(), present);
    // Dereferencing an empty optional is undefined, so the value is compared just for rows that
    // expect one.
    if (present)
        QCOMPARE(*word, quint32(length));
}

void ConfigLabelsTest::decodeReadsOnlyWhatThePayloadHolds()
{
    config::ConfigData data;
    *data.add_inputs() = input("A", 1, 0, 1);
    *data.add_inputs() = input("B", 2, 0, 2);
    const std::string exact = block(data);

    // A length word larger than the payload is cut to the bytes present.
    const config::ConfigData overlong = decodeConfiguration(block(data, 100000), 100000);
    QCOMPARE(overlong.inputs_size(), 2);

    // The length word limits the decode: trailing flash bytes are not read.
    const config::ConfigData trailing = decodeConfiguration(block(data, quint32(data.ByteSizeLong()), std::string(50, '\xff')),
                                                            quint32(data.ByteSizeLong()));
    QCOMPARE(trailing.inputs_size(), 2);

    // Only the first entry fits in the stated length.
    const quint32 firstOnly = quint32(data.inputs(0).ByteSizeLong() + 2);
    // The two bytes added to the first entry's size are its protobuf field tag and its length,
    // which fits one byte below 128. The word inside the payload still states the full size, so it
    // is the second argument that sets the limit here.
    QCOMPARE(decodeConfiguration(exact, firstOnly).inputs_size(), 1);

    // Too short for anything, or garbage: no entries, no crash.
    QCOMPARE(decodeConfiguration(std::string("\x01\x00", 2), 1).inputs_size(), 0);
    // The stated length of 5 matches the five bytes that follow, but a run of ff never ends a
    // varint, so no field tag can be read.
    QCOMPARE(decodeConfiguration(std::string("\x05\x00\x00\x00\xff\xff\xff\xff\xff", 9), 5).inputs_size(), 0);
}

void ConfigLabelsTest::labelsTakeInputsThenOutputsAndSkipUnloggedEntries()
{
    config::ConfigData data;
    *data.add_inputs() = input("Oil temp", 2, 0, 3);
    *data.add_inputs() = input("not logged", -1, 0, 1);
    *data.add_inputs() = input("beyond", 128, 0, 1);
    *data.add_inputs() = input("Shared", 10, 1, 1);
    *data.add_inputs() = input("last", 127, 2, 0);
    *data.add_outputs() = output("", 10, 0, 2);
    *data.add_outputs() = output("", 0, 9, 4);
    *data.add_inputs() = input("first", 0, 4, 9);

    const std::vector<ChannelLabel> labels = configurationLabels(data);
    QStringList texts;
    QList<int> channels;
    for (const ChannelLabel& entry : labels) {
        channels.append(entry.channel);
        texts.append(entry.label);
    }
    // Channels -1 and 128 are dropped while the limits 0 and 127 stay. "first" is added after the
    // outputs yet comes before them, because inputs and outputs are separate repeated fields.
    // Channels 10 and 0 appear twice: an input and an output sharing a channel both keep their
    // label.
    QCOMPARE(channels, QList<int>({2, 10, 127, 0, 10, 0}));
    QCOMPARE(texts, QStringList({"Oil temp (ADC3)", "Shared (Freq1)", "last (Digital0)", "first (CAN9)", "PWM2", "4"}));
}

QTEST_APPLESS_MAIN(ConfigLabelsTest)
#include "tst_configlabels.moc"
