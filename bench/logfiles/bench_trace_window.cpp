// The memory the window holds for the frames of an imported CAN trace: a
// candump file opened with "Open with Timestamp", resident memory before
// and after, and the peak.
//
//   bench_trace_window [frames] [fd]   (default 1000000; fd: 64-byte CAN FD frames)

#include "../logging/benchhome.h"
#include "dataloggerapp.h"
#include "portsource.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), 0 where there is none.
long statusKb(const char* field)
{
    // A line reads like "VmRSS:   123456 kB". Cutting the key and trimming leaves "123456 kB", and
    // the part before the space is the number.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The colon closes the name, so a longer field name that begins the same does not match.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir& home = useTemporaryHome();
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const bool fd = argc > 2 && std::strcmp(argv[2], "fd") == 0;

    const QString path = QDir(home.path()).filePath(QStringLiteral("trace.candump"));
    {
        // The inner scope closes the file and frees the block before the window opens the trace
        // and before the first memory reading.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block;
        const int length = fd ? 64 : 8;
        for (int i = 0; i < frames; ++i) {
            char head[64];
            // A frame per millisecond: i = 1234 gives "(1.234000)". For FD the added "#0" makes
            // "##0", the candump mark of an FD frame with its flags digit.
            std::snprintf(head, sizeof head, "(%d.%06d) can0 %03X#%s", i / 1000, (i % 1000) * 1000, 0x100 + i % 40,
                          fd ? "#0" : "");
            block += head;
            for (int k = 0; k < length; ++k)
                block += QByteArray::number((i + k) & 0xff, 16).rightJustified(2, '0');
            block += '\n';
            if (block.size() > (1 << 20)) {
                file.write(block);
                block.clear();
            }
        }
        file.write(block);
    }

    PortSource ports(false);
    DataLoggerApp window(ports);
    window.show();
    // Answers the file question with the path, so the action runs through without a dialog waiting
    // for a user.
    window.setFileChooser([&path](const QString&, const QString&, bool) { return path; });
    auto* open = window.findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"));
    // Lets the events of showing the window run first, so that their memory is not charged to the
    // trace.
    app.processEvents();
    const long before = statusKb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    // The slot runs within trigger(), so the timer spans the import.
    open->trigger();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    app.processEvents();
    const long after = statusKb("VmRSS");
    // A growth of 64000 kB over 1000000 frames prints as 64.0 bytes a frame. The peak is that of
    // the whole process, including the writing of the trace.
    std::printf("%d %s frames (%.1f MB file): open %.3f s, resident %.1f MB -> %.1f MB (+%.1f MB, %.1f bytes a "
                "frame), peak %.1f MB, on %s\n",
                frames, fd ? "FD 64-byte" : "classic", double(QFileInfo(path).size()) / 1e6, seconds, before / 1e3,
                after / 1e3, (after - before) / 1e3, double(after - before) * 1e3 / frames,
                statusKb("VmHWM") / 1e3, qPrintable(QGuiApplication::platformName()));
    return 0;
}
