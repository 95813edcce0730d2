/*
 * Runs the callback on a thread that sleeps on a condition variable until each deadline; stopping
 * sets a flag under the mutex, wakes the thread and joins it.
 */
#include "pollclock.h"

#include <pthread.h>

#include <algorithm>

PollClock::PollClock(std::function<void()> tick) : tick(std::move(tick)) {}

PollClock::~PollClock()
{
    stop();
}

void PollClock::start(int intervalMs)
{
    stop();
    // Needs no lock, as stop() has joined any earlier thread.
    stopping = false;
    const std::chrono::nanoseconds interval = std::chrono::milliseconds(std::max(1, intervalMs));
    thread = std::thread([this, interval] { run(interval); });
}

void PollClock::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void PollClock::run(std::chrono::nanoseconds interval)
{
    // Its own name, not the starting thread's: its system calls are told
    // apart from the link thread's.
    pthread_setname_np(pthread_self(), "pollclock");
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now() + interval;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (wake.wait_until(lock, next, [this] { return stopping; }))
            return;
        // Lets stop() set its flag during a tick; its join then waits for that tick, so the
        // callback must not call stop() or start().
        lock.unlock();
        tick();
        lock.lock();
        // At 200 ms, a tick due at 1000 and done at 1020 is followed at 1200; done at 1100, at
        // 1250.
        next = std::max(next + interval, Clock::now() + interval * 3 / 4);
    }
}
