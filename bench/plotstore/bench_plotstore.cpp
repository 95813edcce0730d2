// The plot store without the window: what one view of all 128 channels
// costs (the work a replot adds before drawing), and adding a data response.
//
//   bench_plotstore ROWS [PIXELS] [BUDGET MB]
#include "channelwaveforms.h"
#include "plotstore.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[])
{
    // Without arguments the run uses 1,000,000 rows, which at a thousandth of a second per row is
    // 1000 s of data.
    const qint64 rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const int pixels = argc > 2 ? std::atoi(argv[2]) : 1349;
    constexpr int kChannels = 128;
    // The budget is given in megabytes and shifted to bytes: 64 becomes 67108864.
    PlotStore store(argc > 3 ? std::atoll(argv[3]) << 20 : PlotStore::defaultBudgetBytes());
    const ChannelWaveforms::VirtualInputs inputs{};
    std::vector<qint32> values(kChannels);
    QElapsedTimer clock;
    qint64 addNs = 0;
    for (qint64 i = 0; i < rows; ++i) {
        for (int ch = 0; ch < kChannels; ++ch)
            values[std::size_t(ch)] = ChannelWaveforms::channelValue(ch, quint32(i), inputs);
        // The clock restarts for each row after its values are made, so addNs sums the time spent
        // in addRow and leaves out the waveform generator.
        clock.start();
        // The time goes through float before it is widened. From 16384 s on, neighbouring floats
        // lie about 0.002 s apart, so neighbouring rows can share a time.
        store.addRow(double(float(i) / 1000.0f), values.data(), kChannels);
        addNs += clock.nsecsElapsed();
    }
    const double x1 = double(rows) / 1000.0;
    const auto viewAll = [&](double from, double to) {
        QElapsedTimer t;
        t.start();
        std::size_t points = 0;
        for (int ch = 0; ch < kChannels; ++ch)
            points += store.view(ch, from, to, pixels).size();
        return std::make_pair(t.nsecsElapsed() / 1e6, points);
    };
    const auto whole = viewAll(0, x1);
    auto again = viewAll(0, x1);
    // REPEAT adds further passes over the whole run, and the report shows the last one; unset or 0
    // keeps the second pass.
    for (int k = std::atoi(qgetenv("REPEAT").isEmpty() ? "0" : qgetenv("REPEAT").constData()); k > 0; --k)
        again = viewAll(0, x1);
    const auto window = viewAll(0, 60);
    const auto zoomed = viewAll(x1 - 1, x1);
    std::fprintf(stderr,
                 "%lld rows x 128: add %.3f us/row, %.2f bytes/point; view of 128 channels on %d pixels: whole run "
                 "%.1f ms (%.1f ms again, %zu points), 0..60 s %.1f ms, last second %.1f ms\n",
                 rows, addNs / 1e3 / double(rows), double(store.bytesUsed()) / double(rows * kChannels), pixels,
                 whole.first, again.first, whole.second, window.first, zoomed.first);
    return 0;
}
