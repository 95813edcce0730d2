/*
 * Measures a PollClock from its callback: one test records the time of each tick, the other just
 * counts them. The ticks are appended while the test function waits, so the vector is shared under
 * a mutex and the counter is atomic. Both tests stop the clock before they evaluate what was
 * gathered.
 */
#include "pollclock.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class PollClockTest : public QObject
{
    Q_OBJECT

private slots:
    void lateTickIsFollowedByNoBurst_data();
    void lateTickIsFollowedByNoBurst();
    void stopEndsTicks();
};

void PollClockTest::lateTickIsFollowedByNoBurst_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("stallMs");
    QTest::newRow("1 ms, stalled 20 ms") << 1 << 20;
    QTest::newRow("10 ms, stalled 35 ms") << 10 << 35;
    // The stall is shorter than two intervals. A clock that kept to its old schedule would run the
    // tick due at 10 ms at 15 ms and the next at 20 ms, only 5 ms apart and below the 7.5 ms
    // minimum.
    QTest::newRow("10 ms, stalled 15 ms") << 10 << 15;
}

// The consumer of a tick may be slow (a busy link thread); the ticks after
// it must not come in a burst that makes up for the missed ones.
void PollClockTest::lateTickIsFollowedByNoBurst()
{
    QFETCH(int, intervalMs);
    QFETCH(int, stallMs);
    std::mutex mutex;
    std::vector<Clock::time_point> ticks;
    // The clock is declared after the mutex and the vector it captures by reference, so it is
    // destroyed before them.
    PollClock clock([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ticks.push_back(Clock::now());
        // The third tick alone stalls. Its time is taken before the sleep, and the mutex stays
        // held meanwhile, so the waiting check below blocks until the stall is over.
        if (ticks.size() == 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    });
    clock.start(intervalMs);
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 std::lock_guard<std::mutex> lock(mutex);
                                 return ticks.size() >= 12;
                             }()),
                             20000);
    // The loop below reads the ticks without the mutex, which relies on no callback running once
    // stop has returned.
    clock.stop();
    // Three quarters of the interval in microseconds, leaving room for scheduling jitter: 1 ms
    // gives 750 us, 10 ms gives 7500 us.
    const auto minimum = std::chrono::microseconds(intervalMs * 750);
    for (std::size_t i = 1; i < ticks.size(); ++i)
        QVERIFY2(ticks[i] - ticks[i - 1] >= minimum,
                 qPrintable(QStringLiteral("ticks %1 and %2 only %3 us apart")
                                .arg(i - 1)
                                .arg(i)
                                .arg(std::chrono::duration_cast<std::chrono::microseconds>(ticks[i] - ticks[i - 1])
                                         .count())));
}

void PollClockTest::stopEndsTicks()
{
    std::atomic<int> count{0};
    PollClock clock([&] { ++count; });
    QVERIFY(!clock.isRunning());
    clock.start(1);
    QTRY_VERIFY_WITH_TIMEOUT(count > 3, 20000);
    clock.stop();
    QVERIFY(!clock.isRunning());
    const int stopped = count;
    // About twenty intervals of 1 ms, enough for a clock that was still running to change the
    // count.
    std::this_thread::sleep_for(20ms);
    QCOMPARE(count.load(), stopped);
    clock.start(1); // a stopped clock starts again
    QTRY_VERIFY_WITH_TIMEOUT(count > stopped, 20000);
}

QTEST_GUILESS_MAIN(PollClockTest)
#include "tst_pollclock.moc"
