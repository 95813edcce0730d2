/*
 * Turns the messages and signals read from a DBC file into rows for the CAN signal table.
 * dbcSignalRows walks the file, picks what the selection names and hands each picked signal to
 * dbcSignalRow, which either fills a row or gives a reason for refusing. That conversion first
 * moves the bit position into the table's own numbering, then checks it against payload and
 * message size, and last resolves the multiplexer into one offset, length and value. Nothing is
 * kept between calls. The rows' sources point into the DbcFile passed in, so that file must
 * outlive the result and stay unmodified.
 */
#include "dbcsignals.h"

#include "signaldecoder.h"

#include <QSet>

#include <limits>

namespace {

constexpr std::uint32_t kMaxExtendedId = 0x1fffffff;

// A field as the table places it: offset in the table's numbering for the
// given order. DBC numbers bits byte * 8 + bit (bit 0 the least significant)
// and gives the least significant bit for @1, the most significant for @0;
// the table counts big-endian positions from bit 7 of byte 0 down.
struct TableField
{
    int offset = 0;
    int length = 0;
    BitOrder order = BitOrder::LittleEndian;
};

// Flips the bit within its byte and leaves the byte alone: 7 becomes 0, 0 becomes 7, 15 becomes 8.
// Dividing the result by 8 therefore still gives the payload byte.
int bigEndianPosition(int dbcBit)
{
    return dbcBit / 8 * 8 + 7 - dbcBit % 8;
}

// In both orders the field then covers offset to offset + length - 1 in its own numbering, so the
// range checks below need no case for the byte order.
TableField tableField(const DbcSignal& signal)
{
    TableField field;
    field.length = signal.length;
    field.order = signal.bigEndian ? BitOrder::BigEndian : BitOrder::LittleEndian;
    field.offset = signal.bigEndian ? bigEndianPosition(signal.startBit) : signal.startBit;
    return field;
}

bool insidePayload(const TableField& field)
{
    // The length is tested first and then subtracted from the constant; adding it to an offset
    // read from a file could overflow.
    return field.length >= 1 && field.length <= 64 && field.offset >= 0 && field.offset <= kPayloadBits - field.length;
}

// The same bits read in `order`. Within one byte both orders take the bits
// with the same weights; across bytes they take different bits.
bool inOrder(TableField& field, BitOrder order)
{
    if (field.order == order)
        return true;
    // The byte number is the same in both numberings, so only the position within the byte has to
    // be converted.
    const int byte = field.offset / 8;
    if (field.order == BitOrder::LittleEndian) {
        const int lowBit = field.offset % 8;
        if (lowBit + field.length > 8)
            return false;
        // The new offset is that of the highest bit. Bits 2 to 4 of byte 0 (offset 2, length 3)
        // become 7 - 4 = 3.
        field.offset = byte * 8 + 7 - (lowBit + field.length - 1);
    } else {
        const int highBit = 7 - field.offset % 8;
        if (highBit - field.length + 1 < 0)
            return false;
        // The reverse step: offset 3 with length 3 has its high bit at 4 and its low bit at 2,
        // which is the new offset.
        field.offset = byte * 8 + (highBit - field.length + 1);
    }
    field.order = order;
    return true;
}

// The switch that selects `signal`, and the value it must hold; false and
// `why` when the table's single condition cannot say it.
bool multiplexCondition(const DbcMessage& message, const DbcSignal& signal, const DbcSignal*& switchSignal,
                        std::uint64_t& value, QString& why)
{
    QVector<const DbcExtendedMultiplexing*> entries;
    for (const DbcExtendedMultiplexing& entry : message.extendedMultiplexing)
        if (entry.signal == signal.name)
            entries.append(&entry);
    // SG_MUL_VAL_ entries take precedence over the value of mN, which is used only when no entry
    // names the signal.
    if (!entries.isEmpty()) {
        if (entries.size() > 1) {
            why = QStringLiteral("selected by several multiplexers");
            return false;
        }
        const DbcExtendedMultiplexing& entry = *entries.first();
        // One range with equal ends, such as 3-3, is a single value; 3-5 or a second range is
        // refused, as the row compares with one value.
        if (entry.ranges.size() != 1 || entry.ranges.first().low != entry.ranges.first().high) {
            why = QStringLiteral("present for several multiplexer values");
            return false;
        }
        switchSignal = message.signalNamed(entry.switchName);
        if (!switchSignal) {
            why = QStringLiteral("multiplexer %1 not in the message").arg(entry.switchName);
            return false;
        }
        value = entry.ranges.first().low;
    } else if (!signal.multiplexValueGiven) {
        why = QStringLiteral("multiplexed without a multiplexer value (m without a number, no SG_MUL_VAL_)");
        return false;
    } else {
        switchSignal = nullptr;
        for (const DbcSignal& candidate : message.messageSignals) {
            // A switch that is itself multiplexed (mNM) is passed over here, so a plain M beside
            // it still counts as the only one.
            if (!candidate.multiplexer || candidate.multiplexed)
                continue;
            if (switchSignal) {
                why = QStringLiteral("several multiplexers and no SG_MUL_VAL_");
                return false;
            }
            switchSignal = &candidate;
        }
        if (!switchSignal) {
            why = QStringLiteral("no multiplexer signal in the message");
            return false;
        }
        value = signal.multiplexValue;
    }
    // Only a switch named by SG_MUL_VAL_ can get here multiplexed. The row has room for one
    // condition, and such a switch would need its own tested too.
    if (switchSignal->multiplexed) {
        why = QStringLiteral("its multiplexer is multiplexed itself");
        return false;
    }
    return true;
}

} // namespace

// Both masks leave out the priority (bits 26 to 28) and the source address (low byte). 0x18FEF100
// has PF 0xFE = 254, so its group extension 0xF1 stays in the comparison; 0x18EA00F9 has PF 234,
// so the destination byte drops out.
int j1939GroupMask(std::uint32_t id)
{
    // PDU1 formats (PF below 240) put a destination address where PDU2 puts
    // the group extension.
    const std::uint32_t pduFormat = (id >> 16) & 0xff;
    return pduFormat < 240 ? 0x03ff0000 : 0x03ffff00;
}

QString dbcSignalDescription(const DbcSignal& signal)
{
    QStringList lines;
    if (!signal.longName.isEmpty())
        lines << signal.longName;
    if (!signal.comment.isEmpty())
        lines << signal.comment;
    QStringList names;
    // The map is ordered by key, so the 16 lowest values are listed; a 17th turns into the dots.
    for (auto it = signal.valueNames.cbegin(); it != signal.valueNames.cend() && names.size() < 16; ++it)
        names << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    if (signal.valueNames.size() > names.size())
        names << QStringLiteral("...");
    if (!names.isEmpty())
        lines << names.join(QStringLiteral(", "));
    return lines.join(QLatin1Char('\n'));
}

// With 3 named Drive, the text "3" becomes "3 (Drive)"; the lookup takes the raw value, before
// factor and offset, as VAL_ does.
QString valueWithName(const QString& valueText, std::int64_t raw, const QMap<std::int64_t, QString>& names)
{
    const auto found = names.constFind(raw);
    if (found == names.constEnd())
        return valueText;
    return valueText + QStringLiteral(" (") + found.value() + QLatin1Char(')');
}

QString dbcRowName(const DbcMessage& message, const DbcSignal& signal)
{
    const QString name = message.name + QLatin1Char('.') + signal.name;
    const QString unit = signal.unit.trimmed();
    return unit.isEmpty() ? name : name + QStringLiteral(" [") + unit + QLatin1Char(']');
}

// On failure `why` is set and `row` keeps what it held, because the result is built apart and
// copied at the end.
bool dbcSignalRow(const DbcMessage& message, const DbcSignal& signal, CanSignalData& row, QString& why,
                  const DbcRowOptions& options)
{
    // Tools that forget the extended flag still give the frames' id.
    if (message.id > kMaxExtendedId) {
        why = QStringLiteral("frame id 0x%1 is no CAN id").arg(message.id, 0, 16);
        return false;
    }
    if (signal.length < 1 || signal.length > 64) {
        why = QStringLiteral("%1 bits long; the table holds 1 to 64").arg(signal.length);
        return false;
    }
    const TableField field = tableField(signal);
    if (!insidePayload(field)) {
        why = QStringLiteral("bits outside the 64-byte payload");
        return false;
    }
    // Frames of the message's length hold no such bits: reading them as 0
    // would draw values no sender sent.
    const int lastByte = (field.offset + field.length - 1) / 8;
    if (lastByte >= message.size) {
        why = QStringLiteral("reaches byte %1 of a message of %2 bytes").arg(lastByte + 1).arg(message.size);
        return false;
    }
    int show = 0;
    switch (signal.valueType) {
    case DbcValueType::Integer:
        // The code carries sign and byte order together: 1 and 2 are unsigned, 3 and 4 signed, the
        // even ones big-endian.
        show = signal.isSigned ? (signal.bigEndian ? 4 : 3) : (signal.bigEndian ? 2 : 1);
        break;
    case DbcValueType::Float32:
        if (signal.bigEndian || signal.length != 32) {
            why = QStringLiteral("the table reads 32-bit floats in little-endian order only");
            return false;
        }
        show = 5;
        break;
    case DbcValueType::Float64:
        why = QStringLiteral("the table has no 64-bit float");
        return false;
    }

    CanSignalData result;
    result.frameId = int(message.id);
    result.offset = field.offset;
    result.length = field.length;
    result.multiplier = signal.factor;
    result.add = signal.offset;
    result.show = show;
    result.visible = false;
    result.frameLength = -1;
    result.name = dbcRowName(message, signal);
    // An id above 0x7ff does not fit the 11 bits of a standard frame, so it counts as extended
    // even without the flag.
    const bool extended = message.extended || message.id > 0x7ff;
    result.idKind = extended ? CanIdKind::Extended : CanIdKind::Standard;
    if (extended && message.j1939 && options.j1939ByGroup)
        result.idMask = j1939GroupMask(message.id);

    if (signal.multiplexed) {
        const DbcSignal* switchSignal = nullptr;
        std::uint64_t value = 0;
        if (!multiplexCondition(message, signal, switchSignal, value, why))
            return false;
        if (show == 5) {
            why = QStringLiteral("the table reads no multiplexer for floats");
            return false;
        }
        if (value > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
            why = QStringLiteral("multiplexer value %1 beyond the table's 0x7fffffff").arg(value);
            return false;
        }
        TableField muxField = tableField(*switchSignal);
        if (!insidePayload(muxField)) {
            why = QStringLiteral("multiplexer %1 outside the payload or over 64 bits").arg(switchSignal->name);
            return false;
        }
        // The row has one byte order for signal and multiplexer, so the multiplexer is restated in
        // the signal's order. insidePayload has to come first, as inOrder relies on an offset that
        // is not negative.
        if (!inOrder(muxField, field.order)) {
            why = QStringLiteral("multiplexer %1 crosses bytes in the other byte order").arg(switchSignal->name);
            return false;
        }
        result.muxOffset = muxField.offset;
        result.muxLength = muxField.length;
        result.muxValue = std::int64_t(value);
    }
    row = result;
    return true;
}

// An empty selection takes every signal; otherwise a name is either a message or message.signal.
// The rows, sources and qualifiedNames lists grow together, so one index fits all three.
DbcSignalRows dbcSignalRows(const DbcFile& file, const QStringList& selection, const DbcRowOptions& options)
{
    DbcSignalRows result;
    const QSet<QString> wanted(selection.cbegin(), selection.cend());
    QSet<QString> matched;
    for (const DbcMessage& message : file.messages) {
        const bool wholeMessage = wanted.isEmpty() || wanted.contains(message.name);
        if (wholeMessage && !wanted.isEmpty())
            matched.insert(message.name);
        for (const DbcSignal& signal : message.messageSignals) {
            const QString qualified = message.name + QLatin1Char('.') + signal.name;
            if (!wholeMessage) {
                if (!wanted.contains(qualified))
                    continue;
                // Noted before the conversion, so a signal the table cannot hold is listed as
                // skipped rather than as not found.
                matched.insert(qualified);
            }
            CanSignalData row;
            QString why;
            if (dbcSignalRow(message, signal, row, why, options)) {
                result.rows.append(row);
                result.sources.append(&signal);
                result.qualifiedNames.append(qualified);
            } else
                result.skipped.append(qualified + QStringLiteral(": ") + why);
        }
    }
    // Going through the list instead of the set keeps the caller's order; a name given twice is
    // reported once.
    for (const QString& name : selection)
        if (!matched.contains(name) && !result.unmatched.contains(name))
            result.unmatched.append(name);
    return result;
}
