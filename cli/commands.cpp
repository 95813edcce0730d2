/*
 * Turns a recording into CSV on out, one function per command, with messages on err and 0 or 1 as
 * the result. Frames pass through readFrames(), which hands them over in blocks: framesCommand()
 * prints each block at once, while decodeCommand() sorts it into a DecodeIndex and writes after
 * the last one. samplesCommand() goes round readFrames() and lets sinks build rows from the
 * readers' callbacks. Both sinks hold state between calls, so each needs a closing call (finish()
 * or endRow()) once the reader returns.
 */
#include "commands.h"

#include "blackboxreader.h"
#include "csvout.h"
#include "dbcdecode.h"
#include "datalogreader.h"
#include "linesafetext.h"
#include "logformat.h"
#include "sampletime.h"
#include "signaldecoder.h"
#include "signaldefinitionfile.h"

#include <QFile>

#include <functional>
#include <vector>

namespace {

void printLine(std::FILE* stream, const QString& text)
{
    if (!text.isEmpty())
        std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
}

ReadOptions cliOptions(std::FILE* err)
{
    ReadOptions options;
    // err is captured by value because the options outlive this call.
    options.trace = [err](const QByteArray& line) { std::fprintf(err, "%s\n", line.constData()); };
    return options;
}

// The table's choice for an opened file; a choice made from the content is said.
const LogFormatRow& chosenFormat(QFile& file, std::FILE* err)
{
    const ChosenFormat chosen = chooseLogFormat(file.fileName(), &file);
    if (chosen.bySniffing)
        printLine(err, QStringLiteral("%1: its content is that of a %2, read as such")
                           .arg(file.fileName(), QString::fromLatin1(chosen.row->name).toLower()));
    return *chosen.row;
}

bool openInput(QFile& file, std::FILE* err)
{
    if (file.open(QIODevice::ReadOnly))
        return true;
    printLine(err, QStringLiteral("datalogger-cli: cannot read %1: %2").arg(file.fileName(), file.errorString()));
    return false;
}

// Every frame "Open with Timestamp" would append, converted files aside.
// With drain set, frames are handed over block by block and memory stays
// small whatever the file's size.
bool readFrames(QFile& file, CanFrameList& frames, std::FILE* err,
                const std::function<void(CanFrameList&)>& drain = {})
{
    // The result is false only for an error in the report. A data log gives true with no frames,
    // so framesCommand() then prints its header alone and returns 0.
    const LogFormatRow& format = chosenFormat(file, err);
    ReadOptions options = cliOptions(err);
    options.appendTo = &frames;
    if (drain) {
        // The progress callback doubles as the drain. Frames that arrive after its last call are
        // still in `frames` on return, so the caller has to drain once more.
        options.progress = [&frames, &drain](qint64, qint64) {
            drain(frames);
            return true;
        };
        options.reserveForFile = false;
    }
    ReadReport report;
    if (format.content == LogContent::CanFrames) {
        report = format.read(file, options).report;
    } else if (format.content == LogContent::Blackbox) {
        const BlackboxResult result = readBlackbox(file, options, nullptr);
        report = result.report;
        if (!result.reachedEnd && report.error.isEmpty())
            report.error = QStringLiteral("the recording was read only in part");
    } else {
        printLine(err, QStringLiteral("%1 is read as a data log, which holds no CAN frames").arg(file.fileName()));
        return true;
    }
    printLine(err, report.summary);
    printLine(err, report.skippedText());
    if (!report.error.isEmpty()) {
        printLine(err, QStringLiteral("datalogger-cli: %1: %2").arg(file.fileName(), report.error));
        return false;
    }
    return true;
}

// Writes each sample as it arrives. Labels count only if onHeader() comes before the first sample,
// because that sample writes the header row.
class DataLogCsv : public DataLogSink
{
public:
    DataLogCsv(CsvOut& out, std::FILE* err) : out(out), err(err) {}

    void onHeader(const QStringList& header) override { labels = header; }
    void onTag(quint32 stamp, const QString& text) override
    {
        // Whichever comes first, tag or sample, sets the time origin for both, so tag times on err
        // line up with the rows.
        takeOrigin(stamp);
        printLine(err, QStringLiteral("tag,%1,%2").arg(seconds(stamp), lineSafeText(text)));
    }
    void onSample(quint32 stamp, const qint32* values, int count) override
    {
        takeOrigin(stamp);
        if (columns < 0) {
            // The first sample line fixes the columns: a run records the same channels throughout.
            columns = count;
            out.text("timestamp");
            for (int k = 0; k < columns; ++k) {
                out.comma();
                // Columns without a label are named by their zero-based position: two labels and
                // three values give channel2 for the third.
                out.field(k < labels.size() ? labels[k] : QStringLiteral("channel%1").arg(k));
            }
            out.endLine();
        }
        out.fixed(sampleX(stamp, origin), 3);
        // Rows keep the width of the header: with three columns, a sample of two values ends in an
        // empty cell and a fourth value is left out.
        for (int k = 0; k < columns; ++k) {
            out.comma();
            if (k < count)
                out.number(values[k]);
        }
        out.endLine();
    }
    // Call once after the reader returns. Without samples no header has been written yet, so the
    // output gets one with the timestamp column alone.
    void finish()
    {
        if (columns < 0) {
            out.text("timestamp");
            out.endLine();
        }
    }

private:
    void takeOrigin(quint32 stamp)
    {
        // A flag rather than a test for 0, because 0 is a valid stamp.
        if (!haveOrigin) {
            origin = stamp;
            haveOrigin = true;
        }
    }
    QString seconds(quint32 stamp) const
    {
        return QString::number(sampleX(stamp, origin), 'f', 3);
    }

    CsvOut& out;
    std::FILE* err;
    QStringList labels;
    quint32 origin = 0;
    bool haveOrigin = false;
    int columns = -1;
};

// Gathers the points that follow a log line into one row. A row is complete only when the next
// line starts, so the last one needs endRow() from the caller.
class BlackboxCsv : public BlackboxSink
{
public:
    BlackboxCsv(CsvOut& out, int channels) : out(out), values(std::size_t(channels)), present(std::size_t(channels)) {}

    void onLogLine(qint32 timeMs) override
    {
        endRow();
        rowTime = timeMs;
        haveRow = true;
    }
    void onPoint(double, int channel, qint32 value) override
    {
        if (channel >= 0 && std::size_t(channel) < values.size()) {
            values[std::size_t(channel)] = value;
            present[std::size_t(channel)] = true;
        }
    }
    void endRow()
    {
        // Makes a call before the first line, or a repeated one, write nothing.
        if (!haveRow)
            return;
        if (rowTime < 0) {
            out.put('-');
            // Widened before it is negated in unsigned arithmetic, so even the smallest qint32 has
            // its magnitude: -1500 gives '-' and 1500, printed as -1.500.
            out.milliseconds(0ull - static_cast<unsigned long long>(static_cast<long long>(rowTime)));
        } else {
            out.milliseconds(static_cast<unsigned long long>(rowTime));
        }
        for (std::size_t k = 0; k < values.size(); ++k) {
            out.comma();
            if (present[k])
                out.number(values[k]);
            // Clearing the flag is enough: the old value stays behind but is not printed, and a
            // channel without a point in the next row gets an empty cell.
            present[k] = false;
        }
        out.endLine();
        haveRow = false;
    }

private:
    CsvOut& out;
    std::vector<qint32> values;
    std::vector<bool> present;
    qint32 rowTime = 0;
    bool haveRow = false;
};

} // namespace

int framesCommand(const QString& path, std::FILE* out, std::FILE* err)
{
    QFile file(path);
    if (!openInput(file, err))
        return 1;
    CsvOut csv(out);
    csv.text("timestamp,bus,id,length,data,fd");
    csv.endLine();
    const auto print = [&csv](CanFrameList& frames) {
        for (const CanFrames& frame : frames)
            writeFrameRow(csv, frame);
        frames.clear();
    };
    CanFrameList frames;
    const bool ok = readFrames(file, frames, err, print);
    print(frames);
    if (!csv.flush()) {
        printLine(err, QStringLiteral("datalogger-cli: cannot write the output"));
        return 1;
    }
    return ok ? 0 : 1;
}

int samplesCommand(const QString& path, std::FILE* out, std::FILE* err)
{
    QFile file(path);
    if (!openInput(file, err))
        return 1;
    const LogFormatRow& format = chosenFormat(file, err);
    ReadOptions options = cliOptions(err);
    CsvOut csv(out);
    if (format.content == LogContent::Blackbox) {
        // Frames are not wanted here; keep them out of memory.
        options.collectFrames = false;
        // The layout is known only after parsing: parse once for it, once for the rows.
        BlackboxResult layout = readBlackbox(file, options, nullptr);
        const QStringList labels = blackboxChannelLabels(layout.inputCount, layout.outputCount);
        csv.text("timestamp");
        for (const QString& label : labels) {
            csv.comma();
            csv.field(label);
        }
        csv.endLine();
        if (!file.seek(0))
            return 1;
        BlackboxCsv rows(csv, labels.size());
        const BlackboxResult result = readBlackbox(file, options, &rows);
        rows.endRow();
        printLine(err, result.report.summary);
        // flush() stands first so that the rows reach the output even if the read failed; a
        // recording cut short also gives 1.
        return csv.flush() && result.report.error.isEmpty() && result.reachedEnd ? 0 : 1;
    }
    if (format.content != LogContent::DataLog) {
        printLine(err, QStringLiteral("datalogger-cli: %1 is a CAN trace; samples reads data logs and "
                                      "blackbox recordings (see \"frames\" and \"decode\")").arg(path));
        return 1;
    }
    DataLogCsv rows(csv, err);
    const DataLogReport report = readDataLog(file, rows, options);
    rows.finish();
    printLine(err, QStringLiteral("Read data log. %1 samples, %2 tags").arg(report.samples).arg(report.tags));
    printLine(err, report.skippedText());
    return csv.flush() && report.error.isEmpty() ? 0 : 1;
}

int decodeCommand(const QString& path, const QString& signalsPath, std::FILE* out, std::FILE* err,
                  const QStringList& selectedSignals)
{
    QFile signalFile(signalsPath);
    if (!openInput(signalFile, err))
        return 1;
    SignalDefinitionsRead definitions;
    QVector<QMap<std::int64_t, QString>> valueNames;
    // valueNames runs parallel to the definitions for a DBC and stays empty for a signal file.
    // Reading this first means a bad selection fails before the log is opened.
    if (!readDecodeSignals(signalFile, selectedSignals, err, definitions, &valueNames))
        return 1;
    QFile file(path);
    if (!openInput(file, err))
        return 1;
    // Only the frames some definition can use are kept, compactly.
    DecodeIndex index(definitions.definitions, valueNames, isDbcPath(signalsPath));
    CanFrameList frames;
    const bool ok = readFrames(file, frames, err, [&index](CanFrameList& block) { index.take(block); });
    index.take(frames);
    CsvOut csv(out);
    // Runs even when the read failed: the frames taken so far are decoded, and `ok` turns the exit
    // code to 1.
    index.write(csv, err);
    return csv.flush() && ok ? 0 : 1;
}
