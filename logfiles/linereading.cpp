#include "linereading.h"

#include <new>

FrameCollector::FrameCollector(ReadResult& result, const ReadOptions& options)
    : result(result),
      frames(options.appendTo ? *options.appendTo : result.frames),
      limit(options.maxFrames ? options.maxFrames : defaultMaxFrames())
{
}

bool FrameCollector::add(const CanFrames& frame)
{
    if (std::size_t(result.report.frames) >= limit) {
        result.report.error = QStringLiteral("not enough memory for more than %1 frames: "
                                             "the rest of the file was not read")
                                  .arg(limit);
        return false;
    }
    try {
        frames.push_back(frame);
    } catch (const std::bad_alloc&) {
        result.report.error = QStringLiteral("out of memory after %1 frames: "
                                             "the rest of the file was not read")
                                  .arg(result.report.frames);
        return false;
    }
    ++result.report.frames;
    return true;
}

void FrameCollector::reserveFor(qint64 bytesTotal, qint64 bytesSeen, qint64 framesSeen)
{
    if (bytesTotal <= 0 || bytesSeen <= 0 || framesSeen <= 0)
        return;
    // Reserving up front spares the copy a doubling vector makes of tens of
    // millions of frames, and the memory peak that copy costs.
    const double perFrame = double(bytesSeen) / double(framesSeen);
    std::size_t expected = std::size_t(double(bytesTotal) / perFrame * 1.05) + 1024;
    const std::size_t room = limit - std::min(limit, std::size_t(result.report.frames));
    expected = std::min(expected, room);
    try {
        frames.reserve(frames.size() + expected);
    } catch (const std::bad_alloc&) {
        // Growing one frame at a time still works until memory really ends.
    } catch (const std::length_error&) {
    }
}

QString summaryLine(const QString& text, const ReadReport& report)
{
    QString line = text.arg(report.frames);
    if (report.cancelled)
        line += QStringLiteral(" (import cancelled, the frames read so far were kept)");
    else if (!report.error.isEmpty())
        line += QStringLiteral(" (stopped: %1)").arg(report.error);
    return line;
}
