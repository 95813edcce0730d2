#include "pagewarmer.h"

#include <algorithm>
#include <cstdint>

#ifdef __linux__
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
// The cores this process may run on: a second thread only helps with two.
int usableCores()
{
#ifdef CPU_COUNT
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
#endif
    return int(std::thread::hardware_concurrency());
}
#endif

// Pages warmed ahead of the filler: enough to stay ahead, little enough
// that a file whose frame count was overestimated commits no memory it
// never uses.
constexpr std::size_t kAhead = std::size_t(64) << 20;
constexpr std::size_t kChunk = std::size_t(2) << 20;
} // namespace

void PageWarmer::start(void* blockBegin, std::size_t blockBytes)
{
    stop();
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (blockBytes < 4 * kChunk || usableCores() < 2)
        return;
    // madvise wants page-aligned ranges: warm the whole pages inside the block.
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(blockBegin) + page - 1) & ~(page - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(blockBegin) + blockBytes) & ~(page - 1);
    if (last <= first)
        return;
    begin = reinterpret_cast<char*>(first);
    bytes = last - first;
    written.store(0, std::memory_order_relaxed);
    nextWake = kStep;
    stopping.store(false);
    try {
        worker = std::thread([this] { run(); });
        running = true;
    } catch (...) {
        // No thread: the filler faults its pages in itself, as it would anyway.
    }
#else
    (void)blockBegin;
    (void)blockBytes;
#endif
}

void PageWarmer::stop()
{
    if (!running)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex); // so the worker cannot miss the wake-up
        stopping.store(true);
    }
    wake.notify_one();
    worker.join();
    running = false;
}

void PageWarmer::run()
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    std::size_t warmed = 0;
    for (;;) {
        std::size_t target = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] {
                target = std::min(bytes, written.load(std::memory_order_relaxed) + kAhead);
                return stopping || warmed < target;
            });
            if (stopping)
                return;
        }
        while (warmed < target && !stopping.load(std::memory_order_relaxed)) {
            const std::size_t size = std::min(kChunk, target - warmed);
            if (madvise(begin + warmed, size, MADV_POPULATE_WRITE) != 0)
                return; // not supported here, or memory is short: leave it to the filler
            warmed += size;
            if (warmed >= bytes)
                return;
        }
    }
#endif
}
