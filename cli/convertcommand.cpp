/*
 * Streams the CAN frames of a trace or blackbox recording into a file of another format. The
 * arguments and both formats are checked before either file is opened; then the reader fills
 * `frames`, and its progress callback passes each block to the writer and empties the list. Exit
 * code 2 stands for arguments that cannot be used, 1 for input or output that fails.
 */
#include "convertcommand.h"

#include "blackboxreader.h"
#include "framewriter.h"
#include "logformat.h"

#include <QFileInfo>
#include <QSaveFile>

#include <vector>

namespace {

void printLine(std::FILE* stream, const QString& text)
{
    if (!text.isEmpty())
        std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
}

QString formatNames()
{
    QStringList names;
    for (const FrameWriterFormat& format : frameWriterFormats())
        names << format.name;
    return names.join(QStringLiteral(", "));
}

// The readers give seconds, except the arrow trace's milliseconds.
double secondsPerUnit(LogFormat format)
{
    return format == LogFormat::ArrowTrace ? 0.001 : 1.0;
}

} // namespace

int convertCommand(const QStringList& arguments, std::FILE* out, std::FILE* err)
{
    QStringList paths;
    QString formatName;
    for (int i = 0; i < arguments.size(); ++i) {
        // A --to without a value after it counts as a path, so IN OUT --to makes three and gets
        // the usage message.
        if (arguments[i] == QLatin1String("--to") && i + 1 < arguments.size())
            formatName = arguments[++i];
        else
            paths << arguments[i];
    }
    if (paths.size() != 2) {
        printLine(err, QStringLiteral("datalogger-cli: convert takes IN OUT [--to FORMAT]"));
        return 2;
    }
    const QString& inPath = paths[0];
    const QString& outPath = paths[1];
    const FrameWriterFormat* writerFormat =
        formatName.isEmpty() ? frameWriterFormatForPath(outPath) : frameWriterFormatNamed(formatName);
    if (!writerFormat) {
        printLine(err, formatName.isEmpty()
                           ? QStringLiteral("datalogger-cli: no writer for %1; end it in .candump, .asc, .trc or "
                                            ".blf, or give --to FORMAT (%2)")
                                 .arg(outPath, formatNames())
                           : QStringLiteral("datalogger-cli: unknown format %1 (one of %2)").arg(formatName, formatNames()));
        return 2;
    }
    const LogFormat inFormat = logFormatForPath(inPath);
    if (!isCanTrace(inFormat) && inFormat != LogFormat::Blackbox) {
        printLine(err, QStringLiteral("datalogger-cli: %1 is read as a data log, which holds no CAN frames").arg(inPath));
        return 1;
    }
    // canonicalFilePath() resolves links, and is empty for a file that does not exist. Without the
    // exists() test two missing paths would compare equal and get this message instead of the one
    // for an unreadable input.
    if (QFileInfo::exists(inPath) && QFileInfo(inPath).canonicalFilePath() == QFileInfo(outPath).canonicalFilePath()) {
        printLine(err, QStringLiteral("datalogger-cli: %1 would be written over while it is read").arg(inPath));
        return 2;
    }
    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly)) {
        printLine(err, QStringLiteral("datalogger-cli: cannot read %1: %2").arg(inPath, in.errorString()));
        return 1;
    }
    // Written beside the target and renamed at the end: a failed conversion
    // never leaves half a file under the name asked for.
    QSaveFile file(outPath);
    if (!file.open(QIODevice::WriteOnly)) {
        printLine(err, QStringLiteral("datalogger-cli: cannot write %1: %2").arg(outPath, file.errorString()));
        return 1;
    }
    const std::unique_ptr<FrameWriter> writer = writerFormat->make(file);
    // Set before the first write: an arrow trace time of 1500 stands for 1.5 s.
    writer->setSecondsPerUnit(secondsPerUnit(inFormat));

    CanFrameList frames;
    // Writes up to the first failure, then empties the list either way so that it does not grow.
    // The result goes back to the reader through progress, where false asks it to stop.
    const auto drain = [&]() {
        for (const CanFrames& frame : frames) {
            if (!writer->write(frame))
                break;
        }
        frames.clear();
        return !writer->failed();
    };
    ReadOptions options;
    options.trace = [err](const QByteArray& line) { std::fprintf(err, "%s\n", line.constData()); };
    options.appendTo = &frames;
    options.reserveForFile = false;
    options.progress = [&drain](qint64, qint64) { return drain(); };
    ReadReport report;
    if (inFormat == LogFormat::Blackbox)
        report = readBlackbox(in, options, nullptr).report;
    else
        report = readCanTrace(inFormat, in, options).report;
    // Frames read since the last progress call are still waiting.
    drain();
    // finish() has to come before commit(). If it fails, commit() is not reached and QSaveFile
    // drops its temporary file, leaving an existing target as it was.
    const bool written = writer->finish() && file.commit();
    printLine(err, report.summary);
    printLine(err, report.skippedText());
    if (!written) {
        printLine(err, QStringLiteral("datalogger-cli: cannot write %1: %2").arg(outPath, file.errorString()));
        return 1;
    }
    printLine(out, QStringLiteral("Wrote %1 frames to %2 (%3)")
                       .arg(writer->framesWritten())
                       .arg(outPath, writerFormat->description));
    // The frames read so far are already committed here; exit code 1 tells that the input was not
    // read to its end.
    if (report.cancelled || !report.error.isEmpty()) {
        printLine(err, QStringLiteral("datalogger-cli: %1 was read only in part: %2").arg(inPath, report.error));
        return 1;
    }
    return 0;
}
