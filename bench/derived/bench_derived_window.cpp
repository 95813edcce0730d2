// The live cost of derived channels in the window: a 1 kHz run of 32
// channels fed to the shown window (1600 x 1000) for some seconds, once
// without and once with eight derived channels, and the CPU time of the
// process per second of run in each. The difference is the derived channels'
// share of a core: working them out, storing them and drawing their curves.
//
//   bench_derived_window [seconds]        (offscreen, or under xvfb-run)
#include "../logging/benchhome.h"
#include "dataloggerapp.h"
#include "portsource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

const char* const kDefinitions[] = {
    "slip = ch0 - ch1",
    "ratio = ch0 / ch1",
    "accel = rate(ch2)",
    "pressure = lowpass(ch3, 0.05)",
    "smooth = mean(ch4, 0.1)",
    "energy = integral(ch5)",
    "upper = if(ch6 > ch7, ch6, ch7)",
    "limited = clamp(abs(ch0 - ch1) * 2, 0, 5000) + delta(ch2)",
};

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// CPU seconds per second of a 1 kHz run.
double runShare(bool derived, int seconds)
{
    {
        QSettings settings(QStringLiteral("Vornaqtel"), QStringLiteral("DataLogger"));
        QStringList definitions;
        if (derived) {
            for (const char* text : kDefinitions)
                definitions << QString::fromLatin1(text);
        }
        settings.setValue(QStringLiteral("ui/derived/definitions"), definitions);
        settings.sync();
    }
    PortSource ports(false);
    DataLoggerApp window(ports);
    window.resize(1600, 1000);
    window.show();
    QApplication::processEvents();
    unsigned sample = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer run;
    // Each tick hands over the samples due by now, so the rate holds at 1 kHz
    // even where a tick comes late.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 due = run.elapsed();
        while (sample <= unsigned(due)) {
            std::vector<int> values(32);
            for (int k = 0; k < 32; ++k)
                values[std::size_t(k)] = int(2000 + 1000 * std::sin(sample * 0.001 * (k + 1)) + (sample * (k + 7)) % 13);
            window.loggerDataReceived(sample, 1000 + sample, std::move(values));
            ++sample;
        }
    });
    run.start();
    tick.start(1);
    const double cpuStart = processSeconds();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    tick.stop();
    const double cpu = processSeconds() - cpuStart;
    const double wall = run.elapsed() / 1000.0;
    std::printf("%s: %u samples in %.1f s, %.1f %% of a core\n", derived ? "8 derived channels" : "no derived channels",
                sample, wall, cpu / wall * 100);
    return cpu / wall;
}

} // namespace

int main(int argc, char* argv[])
{
    useTemporaryHome();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const double without = runShare(false, seconds);
    const double with = runShare(true, seconds);
    std::printf("derived channels' share: %.1f %% of a core\n", (with - without) * 100);
    return 0;
}
