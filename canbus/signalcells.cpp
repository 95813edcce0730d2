/*
 * Converts the fields of a signal definition to text and back, for table cells and for the lines
 * of a definition file. signalCellText() picks the formatter of a column and applySignalCell() the
 * matching parser, so the two switches must stay in step for a value to survive the round trip.
 * The functions share no state and check syntax only: an offset of 600 is stored, and
 * signalIsComputable() turns it down later.
 */
#include "signalcells.h"

#include <charconv>

bool parseHexInt(const QString& text, int& value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok, 16); // takes the "0x" prefix and a sign
    if (ok)
        value = parsed;
    return ok;
}

// Six digits are kept only if they parse back to the same double. 0.1 stays "0.1", but 1234567
// gives "1.23457e+06", which reads as 1234570, so the shortest exact text "1234567" is used
// instead.
QString exactGeneralText(double value)
{
    const QString general = generalText(value);
    double back = 0;
    if (parseDouble(general, back) && back == value)
        return general;
    char text[32];
    // to_chars() writes no terminator, so the length comes from its end pointer.
    return QString::fromLatin1(text, int(std::to_chars(text, text + sizeof text, value).ptr - text));
}

bool parseDecimalInt(const QString& text, int& value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

bool parseDouble(const QString& text, double& value)
{
    bool ok = false;
    const double parsed = text.toDouble(&ok); // always the C locale
    if (ok)
        value = parsed;
    return ok;
}

// The signed 32-bit parse comes first, so "-7b" gives -123. "ffffff85" is too large for it and
// becomes the positive 4294967173, while 0xffffffffffffff85 spells all 64 bits and gives -123
// again.
bool parseMuxValue(const QString& text, std::int64_t& value)
{
    bool ok = false;
    const int narrow = text.toInt(&ok, 16);
    if (ok) {
        value = narrow;
        return true;
    }
    // The file and the cell write 64-bit patterns such as 0xffffffffffffff85.
    if (text.trimmed().startsWith(QLatin1Char('-')))
        return false;
    const qulonglong wide = text.toULongLong(&ok, 16);
    if (ok)
        value = std::int64_t(wide);
    return ok;
}

QString hexIntText(int value)
{
    // Widened before the sign is changed, since the negated INT_MIN does not fit an int; it comes
    // out as "-0x80000000".
    const qlonglong wide = value;
    if (wide < 0)
        return QStringLiteral("-0x") + QString::number(-wide, 16);
    return QStringLiteral("0x") + QString::number(wide, 16);
}

QString generalText(double value)
{
    // Not printf: the process locale may use a decimal comma.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return QString::fromLatin1(text, int(result.ptr - text));
}

QString muxValueText(std::int64_t value)
{
    return QStringLiteral("0x") + QString::number(qulonglong(value), 16);
}

QString showCodeMeaning(int show)
{
    switch (show) {
    case 0: return QStringLiteral("not drawn");
    case 1: return QStringLiteral("unsigned");
    case 2: return QStringLiteral("unsigned, big-endian");
    case 3: return QStringLiteral("signed");
    case 4: return QStringLiteral("signed, big-endian");
    case 5:
    case 6: return QStringLiteral("float");
    default: return QStringLiteral("draws 0");
    }
}

QString signalCellText(const CanSignalData& signal, int column)
{
    switch (column) {
    case FrameColumn: return hexIntText(signal.frameId);
    case OffsetColumn: return QString::number(signal.offset);
    case LengthColumn: return QString::number(signal.length);
    case MultiplierColumn: return exactGeneralText(signal.multiplier);
    case AddColumn: return exactGeneralText(signal.add);
    case ShowColumn: return QString::number(signal.show);
    case MuxOffsetColumn: return QString::number(signal.muxOffset);
    case MuxLengthColumn: return QString::number(signal.muxLength);
    case MuxValueColumn: return muxValueText(signal.muxValue);
    case FrameLengthColumn: return QString::number(signal.frameLength);
    case NameColumn: return signal.name;
    default: return QString();
    }
}

namespace {

template <typename T, typename Parser>
CellEdit applyField(T& field, const QString& text, Parser parse)
{
    // Parsed into a temporary, so rejected text leaves the field as it was. Values are compared,
    // not texts: "1A" typed over 0x1a is Unchanged.
    T parsed{};
    if (!parse(text, parsed))
        return CellEdit::Rejected;
    if (parsed == field)
        return CellEdit::Unchanged;
    field = parsed;
    return CellEdit::Changed;
}

} // namespace

CellEdit applySignalCell(CanSignalData& signal, int column, const QString& text)
{
    switch (column) {
    case FrameColumn: return applyField(signal.frameId, text, parseHexInt);
    case OffsetColumn: return applyField(signal.offset, text, parseDecimalInt);
    case LengthColumn: return applyField(signal.length, text, parseDecimalInt);
    case MultiplierColumn: return applyField(signal.multiplier, text, parseDouble);
    case AddColumn: return applyField(signal.add, text, parseDouble);
    case ShowColumn: {
        const CellEdit edit = applyField(signal.show, text, parseDecimalInt);
        // Only a real change touches visibility: 0 to 3 shows the row, 3 to 0 hides it, and
        // retyping 3 leaves a hidden row hidden.
        if (edit == CellEdit::Changed)
            signal.visible = signal.show != 0;
        return edit;
    }
    case MuxOffsetColumn: return applyField(signal.muxOffset, text, parseDecimalInt);
    case MuxLengthColumn: return applyField(signal.muxLength, text, parseDecimalInt);
    case MuxValueColumn: return applyField(signal.muxValue, text, parseMuxValue);
    case FrameLengthColumn: return applyField(signal.frameLength, text, parseDecimalInt);
    case NameColumn:
        // Any text will do as a name, even an empty one, and it is not compared with the old name.
        signal.name = text;
        return CellEdit::Named;
    default: return CellEdit::Rejected;
    }
}
