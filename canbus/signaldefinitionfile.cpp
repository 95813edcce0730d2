#include "signaldefinitionfile.h"

#include "signalcells.h"

#include <QIODevice>
#include <QString>

#include <cstring>

QByteArray signalDefinitionLine(const CanSignalData& signal)
{
    // Concatenated rather than filled with arg(): a name holding "%1" must stay as it is.
    const QChar separator(QLatin1Char(';'));
    QString line;
    for (int column = 0; column < SignalColumnCount; ++column) {
        if (column > 0)
            line += separator;
        line += signalCellText(signal, column);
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
    return signal;
}

namespace {

enum class LineRead { Line, Overlong, End };

// Splits the input into lines itself: a line too long to keep is dropped as
// it streams by, so memory stays at two pieces whatever the input holds.
class CappedLineReader
{
public:
    explicit CappedLineReader(QIODevice& in)
        : in_(in)
    {
    }

    // The next line without its LF.
    LineRead next(QByteArray& line)
    {
        bool overlong = false;
        for (;;) {
            const char* begin = buffer_.constData() + start_;
            const int available = buffer_.size() - start_;
            if (const void* lineFeed = std::memchr(begin, '\n', std::size_t(available))) {
                const int length = int(static_cast<const char*>(lineFeed) - begin);
                start_ += length + 1;
                if (overlong || length > kMaxSignalDefinitionLineBytes)
                    return LineRead::Overlong;
                line = QByteArray(begin, length);
                return LineRead::Line;
            }
            if (available > kMaxSignalDefinitionLineBytes) {
                overlong = true;
                start_ = buffer_.size();
            }
            buffer_.remove(0, start_);
            start_ = 0;
            if (!fill()) {
                const bool tooLong = overlong || buffer_.size() > kMaxSignalDefinitionLineBytes;
                line = buffer_;
                buffer_.clear();
                if (tooLong)
                    return LineRead::Overlong;
                return line.isEmpty() ? LineRead::End : LineRead::Line;
            }
        }
    }

    bool atEnd() const { return start_ == buffer_.size() && in_.atEnd(); }

private:
    static constexpr int kPiece = 64 * 1024;

    bool fill()
    {
        const int kept = buffer_.size();
        buffer_.resize(kept + kPiece);
        const qint64 n = in_.read(buffer_.data() + kept, kPiece);
        buffer_.resize(kept + int(n > 0 ? n : 0));
        return n > 0;
    }

    QIODevice& in_;
    QByteArray buffer_;
    int start_ = 0;
};

} // namespace

SignalDefinitionsRead readSignalDefinitions(QIODevice& in)
{
    SignalDefinitionsRead result;
    CappedLineReader reader(in);
    QByteArray line;
    for (int lines = 0;; ++lines) {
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
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        const QString text = QString::fromUtf8(bytes);
        if (text.isEmpty())
            break;
        const QStringList fields = text.split(QLatin1Char(';'));
        if (fields.size() < kSignalDefinitionFieldCount) {
            ++result.shortLines;
            continue;
        }
        if (result.definitions.size() == kMaxSignalDefinitions) {
            result.limitReached = true;
            break;
        }
        result.definitions.append(signalDefinitionFromFields(fields));
    }
    return result;
}
