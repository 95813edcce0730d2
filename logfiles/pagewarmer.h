#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

// Faults in the pages of a large, freshly reserved block on another core,
// a window ahead of the code that fills it: the kernel clears each fresh
// page on first touch, which otherwise costs a reader a fifth of its time.
// Contents are never changed. Does nothing on one core or where the system
// cannot populate pages on request.
class PageWarmer
{
public:
    PageWarmer() = default;
    ~PageWarmer() { stop(); }
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

    // Starts warming [begin, begin + bytes); stops an earlier block first.
    void start(void* begin, std::size_t bytes);
    // The filler has written this many bytes from begin. Cheap: call often.
    void advance(std::size_t bytesWritten)
    {
        if (running && bytesWritten >= nextWake) {
            nextWake = bytesWritten + kStep;
            written.store(bytesWritten, std::memory_order_relaxed);
            wake.notify_one();
        }
    }
    // Waits for the worker to leave the block (before it is freed or moved).
    void stop();

private:
    static constexpr std::size_t kStep = std::size_t(1) << 20;
    void run();

    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    char* begin = nullptr;
    std::size_t bytes = 0;
    std::size_t nextWake = 0;
    std::atomic<std::size_t> written{0};
    std::atomic<bool> stopping{false};
    bool running = false;
};
