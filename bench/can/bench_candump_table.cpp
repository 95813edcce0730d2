// The live CAN table at a saturated two-bus relay: 2 x 8,000 frames a second
// over 2,000 distinct ids (half standard, half extended, one in ten CAN FD),
// fed into the window's per-frame handler on the GUI thread as the link
// delivers them, with the capture file written, the table window shown and
// every statistics column on. Prints the GUI thread's share of a core, the
// repaints the table got, the share of an idle table, and the cost of one
// refresh of the visible cells.
//   bench_candump_table [seconds] [frames per second per bus] [ids] [id filter] [trace]
// With "trace" the trace tab is shown instead of the table.
#include "benchhome.h"
#include "threadcpu.h"

#include "candumpviewmodel.h"
#include "dataloggerapp.h"
#include "portsource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <map>
#include <string>

namespace {

struct Frame {
    int bus;
    int id;
    bool extended;
    bool fd;
};

Frame frameOf(qint64 n, int ids)
{
    const int index = int((n * 7919) % ids);
    const bool extended = index >= ids / 2;
    return {1 + int(n & 1), extended ? 0x18000000 + index : index % 0x800, extended, index % 10 == 0};
}

std::string payloadOf(qint64 n, bool fd)
{
    std::string data(fd ? 16 : 8, '\0');
    for (std::size_t b = 0; b < data.size(); ++b)
        data[b] = char((n >> (b % 5)) + qint64(b));
    return data;
}

// Timer events the application delivers, by who gets them: what still wakes
// the GUI thread on an idle bus.
class WakeCounter : public QObject
{
public:
    bool counting = false;
    std::map<std::string, int> wakes;
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (counting && event->type() == QEvent::Timer) {
            std::string name = receiver->metaObject()->className();
            if (!receiver->objectName().isEmpty())
                name += " " + receiver->objectName().toStdString();
            if (QObject* parent = receiver->parent())
                name += std::string(" in ") + parent->metaObject()->className();
            ++wakes[name];
        }
        return false;
    }
    std::string summary(double seconds) const
    {
        std::string text;
        for (const auto& [name, count] : wakes)
            text += "\n                  " + std::to_string(int(count / seconds + 0.5)) + "/s " + name;
        return text.empty() ? " none" : text;
    }
};

// Runs the event loop for `ms` as the application's own loop does: asleep
// until something is due. QTest::qWait polls every 10 ms, which on an idle
// window costs more than the window itself.
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int perBus = argc > 2 ? std::max(1, atoi(argv[2])) : 8000;
    const int ids = argc > 3 ? std::max(2, atoi(argv[3])) : 2000;
    const QString filterText = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    const bool showTrace = argc > 5 && QByteArray(argv[5]) == "trace";

    PortSource ports(false);
    DataLoggerApp window(ports);
    window.show();
    window.candumpStart();
    QWidget* table = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("CandumpWindow"))
            table = widget;
    if (!table) {
        std::fprintf(stderr, "no table window\n");
        return 1;
    }
    table->show();
    if (!QTest::qWaitForWindowExposed(table)) {
        std::fprintf(stderr, "the table window was not shown\n");
        return 1;
    }
    auto* view = table->findChild<QTableView*>(QStringLiteral("tableView"));
    auto* model = qobject_cast<CandumpViewModel*>(view->model());
    if (!filterText.isEmpty())
        table->findChild<QLineEdit*>(QStringLiteral("idFilter"))->setText(filterText);
    if (showTrace) {
        auto* tabs = table->findChild<QTabWidget*>(QStringLiteral("views"));
        tabs->setCurrentWidget(table->findChild<QWidget*>(QStringLiteral("tracePage")));
    }
    PaintCounter paintCounter;
    (showTrace ? table->findChild<QTableView*>(QStringLiteral("traceView")) : view)->viewport()->installEventFilter(&paintCounter);

    // Frames are due at the bus rate on the wall clock; each timer tick hands
    // over the ones due, as a link delivers a burst per read.
    const double framesPerNs = 2.0 * perBus / 1e9;
    QElapsedTimer clock;
    clock.start();
    qint64 sent = 0;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    feeder.setInterval(1);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const qint64 due = qint64(double(clock.nsecsElapsed()) * framesPerNs);
        const int timeMs = int(clock.elapsed());
        for (; sent < due; ++sent) {
            const Frame f = frameOf(sent, ids);
            window.candump(f.bus, timeMs, f.id, f.extended, f.fd, f.fd, payloadOf(sent, f.fd));
        }
    });
    feeder.start();
    QTest::qWait(1000); // warm up: every id has its row

    const qint64 sentBefore = sent;
    const int paintsBefore = paintCounter.paints;
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const qint64 frames = sent - sentBefore;
    const qint64 behind = qint64(double(clock.nsecsElapsed()) * framesPerNs) - sent;
    const int paints = paintCounter.paints - paintsBefore;
    feeder.stop();
    // An idle bus: only the ages move. Measured once the rows have turned
    // stale, as a table left open after the traffic stopped is.
    runEventLoop(6000);
    const int paintsIdle = paintCounter.paints;
    WakeCounter wakeCounter;
    app.installEventFilter(&wakeCounter);
    wakeCounter.counting = true;
    const double idleCpuBefore = threadCpuSeconds();
    QElapsedTimer idleWall;
    idleWall.start();
    runEventLoop(5000);
    const double idleShare = 100.0 * (threadCpuSeconds() - idleCpuBefore) / (idleWall.nsecsElapsed() / 1e9);
    const double idlePaints = (paintCounter.paints - paintsIdle) / (idleWall.nsecsElapsed() / 1e9);
    wakeCounter.counting = false;
    const std::string idleWakes = wakeCounter.summary(idleWall.nsecsElapsed() / 1e9);
    // The same with the table window closed: what the rest of the window costs.
    table->hide();
    runEventLoop(500);
    const double closedCpuBefore = threadCpuSeconds();
    QElapsedTimer closedWall;
    closedWall.start();
    runEventLoop(5000);
    const double closedShare = 100.0 * (threadCpuSeconds() - closedCpuBefore) / (closedWall.nsecsElapsed() / 1e9);
    table->show();
    if (!QTest::qWaitForWindowExposed(table)) {
        std::fprintf(stderr, "the table window was not shown again\n");
        return 1;
    }

    // One refresh of what the view shows: a frame for every row in sight
    // (as a saturated bus gives them within 50 ms), the refresh announces
    // them, the view repaints its visible cells. A frame of a random id
    // would be out of sight nearly always and leave nothing to paint.
    const int rowHeight = std::max(1, view->rowHeight(0));
    const int visibleRows = std::min(model->rowCount(), view->viewport()->height() / rowHeight + 1);
    const int firstRow = std::max(0, view->rowAt(0));
    const int rounds = 200;
    QElapsedTimer refresh;
    refresh.start();
    for (int i = 0; i < rounds; ++i) {
        for (int row = firstRow; row < std::min(model->rowCount(), firstRow + visibleRows); ++row) {
            const CanbusFrameData* shown = model->shownRecord(row);
            const bool fd = shown->fd;
            model->updateFrame(shown->bus, int(clock.elapsed()), int(shown->key.id), shown->key.extended, fd, fd,
                               payloadOf(sent + i, fd));
        }
        model->refreshColours();
        QApplication::processEvents(); // the repaint it asks for
    }
    const double refreshUs = refresh.nsecsElapsed() / 1e3 / rounds;

    std::printf("offered           %d frames/s (2 buses x %d), %d ids, table shown %dx%d\n", 2 * perBus, perBus,
                ids, table->width(), table->height());
    std::printf("rows shown        %d%s%s%s\n", model->rowCount(), filterText.isEmpty() ? "" : ", filter ",
                qPrintable(filterText), showTrace ? ", trace tab shown" : "");
    std::printf("handled           %.0f frames/s over %.1f s (%lld frames, %lld behind at the end)\n",
                frames / elapsed, elapsed, static_cast<long long>(frames), static_cast<long long>(behind));
    std::printf("GUI thread CPU    %.1f %% of one core\n", 100.0 * cpu / elapsed);
    std::printf("GUI CPU per frame %.2f us\n", frames > 0 ? 1e6 * cpu / double(frames) : 0.0);
    std::printf("table repaints    %.1f per second\n", paints / elapsed);
    std::printf("idle repaints     %.1f per second\n", idlePaints);
    std::printf("idle GUI CPU      %.2f %% of one core (%d rows; %.2f %% with the table closed)\n", idleShare,
                model->rowCount(), closedShare);
    std::printf("idle timer events%s\n", idleWakes.c_str());
    std::printf("one refresh       %.0f us (%d visible rows x %d columns)\n", refreshUs, visibleRows,
                model->columnCount());
    return 0;
}
