// Usage: bench_logfiles [frames] [name filter]   (default 1000000, all formats)
// Writes one file per format into a temporary folder, then prints per format
// the import rate, the plain read of the same bytes and their ratio.
// The plain read pulls the bytes through the same kind of device in the same
// block size and looks at every byte (counts the line ends), so it is the
// limit a reader could reach, not a copy that is never looked at.

#include "asctrace.h"
#include "blackboxreader.h"
#include "convertedcandump.h"
#include "datalogreader.h"
#include "datalogwriter.h"
#include "logformat.h"

#include "device.pb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <functional>
#include <type_traits>

namespace {

// Byte i is the low eight bits of seed * 7 + i * 13, written as two uppercase digits, with the
// separator between bytes and not after the last. Seed 1, count 3 and ":" give 7, 20 and 33, so
// "07:14:21". A null separator runs the digits together.
QByteArray hexBytes(int seed, int count, const char* separator)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (i && separator)
            out += separator;
        out += QByteArray::number((seed * 7 + i * 13) & 0xff, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

// Builds one record from i alone, so repeated runs with the same frame count measure the same
// bytes. Each case ends its record with its own line end. A format without a case gives an empty
// array, which would leave writeLines with a file holding nothing but the header.
QByteArray lineFor(LogFormat format, int i)
{
    // Forty ids in turn, from 0x100 to 0x211; i = 41 gives 0x107 again, as i = 1 does.
    const int id = 0x100 + (i % 40) * 7;
    const double seconds = 1700000000.0 + i * 0.001;
    char time[64];
    switch (format) {
    case LogFormat::ArrowTrace: {
        // Wraps after one day of milliseconds, so the hour stays within 00 to 23. For i = 3723004
        // the fields come out as 01:02:03.004.
        const int ms = i % 86400000;
        std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
        // The id is decimal here, while the other formats below write it in hex.
        return QByteArray(time) + " -> X:ID=" + QByteArray::number(id) + ":L=8:" + hexBytes(i, 8, ":") + "\n";
    }
    case LogFormat::Candump:
        std::snprintf(time, sizeof time, "(%.6f)", seconds);
        return QByteArray(time) + " can0 " + QByteArray::number(id, 16) + "#" + hexBytes(i, 8, nullptr) + "\n";
    case LogFormat::TabTrace:
        std::snprintf(time, sizeof time, "%.3f", i * 0.1);
        // The decimal comma is put in before the rest is appended, so the replacement touches the
        // time alone: i = 15 gives "1,500".
        return QByteArray(time).replace('.', ',') + "\tRx\t1\t" + QByteArray::number(id, 16) + "\t8\t"
               + hexBytes(i, 8, nullptr) + "\r\n";
    case LogFormat::CommaTrace:
        // The comma as separator puts each data byte into a column of its own, D1 to D8 of the
        // line from headerFor. A change to the fields here needs the same change there.
        return "R," + QByteArray::number(i) + "," + QByteArray::number(id, 16) + "," + hexBytes(i, 8, ",")
               + ",........,1,10\n";
    case LogFormat::AscTrace:
        std::snprintf(time, sizeof time, "%11.6f", i * 0.001);
        return QByteArray(time) + " 1  " + QByteArray::number(id, 16).leftJustified(15, ' ') + " Rx   d 8 "
               + hexBytes(i, 8, " ") + "\n";
    case LogFormat::SpaceTrace:
        // Record numbers count from 1, so line i carries i + 1.
        std::snprintf(time, sizeof time, "%7d) %11.1f", i + 1, i * 0.1);
        return QByteArray(time) + "  Rx         " + QByteArray::number(id, 16).rightJustified(4, '0') + "  8  "
               + hexBytes(i, 8, " ") + "\n";
    default:
        return {};
    }
}

// What must stand before the records of lineFor; formats that need nothing get an empty array. The
// ASC lines have to agree with the records: "base hex" with ids and bytes in base 16, "timestamps
// absolute" with times counted from the start and not from the line before.
QByteArray headerFor(LogFormat format)
{
    switch (format) {
    case LogFormat::CommaTrace:
        return "TYPE,TIME,ID,D1,D2,D3,D4,D5,D6,D7,D8,ASCII,COUNT,PERIOD\n";
    case LogFormat::AscTrace:
        return "date Tue Nov 14 22:13:20 2023\nbase hex  timestamps absolute\nno internal events logged\n";
    case LogFormat::SpaceTrace:
        return ";$FILEVERSION=1.1\n";
    default:
        return {};
    }
}

void writeFile(const QString& path, const std::function<void(QFile&)>& fill)
{
    // The file lives only as long as this call. Its destructor flushes and closes it, so a
    // measurement that follows finds all the bytes.
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    fill(file);
}

// header, then line(i) for i = 0 .. count-1, written in blocks.
void writeLines(const QString& path, const QByteArray& header, int count, const std::function<QByteArray(int)>& line)
{
    // Capturing by reference is fine because writeFile calls the function before it returns and
    // keeps no copy.
    writeFile(path, [&](QFile& file) {
        QByteArray block = header;
        for (int i = 0; i < count; ++i) {
            block += line(i);
            // Going to the file once a block has passed 1 MiB keeps the memory bounded for any
            // count, and saves a write call per line.
            if (block.size() > (1 << 20)) {
                file.write(block);
                block.clear();
            }
        }
        // The rest that never reached the limit. For a small count this is the whole file, and for
        // a count of 0 it is the header.
        file.write(block);
    });
}

// Wall time, not CPU time: waiting for the disk or for a child process counts too, which the
// process measurements in main depend on.
double secondsOf(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// As fast as a byte can be looked at: sixteen at a time, per-byte counters
// summed before they can overflow.
qint64 countLineEnds(const char* p, std::size_t n)
{
    qint64 count = 0;
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    while (i + 16 <= n) {
        __m128i counters = _mm_setzero_si128();
        // A round adds at most 1 to each 8-bit counter, so 255 rounds are the most it can hold;
        // one more could wrap it to 0. A full batch covers 255 * 16 = 4080 bytes.
        for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // A matching byte compares to 0xff, which is -1, so subtracting the result adds 1 to
            // that counter.
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, lf));
        }
        // Against zero this adds up the eight counters of each half into a sum per half. The
        // largest is 8 * 255 = 2040, which fits the 16 bits read from the upper half below.
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    // The last bytes, fewer than sixteen, or the whole block where SSE2 is not available.
    for (; i < n; ++i)
        count += p[i] == '\n';
    return count;
}

// The limit any reader has: pulling the same bytes through QFile.
double plainRead(const QString& path)
{
    return secondsOf([&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Left unfilled because read() overwrites it, and only the n bytes just read are looked
        // at.
        QByteArray block(1 << 20, Qt::Uninitialized);
        // The volatile store at the end makes the count an observable result; without it the
        // compiler could drop the counting.
        volatile qint64 lineEnds = 0;
        qint64 count = 0;
        qint64 n;
        // read() gives 0 at the end and -1 on an error, and both end the loop. A short read is
        // fine since n, not the block size, goes to the count.
        while ((n = file.read(block.data(), block.size())) > 0) {
            count += countLineEnds(block.constData(), std::size_t(n));
        }
        lineEnds = count;
    });
}

// Takes the least time and not the mean, because other load on the machine only ever adds to a
// run. The 1e30 is a start value that any real time undercuts; it comes back unchanged if runs is
// 0.
double best(int runs, const std::function<double()>& measure)
{
    double least = 1e30;
    for (int i = 0; i < runs; ++i)
        least = std::min(least, measure());
    return least;
}

// Rates use units of a million: 1000000 items imported in 0.5 s next to a plain read of 0.05 s
// print 2.00 M/s and a ratio of 10.00x. A ratio near 1 means the import is close to the limit.
void report(const char* name, qint64 count, double import, double read, qint64 bytes)
{
    std::printf("%-22s %10lld items  import %7.3f s  %6.2f M/s  plain read %7.4f s (%7.1f MB/s)  ratio %5.2fx\n",
                name, static_cast<long long>(count), import, double(count) / import / 1e6, read,
                double(bytes) / read / 1e6, import / read);
}

// The import of one trace file next to the plain read of it.
void reportTrace(const char* name, LogFormat format, const QString& path)
{
    const double read = best(3, [&] { return plainRead(path); });
    // Set inside the timed runs and used after them, both as the item count of the report and as
    // the size to reserve for the second measurement.
    qint64 count = 0;
    const double import = best(3, [&] {
        return secondsOf([&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            count = readCanTrace(format, file, ReadOptions{}).report.frames;
        });
    });
    report(name, count, import, read, QFileInfo(path).size());
    // The same into a list that already has its room: the parsing alone,
    // without faulting in and clearing fresh pages for the frames.
    std::remove_pointer_t<decltype(ReadOptions::appendTo)> reused;
    // Room for all frames of the run before, and some to spare, so the list need not grow while
    // timed. The first run may still touch fresh pages; taking the best of three leaves that out.
    reused.reserve(std::size_t(count) + 1024);
    const double parse = best(3, [&] {
        // Emptied before the timer starts, so each run begins with an empty list and dropping the
        // old frames is not counted.
        reused.clear();
        return secondsOf([&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            ReadOptions options;
            options.appendTo = &reused;
            readCanTrace(format, file, options);
        });
    });
    // The joined name is a temporary that lives until the call is over, so the pointer into it
    // stays valid. The plain read time is the one from above, which makes both ratios comparable.
    report((QByteArray(name) + " reused").constData(), count, parse, read, QFileInfo(path).size());
}

// Receives the callbacks of readDataLog and stores no samples, so the time measured is that of the
// reader and not of a container.
struct CountingSink : DataLogSink
{
    qint64 sum = 0;
    void onHeader(const QStringList&) override {}
    void onTag(quint32, const QString&) override {}
    void onSample(quint32 stamp, const qint32* values, int count) override
    {
        // Touches the last value of each sample; the test on count avoids reading before the array
        // when a sample has none.
        sum += stamp + (count ? values[count - 1] : 0);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QByteArray filter = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    // The filter has to be a part of the section name, case included, not the other way round:
    // "trc" selects "tab (.trc)", "data" selects "data log", but "PCAN-View" does not select
    // "PCAN". An empty filter selects everything.
    const auto wanted = [&filter](const char* name) { return filter.isEmpty() || QByteArray(name).contains(filter); };
    // Removes the folder with all files in it when main returns, so every path below is valid only
    // until then.
    QTemporaryDir dir;
    std::printf("%d frames per file, files in %s\n", frames, qPrintable(dir.path()));

    struct Trace
    {
        const char* name;
        LogFormat format;
        const char* ending;
    };
    const Trace traces[] = {
        {"arrow (.txt)", LogFormat::ArrowTrace, ".txt"}, {"candump (.candump)", LogFormat::Candump, ".candump"},
        {"tab (.trc)", LogFormat::TabTrace, ".trc"},     {"comma (.csv)", LogFormat::CommaTrace, ".csv"},
        {"ASC (.asc)", LogFormat::AscTrace, ".asc"},     {"space (.trace)", LogFormat::SpaceTrace, ".trace"},
    };
    QString ascPath;
    for (const Trace& trace : traces) {
        // The conversion at the end needs the ASC file, so it is written even if only "conversion"
        // was asked for; the second test then skips its own report.
        if (!wanted(trace.name) && !(trace.format == LogFormat::AscTrace && wanted("conversion")))
            continue;
        const QString path = dir.filePath(QStringLiteral("bench") + trace.ending);
        writeLines(path, headerFor(trace.format), frames, [&](int i) { return lineFor(trace.format, i); });
        if (trace.format == LogFormat::AscTrace)
            ascPath = path;
        if (!wanted(trace.name))
            continue;
        reportTrace(trace.name, trace.format, path);
    }

    // PCAN-View 2.1 ".trc", told from a tab trace by its header lines.
    if (wanted("PCAN")) {
        const QString path = dir.filePath("bench-pcan.trc");
        writeLines(path, ";$FILEVERSION=2.1\r\n;$STARTTIME=45000.5\r\n;$COLUMNS=N,O,T,B,I,d,R,L,D\r\n", frames,
                   [](int i) {
                       char head[96];
                       // The fields stand in the order of the letters in $COLUMNS: DT under T, Rx
                       // under d, the dash under R, 8 under L. Change both together.
                       std::snprintf(head, sizeof head, "%7d %13.3f DT 1 %8s Rx -  8    ", i + 1, i * 0.1,
                                     QByteArray::number(0x100 + (i % 40) * 7, 16).rightJustified(4, '0').constData());
                       return QByteArray(head) + hexBytes(i, 8, " ") + "\r\n";
                   });
        reportTrace("PCAN-View 2.1 (.trc)", LogFormat::TabTrace, path);
    }

    // datalogger-cli frames to /dev/null against the reader it runs.
    if (wanted("cli")) {
        const QString path = dir.filePath("cli.candump");
        writeLines(path, QByteArray(), frames, [](int i) { return lineFor(LogFormat::Candump, i); });
        const double reader = best(3, [&] {
            return secondsOf([&] {
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                readCanTrace(LogFormat::Candump, file, ReadOptions{});
            });
        });
        const double cli = best(3, [&] {
            // Includes starting and ending the process, so with few frames the ratio says more
            // about that than about the output.
            return secondsOf([&] {
                QProcess process;
                // With the output going to the null device there is no pipe that this process
                // would have to empty while it waits.
                process.setStandardOutputFile(QProcess::nullDevice());
                process.setStandardErrorFile(QProcess::nullDevice());
                process.start(QStringLiteral(DATALOGGER_CLI), {QStringLiteral("frames"), path});
                // -1 waits without a limit; the default of 30 seconds could cut off a long run.
                process.waitForFinished(-1);
            });
        });
        std::printf("datalogger-cli frames  %10d frames  %7.3f s to /dev/null, reader import %7.3f s: %.2fx\n",
                    frames, cli, reader, cli / reader);
    }

    // Data log: one sample line per frame, 32 channels.
    if (wanted("data log")) {
    const QString logPath = dir.filePath("bench.log");
    QStringList labels;
    for (int k = 0; k < 128; ++k)
        labels << QStringLiteral("x");
    // One buffer, refilled for every line, so building the file does not allocate the channel
    // values anew each time.
    std::vector<int> values(32);
    writeLines(logPath, dataLogHeader(labels), frames, [&values](int i) {
        for (int k = 0; k < 32; ++k)
            values[std::size_t(k)] = (i * 31 + k * 1009) % 200000 - 100000;
        return dataLogLine(quint32(i), quint32(i) * 5u, values);
    });
    {
        const double read = best(3, [&] { return plainRead(logPath); });
        qint64 count = 0;
        const double import = best(3, [&] {
            return secondsOf([&] {
                QFile file(logPath);
                file.open(QIODevice::ReadOnly);
                CountingSink sink;
                count = readDataLog(file, sink, ReadOptions{}).samples;
            });
        });
        report("data log (32 ch)", count, import, read, QFileInfo(logPath).size());
    }
    }

    // Blackbox: one CAN entry per frame and a log line per ten.
    if (wanted("blackbox")) {
    const QString qbbPath = dir.filePath("bench.qbb");
    writeFile(qbbPath, [&](QFile& file) {
        // The whole recording is built in memory and serialized once, so the memory needed grows
        // with the number of frames.
        device::BlackboxFileL recording;
        for (int i = 0; i < frames; ++i) {
            device::BlackboxCandumpFileLine line;
            line.set_time_ms(quint32(i));
            line.set_bus(1);
            line.set_can_id(0x100 + i % 40);
            line.set_payload(std::string(8, char(i)));
            // Each entry is serialized on its own and stored as bytes in the outer message, so
            // reading takes a parse of the outer message and one per entry.
            recording.add_can_lines(line.SerializeAsString());
            if (i % 10 == 0) {
                device::BlackboxFileLine log;
                log.set_time_ms(i);
                for (int k = 0; k < 16; ++k)
                    log.add_in_values(i + k);
                recording.add_log_lines(log.SerializeAsString());
            }
        }
        const std::string bytes = recording.SerializeAsString();
        file.write(bytes.data(), qint64(bytes.size()));
    });
    {
        const double read = best(3, [&] { return plainRead(qbbPath); });
        qint64 count = 0;
        const double import = best(3, [&] {
            return secondsOf([&] {
                QFile file(qbbPath);
                file.open(QIODevice::ReadOnly);
                count = readBlackbox(file, ReadOptions{}, nullptr).report.frames;
            });
        });
        report("blackbox (.qbb)", count, import, read, QFileInfo(qbbPath).size());
    }
    }

    // ASC import with its conversion against asc2log converting the same file.
    if (ascPath.isEmpty() || !wanted("conversion"))
        return 0;
    const QString converted = dir.filePath("asc-bench.candump");
    // Covers reading, converting and writing. The output file is closed inside the timed function,
    // so its last flush counts, and Truncate lets each run start from an empty file.
    const double ours = best(3, [&] {
        return secondsOf([&] {
            QFile file(ascPath);
            file.open(QIODevice::ReadOnly);
            const ReadResult result = readAscTrace(file, ReadOptions{});
            QFile out(converted);
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            writeConvertedCandump(out, result.frames, 0, result.frames.size());
        });
    });
    // Searches the PATH; an empty result is not an error, just our own time is printed then.
    const QString asc2log = QStandardPaths::findExecutable(QStringLiteral("asc2log"));
    if (asc2log.isEmpty()) {
        std::printf("ASC import + conversion %.3f s; asc2log not found\n", ours);
        return 0;
    }
    // Measured once, unlike the best of three above.
    const double theirs = best(1, [&] {
        return secondsOf([&] {
            QProcess process;
            process.start(asc2log, {"-I", ascPath, "-O", dir.filePath("asc2log.candump")});
            process.waitForFinished(-1);
        });
    });
    // The factor is their time over ours: 3.0 s against 0.5 s prints 6.0x, and a value below 1
    // means ours was slower.
    std::printf("ASC import + conversion %.3f s, asc2log %.3f s: %.1fx faster\n", ours, theirs, theirs / ours);
    return 0;
}
