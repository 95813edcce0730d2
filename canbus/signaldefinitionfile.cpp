/*
 * Turns signal definitions into lines of semicolon-separated text and back. Fields follow the
 * order of SignalColumn and go through the formatters and parsers of the table cells, so
 * reordering that enum changes the file format. Definitions bound to an id kind carry three more
 * fields after the name. Reading counts and skips lines that are too long or too short, and stops
 * at the first blank line or at a limit, keeping what it has read so far.
 */
#include "signaldefinitionfile.h"

#include "cappedlinereader.h"
#include "signalcells.h"

#include <QIODevice>
#include <QString>



namespace {

const QLatin1String kStandardKind("standard");
const QLatin1String kExtendedKind("extended");

} // namespace

// A 16-bit unsigned signal at offset 8 of frame 26, with multiplier 0.1, no multiplexer and any
// frame length, becomes "0x1a;8;16;0.1;0;1;0;0;0x0;-1;Speed".
QByteArray signalDefinitionLine(const CanSignalData& signal)
{
    // Concatenated rather than filled with arg(): a name holding "%1" must stay as it is.
    const QChar separator(QLatin1Char(';'));
    QString line;
    for (int column = 0; column < SignalColumnCount; ++column) {
        if (column > 0)
            line += separator;
        if (column == MultiplierColumn)
            line += exactGeneralText(signal.multiplier);
        else if (column == AddColumn)
            line += exactGeneralText(signal.add);
        else
            line += signalCellText(signal, column);
    }
    // For CanIdKind::Any the line ends at the name, so visibility and mask are not stored. A mask
    // of -1 is written as "-0x1", which parseHexInt() can read where 0xffffffff would overflow it.
    if (signal.idKind != CanIdKind::Any) {
        line += separator + QLatin1String(signal.visible ? "1" : "0") + separator
                + (signal.idKind == CanIdKind::Extended ? kExtendedKind : kStandardKind) + separator
                + hexIntText(signal.idMask);
    }
    QByteArray bytes = line.toUtf8();
    bytes.append("\r\n", 2);
    return bytes;
}

bool writeSignalDefinitions(QIODevice& out, const QVector<CanSignalData>& signalDefinitions)
{
    for (const CanSignalData& signal : signalDefinitions) {
        const QByteArray line = signalDefinitionLine(signal);
        if (out.write(line) != line.size())
            return false;
    }
    return true;
}

CanSignalData signalDefinitionFromFields(const QStringList& fields)
{
    CanSignalData signal;
    if (fields.size() < kSignalDefinitionFieldCount)
        return signal;
    // The parsers leave the value alone on failure, so a field that does not parse reads as 0 and
    // the rest of the line is still used.
    const auto intField = [&](int column, bool hex) {
        int value = 0;
        if (hex)
            parseHexInt(fields.at(column), value);
        else
            parseDecimalInt(fields.at(column), value);
        return value;
    };
    const auto doubleField = [&](int column) {
        double value = 0;
        parseDouble(fields.at(column), value);
        return value;
    };
    signal.frameId = intField(FrameColumn, true);
    signal.offset = intField(OffsetColumn, false);
    signal.length = intField(LengthColumn, false);
    signal.multiplier = doubleField(MultiplierColumn);
    signal.add = doubleField(AddColumn);
    signal.show = intField(ShowColumn, false);
    signal.muxOffset = intField(MuxOffsetColumn, false);
    signal.muxLength = intField(MuxLengthColumn, false);
    std::int64_t muxValue = 0;
    parseMuxValue(fields.at(MuxValueColumn), muxValue);
    signal.muxValue = muxValue;
    signal.frameLength = intField(FrameLengthColumn, false);
    signal.name = fields.at(NameColumn);
    signal.visible = false;
    if (fields.size() >= kSignalDefinitionFieldCountWithKind) {
        // Only all three together: a name holding ";" leaves other texts there.
        const QString& shown = fields.at(NameColumn + 1);
        const QString& kind = fields.at(NameColumn + 2);
        // Parsed aside, so the mask is taken over only if the other two fields are valid as well;
        // otherwise the row stays hidden with its default kind and mask.
        int mask = 0;
        if ((shown == QLatin1String("0") || shown == QLatin1String("1"))
            && (kind == kStandardKind || kind == kExtendedKind) && parseHexInt(fields.at(NameColumn + 3), mask)) {
            signal.visible = shown == QLatin1String("1") && signal.show != 0;
            signal.idKind = kind == kExtendedKind ? CanIdKind::Extended : CanIdKind::Standard;
            signal.idMask = mask;
        }
    }
    return signal;
}


SignalDefinitionsRead readSignalDefinitions(QIODevice& in)
{
    SignalDefinitionsRead result;
    CappedLineReader reader(in, kMaxSignalDefinitionLineBytes);
    QByteArray line;
    for (int lines = 0;; ++lines) {
        // Skipped lines count towards this limit too. The limit is reported only if the reader has
        // more to give.
        if (lines == kMaxSignalDefinitionFileLines) {
            result.limitReached = !reader.atEnd();
            break;
        }
        const LineRead read = reader.next(line);
        if (read == LineRead::End)
            break;
        if (read == LineRead::Overlong) {
            ++result.overlongLines;
            continue;
        }
        QByteArray bytes = line.trimmed();
        // Text from a NUL byte on is dropped; a line left empty by this ends the reading like a
        // blank one.
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        const QString text = QString::fromUtf8(bytes);
        if (text.isEmpty())
            break;
        // Empty parts are kept, so ";;" does not shift the later columns and an empty name still
        // counts as a field.
        const QStringList fields = text.split(QLatin1Char(';'));
        if (fields.size() < kSignalDefinitionFieldCount) {
            ++result.shortLines;
            continue;
        }
        // Tested only once another full line is at hand, so a file that holds exactly the maximum
        // number of definitions is not reported here.
        if (result.definitions.size() == kMaxSignalDefinitions) {
            result.limitReached = true;
            break;
        }
        result.definitions.append(signalDefinitionFromFields(fields));
    }
    return result;
}
