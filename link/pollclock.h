#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Ticks on a thread of its own at absolute deadlines, so a tick is neither
// rounded to the event loop's millisecond nor lost when one comes late. A
// late tick keeps the schedule, but the next follows no sooner than three
// quarters of an interval; a tick more than an interval late is not made up
// for.
class PollClock
{
public:
    explicit PollClock(std::function<void()> tick);
    ~PollClock();
    PollClock(const PollClock&) = delete;
    PollClock& operator=(const PollClock&) = delete;

    // (Re)starts: the first tick comes one interval from now.
    void start(int intervalMs);
    void stop();
    bool isRunning() const { return thread.joinable(); }

private:
    void run(std::chrono::nanoseconds interval);

    std::function<void()> tick;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};
