// Per-frame costs of the live CAN path on the GUI thread, without the link:
// the table model, one colour refresh, the status line, and the window's
// whole candump() handler (model, capture line with flush, status text).
#include "benchhome.h"

#include "candumpviewmodel.h"
#include "candumpwindow.h"
#include "dataloggerapp.h"
#include "portsource.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string payload(int i)
{
    std::string data(8, '\0');
    for (int b = 0; b < 8; ++b)
        data[std::size_t(b)] = char((i >> (b % 4)) + b);
    return data;
}

void fillModel(CandumpViewModel& model, int ids)
{
    for (int id = 0; id < ids; ++id)
        model.updateFrame(1, 0, id, false, false, false, payload(id));
}

// A busy bus: existing rows updated in place, cycling over `ids` identifiers.
void BM_UpdateExistingRow(benchmark::State& state)
{
    const int ids = int(state.range(0));
    CandumpViewModel model;
    fillModel(model, ids);
    int i = 0;
    const std::string data = payload(7);
    for (auto _ : state) {
        model.updateFrame(1 + (i & 1), i, (i * 7919) % ids, false, false, false, data);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateExistingRow)->Arg(40)->Arg(2000);

// The same with the table window shown: every frame marks its row dirty.
void BM_UpdateExistingRowShown(benchmark::State& state)
{
    const int ids = int(state.range(0));
    CandumpViewModel model;
    fillModel(model, ids);
    CandumpWindow window(&model);
    window.show();
    QApplication::processEvents();
    int i = 0;
    const std::string data = payload(7);
    for (auto _ : state) {
        model.updateFrame(1, i, (i * 7919) % ids, false, false, false, data);
        if (++i % 256 == 0)
            QApplication::processEvents(); // the repaint a busy event loop still gets
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateExistingRowShown)->Arg(2000);

// One colour refresh of 2,000 identifiers with the window shown, including
// the repaint it causes. Every row got its bytes at device time 0 and each
// frame moves the time on by 1 ms, so all rows in sight are fading: each
// refresh repaints the bytes of every visible row.
void BM_RefreshColours(benchmark::State& state)
{
    CandumpViewModel model;
    fillModel(model, int(state.range(0)));
    CandumpWindow window(&model);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        state.SkipWithError("the table window was not shown");
    int tick = 0;
    for (auto _ : state) {
        // A frame in between, so the fade has moved on.
        model.updateFrame(1, ++tick, 0, false, false, false, payload(tick));
        model.refreshColours();
        QApplication::processEvents();
    }
    auto* view = window.findChild<QTableView*>(QStringLiteral("tableView"));
    const int rows = view->viewport()->height() / std::max(1, view->verticalHeader()->defaultSectionSize()) + 1;
    state.counters["visible_cells"] = rows * model.columnCount();
    state.counters["viewport_h"] = view->viewport()->height();
}
BENCHMARK(BM_RefreshColours)->Arg(2000);

// The announcement alone, no view attached.
void BM_RefreshColoursNoView(benchmark::State& state)
{
    CandumpViewModel model;
    fillModel(model, int(state.range(0)));
    int tick = 0;
    for (auto _ : state) {
        model.updateFrame(1, ++tick, 0, false, false, false, payload(tick));
        model.refreshColours();
    }
}
BENCHMARK(BM_RefreshColoursNoView)->Arg(2000);

// What one status message per frame would cost.
void BM_StatusBarMessagePerFrame(benchmark::State& state)
{
    QMainWindow window;
    window.resize(1445, 577);
    window.show();
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        window.statusBar()->showMessage(
            QStringLiteral("Received can%2 frame #%1").arg(uint(i & 0x7ff), 3, 16, QLatin1Char(' ')).arg(1 + (i & 1)));
        ++i;
    }
}
BENCHMARK(BM_StatusBarMessagePerFrame);

// The window's whole handler for one relayed frame, capture file open.
void BM_WindowCandumpFrame(benchmark::State& state)
{
    PortSource ports(false);
    DataLoggerApp window(ports);
    window.show();
    window.candumpStart();
    QApplication::processEvents();
    int i = 0;
    const std::string data = payload(3);
    for (auto _ : state) {
        window.candump(1 + (i & 1), i, i % 40, false, false, false, data);
        if (++i % 256 == 0)
            QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WindowCandumpFrame);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
