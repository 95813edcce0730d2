// CPU time of handling one data response in the window, without the link
// and without drawing: status message, one file line with flush, 128 points.

#include "benchhome.h"
#include "dataloggerapp.h"
#include "portsource.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_DataResponse(benchmark::State& state)
{
    PortSource ports(false);
    DataLoggerApp window(ports);
    window.loggerStarted();
    std::vector<int> values(std::size_t(state.range(0)));
    unsigned int timestamp = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = int((timestamp * 7 + i * 13) % 1024);
        std::vector<int> copy = values;
        window.loggerDataReceived(timestamp, timestamp, std::move(copy));
        ++timestamp;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataResponse)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    useTemporaryHome();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
