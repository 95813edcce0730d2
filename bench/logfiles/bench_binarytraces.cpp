// Usage: bench_binarytraces [frames]   (default 1000000)
// BLF (deflated containers) and MDF 4 (DZ blocks) of the same random frames:
// the reader's rate next to a plain read of the file's bytes, and for BLF
// next to python-can's BLFReader (timed inside python, start-up excluded).
// Then every writer on the frames, and `datalogger-cli convert` of a
// candump file of them to each format.

#include "blftrace.h"
#include "framewriter.h"
#include "mdf4builder.h"
#include "mdf4trace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

std::vector<mdf4builder::TestFrame> makeFrames(int count)
{
    return mdf4builder::randomFrames(count, 42);
}

// Times `work` `runs` times and keeps the shortest, the run least disturbed by the rest of the
// system. The start value of 1e30 lies above any real time, so the first run replaces it. Whatever
// `work` leaves behind, such as a file or a count, comes from the last run, not from the fastest.
double bestOf(int runs, const std::function<void()>& work)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() * 1e-9);
    }
    return best;
}

// Pulls the file through a QFile in 1 MiB blocks and touches every byte.
double plainRead(const QString& path)
{
    return bestOf(3, [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QByteArray block(1 << 20, '\0');
        unsigned sum = 0;
        qint64 n;
        // Only the first n bytes of the block belong to this read. At the end of the file n is 0
        // and on an error -1, and both end the loop.
        while ((n = file.read(block.data(), block.size())) > 0)
            for (qint64 i = 0; i < n; ++i)
                sum += unsigned(block[int(i)]);
        // Uses the sum, so that the loop over the bytes cannot be optimised away as work without a
        // result. At worst it prints a stray space.
        if (sum == 1)
            std::printf(" ");
    });
}

// Replaces what the file held. The file is closed on return, so the bytes are all handed over
// before a reader opens the path.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// Opening the file is part of the time, as it is in plainRead, so the two can be compared.
// `frames` is set anew by each run and keeps the count of the last.
double readerTime(const QString& path, ReadResult (*reader)(QIODevice&, const ReadOptions&), qint64& frames)
{
    return bestOf(3, [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        frames = reader(file, ReadOptions{}).report.frames;
    });
}

void row(const char* what, qint64 frames, double seconds, double reference = 0)
{
    std::printf("%-44s %9lld frames %8.3f s %8.2f Mframes/s", what, static_cast<long long>(frames), seconds,
                frames / seconds * 1e-6);
    if (reference > 0)
        std::printf("  (%.1fx the plain read)", seconds / reference);
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    const std::vector<mdf4builder::TestFrame> testFrames = makeFrames(count);
    std::vector<CanFrames> frames;
    for (const auto& t : testFrames)
        frames.push_back(t.frame);

    // Writers, from memory.
    for (const FrameWriterFormat& format : frameWriterFormats()) {
        // The files stay in the folder after this loop. The BLF section reads frames.blf and the
        // command section converts frames.candump, so the writers have to run before both.
        const QString path = dir.filePath(QStringLiteral("frames") + format.ending);
        qint64 written = 0;
        const double seconds = bestOf(3, [&] {
            // Each run opens the file afresh, which empties it, and makes a new writer. The writer
            // is declared after the file and so is destroyed before it.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            const std::unique_ptr<FrameWriter> writer = format.make(file);
            for (const CanFrames& frame : frames)
                writer->write(frame);
            // finish() lies within the timed part, so what a format does only at its end counts
            // towards its time. The frame count is taken after it.
            writer->finish();
            written = writer->framesWritten();
        });
        // The shift by 20 gives whole MiB, rounded down: a file of 1.9 MiB shows as 1. The size is
        // read after the runs, when the file is closed.
        const QByteArray what = "write " + format.name.toLatin1() + " (" + QByteArray::number(QFile(path).size() >> 20) + " MiB)";
        row(what.constData(), written, seconds);
    }

    // BLF: ours, plain read, python-can.
    const QString blf = dir.filePath(QStringLiteral("frames.blf"));
    qint64 read = 0;
    const double blfPlain = plainRead(blf);
    row("BLF plain read of the bytes", count, blfPlain);
    row("BLF read", read, readerTime(blf, &readBlfTrace, read), blfPlain);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import can, sys, time\nt = time.perf_counter()\nn = sum(1 for _ in can.BLFReader(sys.argv[1]))\n"
                                 "print(n, time.perf_counter() - t)"),
                  blf});
    // A failed import of the module makes python exit with an error code, so the other branch
    // prints its error text and the benchmark goes on without this row.
    if (python.waitForFinished(600000) && python.exitCode() == 0) {
        // The script prints the frame count and the seconds on one line, separated by a space.
        // value() gives an empty array for a missing part, which then converts to 0.
        const QList<QByteArray> parts = python.readAllStandardOutput().trimmed().split(' ');
        row("BLF python-can BLFReader", parts.value(0).toLongLong(), parts.value(1).toDouble(), blfPlain);
    } else {
        std::printf("python-can BLFReader: not run (%s)\n", python.readAllStandardError().constData());
    }

    // MDF 4 with DZ blocks (one deflated, one transposed).
    const QString mf4 = dir.filePath(QStringLiteral("frames.mf4"));
    writeFile(mf4, mdf4builder::sortedFile(testFrames, QStringLiteral("HL")));
    const double mdfPlain = plainRead(mf4);
    row("MDF 4 (DZ) plain read of the bytes", count, mdfPlain);
    row("MDF 4 (DZ) read", read, readerTime(mf4, &readMdf4Trace, read), mdfPlain);
    const QString mf4Plain = dir.filePath(QStringLiteral("plain.mf4"));
    writeFile(mf4Plain, mdf4builder::sortedFile(testFrames, QStringLiteral("DT")));
    // The same frames take a different number of bytes in this file than in the DZ one, so it gets
    // a plain read of its own as the reference.
    const double mdfDtPlain = plainRead(mf4Plain);
    row("MDF 4 (DT) read", read, readerTime(mf4Plain, &readMdf4Trace, read), mdfDtPlain);

    // The command: candump in, each format out.
    const QString candump = dir.filePath(QStringLiteral("frames.candump"));
    for (const FrameWriterFormat& format : frameWriterFormats()) {
        const QString out = dir.filePath(QStringLiteral("converted") + format.ending);
        // A single run, and unlike the reader rows it includes starting the process. Both output
        // streams go to the null device, so nothing piles up in QProcess while the command runs.
        const double seconds = bestOf(1, [&] {
            QProcess cli;
            cli.setStandardOutputFile(QProcess::nullDevice());
            cli.setStandardErrorFile(QProcess::nullDevice());
            cli.start(QStringLiteral(DATALOGGER_CLI), {QStringLiteral("convert"), candump, out});
            cli.waitForFinished(600000);
        });
        const QByteArray what = "datalogger-cli convert candump -> " + format.name.toLatin1();
        row(what.constData(), count, seconds);
    }
    return 0;
}
