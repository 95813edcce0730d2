#pragma once

// The loop every line-based CAN trace reader shares: lines in file order,
// trimmed, frames collected within the memory limit, skips counted.

#include "linesource.h"
#include "textscan.h"
#include "readresult.h"

#include <QIODevice>

#include <string_view>

enum class LineKind {
    Frame,      // the line gave the frame
    NoFrame,    // a line of the format that carries no frame (header, comment)
    Unreadable, // cut short or malformed: skipped and counted
    Remote,     // remote request: skipped and counted
    Error,      // error frame: skipped and counted
};

// Collects frames into the caller's list or the result, within the limit.
class FrameCollector
{
public:
    FrameCollector(ReadResult& result, const ReadOptions& options);
    // False when the limit is reached or memory runs out; the report says so.
    bool add(const CanFrames& frame);
    // Reserves room for the frames a file of this size likely holds.
    void reserveFor(qint64 bytesTotal, qint64 bytesSeen, qint64 framesSeen);

private:
    ReadResult& result;
    std::vector<CanFrames>& frames;
    std::size_t limit;
};

// "Read candump file. %1 canbus frames", plus why it stopped early if it did.
QString summaryLine(const QString& text, const ReadReport& report);

struct LineLoopSettings
{
    bool stopAtEmptyLine = true;
    bool breakAtCr = false;
};

// Runs parse(line, frame) on every trimmed line; parse returns its LineKind.
template <typename Parse>
void readFrameLines(QIODevice& in, const ReadOptions& options, ReadResult& result,
                    const LineLoopSettings& settings, Parse&& parse)
{
    ReadReport& report = result.report;
    FrameCollector collector(result, options);
    LineSource lines(in, options.progress, settings.breakAtCr);
    std::string_view raw;
    bool reserved = false;
    while (lines.next(raw)) {
        ++report.lines;
        const std::string_view line = textscan::trimmed(raw);
        if (line.empty() && settings.stopAtEmptyLine) {
            // Reading ends here; a blank line at the very end changes nothing.
            std::string_view rest;
            bool more = false;
            for (int i = 0; i < 16 && !more && lines.next(rest); ++i)
                more = !textscan::trimmed(rest).empty();
            if (more)
                report.stoppedAtLine = report.lines;
            break;
        }
        CanFrames frame;
        switch (parse(line, frame)) {
        case LineKind::Frame:
            if (!collector.add(frame))
                return;
            break;
        case LineKind::NoFrame:
            break;
        case LineKind::Unreadable:
            if (!line.empty()) {
                if (report.skippedLines++ == 0)
                    report.firstSkippedLine = report.lines;
            }
            break;
        case LineKind::Remote:
            ++report.remoteFrames;
            break;
        case LineKind::Error:
            ++report.errorFrames;
            break;
        }
        if (!reserved && report.lines == 4096) {
            collector.reserveFor(lines.bytesTotal(), lines.position(), report.frames);
            reserved = true;
        }
    }
    report.cancelled = lines.cancelled();
}
