/*
 * Reads a space-separated trace by offering a line to PlainPcanLines first and splitting it for
 * parsePcanLine when that declines. Both paths share one ReferenceTime, so timestamps agree
 * whichever path reads a line.
 */
#include "spacetrace.h"

#include "linereading.h"
#include "pcanline.h"
#include "textscan.h"

ReadResult readSpaceTrace(QIODevice& in, const ReadOptions& options)
{
    ReadResult result;
    textscan::Fields words;
    ReferenceTime reference;
    PlainPcanLines plainLines;

    const auto usual = [&](std::string_view line, InlineFrame& frame) {
        double time = 0;
        if (!plainLines.read(line, frame, time))
            return false;
        frame.timestamp = reference.since(time) / 1000;
        return true;
    };
    readFrameLines(in, options, result, LineLoopSettings{}, usual, [&](std::string_view line, CanFrames& frame) {
        // front() needs a character, so the loop settings must keep empty lines from coming here.
        if (line.front() == ';')
            return LineKind::NoFrame;
        double time = 0;
        textscan::splitWords(line, words);
        const LineKind kind = parsePcanLine(words, frame, time);
        if (kind == LineKind::Unreadable)
            return kind;
        frame.timestamp = reference.since(time) / 1000;
        return kind;
    });
    result.report.summary = summaryLine(QStringLiteral("Read candump file. %1 canbus frames"), result.report);
    return result;
}
