// Opening the same data log again and again in the real window (offscreen):
// every later open lands on points that are already on the plot.
//
//   bench_import_window [lines] [channels] [opens]   (default 400000 32 3)

#include "../logging/benchhome.h"
#include "dataloggerapp.h"
#include "datalogwriter.h"
#include "portsource.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <qcustomplot.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QTemporaryDir& home = useTemporaryHome();
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 400000;
    const int channels = argc > 2 ? std::atoi(argv[2]) : 32;
    const int opens = argc > 3 ? std::atoi(argv[3]) : 3;

    const QString path = QDir(home.path()).filePath(QStringLiteral("run.log"));
    {
        // The inner scope closes the file before its size is printed and before the window opens
        // it.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(dataLogHeader(QStringList()));
        std::vector<int> values(static_cast<std::size_t>(channels), 0);
        QByteArray block;
        for (int i = 0; i < lines; ++i) {
            for (int k = 0; k < channels; ++k)
                values[std::size_t(k)] = (i * 31 + k * 1009) % 2000 - 1000;
            block += dataLogLine(quint32(i), 1000u + quint32(i) * 5u, values);
            // Lines are gathered into blocks of about 1 MiB to save a write per line. The rest
            // goes out after the loop.
            if (block.size() > (1 << 20)) {
                file.write(block);
                block.clear();
            }
        }
        file.write(block);
    }
    std::printf("data log of %d lines, %d channels, %.1f MB\n", lines, channels,
                double(QFileInfo(path).size()) / 1e6);

    PortSource ports(false);
    DataLoggerApp window(ports);
    window.show();
    // Answers the file question with the log's path, so that the action can run with nobody at the
    // screen.
    window.setFileChooser([&path](const QString&, const QString&, bool) { return path; });
    auto* open = window.findChild<QAction*>(QStringLiteral("actionOpen_with_Timestamp"));
    auto* plot = window.findChild<QCustomPlot*>();
    double first = 0;
    for (int n = 1; n <= opens; ++n) {
        QElapsedTimer timer;
        timer.start();
        open->trigger();
        // trigger() returns once the slots connected directly to it have run. The time covers what
        // they do until then, not work they leave to the event loop, which this function does not
        // run.
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (n == 1)
            first = seconds;
        // The count is that of the first graph, standing for each channel, or -1 if the window has
        // no plot.
        std::printf("open %d: %.3f s (%.2fx the first), %d points per channel\n", n, seconds, seconds / first,
                    plot ? plot->graph(0)->dataCount() : -1);
        // Shows each line at once even where the output is a pipe, since an open can take long.
        std::fflush(stdout);
    }
    return 0;
}
