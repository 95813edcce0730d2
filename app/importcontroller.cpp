#include "importcontroller.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace {

// The longest the window spends on one slice of a batch.
constexpr qint64 kSliceMs = 20;
// A queued call that finds no memory is tried again while the window folds
// its plot; after this long the import ends as out of memory.
constexpr qint64 kMemoryWaitMs = 3000;

void pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

struct ImportController::Worker::Shared
{
    std::atomic<bool> cancelled{false};
    std::atomic<bool> abandoned{false};
    std::atomic<bool> outOfMemory{false};
    std::atomic<int> pending{0}; // posts not yet applied in full
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
};

void ImportController::Worker::waitTaken() const
{
    // Waited for after a Cancel too: the reader then reuses a buffer the
    // window may still be reading.
    while (shared->pending > 0 && !shared->abandoned)
        pause();
}

void ImportController::Worker::queue(std::function<bool()> step) const
{
    // One batch at a time: a reader faster than the window would otherwise
    // hold the file in memory.
    waitTaken();
    QElapsedTimer waited;
    waited.start();
    std::shared_ptr<std::function<bool()>> run;
    for (;;) {
        try {
            if (!run)
                run = std::make_shared<std::function<bool()>>(std::move(step));
            std::shared_ptr<Shared> state = shared;
            ImportController* target = controller;
            ++state->pending;
            try {
                if (!QMetaObject::invokeMethod(
                        target, [target, state, run] { target->runStep(state, *run); }, Qt::QueuedConnection))
                    --state->pending;
            } catch (...) {
                --state->pending;
                throw;
            }
            return;
        } catch (const std::bad_alloc&) {
            // The window's plot may be at the limit until it folds.
            if (waited.elapsed() > kMemoryWaitMs || shared->cancelled)
                throw;
            pause();
        }
    }
}

void ImportController::Worker::post(std::function<void()> apply) const
{
    queue([apply = std::move(apply)] {
        apply();
        return true;
    });
}

void ImportController::Worker::postEach(std::size_t count, std::function<bool(std::size_t)> applyOne) const
{
    if (count == 0)
        return;
    auto next = std::make_shared<std::size_t>(0);
    queue([count, next, state = shared, applyOne = std::move(applyOne)] {
        QElapsedTimer slice;
        slice.start();
        for (std::size_t& k = *next; k < count; ++k) {
            if (!applyOne(k)) {
                state->outOfMemory = true;
                state->cancelled = true;
                return true;
            }
            if ((k & 63) == 63 && slice.elapsed() >= kSliceMs) {
                ++k;
                return k >= count;
            }
        }
        return true;
    });
}

bool ImportController::Worker::progress(qint64 done, qint64 total) const
{
    // Read by the window's dialog as it redraws: nothing queued per block.
    shared->done = done;
    shared->total = total;
    return !shared->cancelled;
}

ImportController::ImportController(QWidget* window) : QObject(window), window(window) {}

ImportController::~ImportController()
{
    if (current) {
        current->cancelled = true;
        current->abandoned = true;
    }
    // A reader gives up within one block or one 50 ms wait of a pipe.
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
}

void ImportController::runStep(const std::shared_ptr<Worker::Shared>& state, const std::function<bool()>& step)
{
    bool done = true;
    if (!state->abandoned && !state->outOfMemory) {
        try {
            done = step();
        } catch (const std::bad_alloc&) {
            state->outOfMemory = true;
            state->cancelled = true;
        }
    }
    if (done) {
        --state->pending;
        return;
    }
    // The rest after the window has drawn and taken what else came.
    QTimer::singleShot(0, this, [this, state, step] { runStep(state, step); });
}

ImportController::Outcome ImportController::run(const QString& fileName, std::function<void(const Worker&)> job)
{
    running = true;
    Worker worker;
    worker.controller = this;
    worker.shared = std::make_shared<Worker::Shared>();
    current = worker.shared;
    const std::shared_ptr<Worker::Shared> shared = worker.shared;

    QEventLoop loop;
    bool finished = false;
    QThread* thread = QThread::create([worker, job = std::move(job)] {
        try {
            job(worker);
        } catch (const std::bad_alloc&) {
            // What was handed over before stays.
            worker.shared->outOfMemory = true;
        }
    });
    // Readers keep their buffers on the heap; a default stack would take
    // 8 MiB of an address space that may be tight.
    thread->setStackSize(1u << 20);
    threads.push_back(thread);
    connect(thread, &QThread::finished, this, [this, thread] {
        threads.erase(std::remove(threads.begin(), threads.end(), thread), threads.end());
        thread->deleteLater();
    });
    // The end: the thread has finished and the window has applied all it posted.
    QTimer whenApplied;
    whenApplied.setInterval(1);
    connect(&whenApplied, &QTimer::timeout, &loop, [&] {
        if (shared->pending > 0)
            return;
        finished = true;
        loop.quit();
    });
    connect(thread, &QThread::finished, &loop, [&] { whenApplied.start(); });

    QPointer<QProgressDialog> dialog;
    QTimer showDialog;
    showDialog.setSingleShot(true);
    connect(&showDialog, &QTimer::timeout, &loop, [&] {
        dialog = new QProgressDialog(tr("Reading %1").arg(fileName), tr("Cancel"), 0, 1000, window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(0);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->show();
    });
    // Cancel resets the dialog (and calling cancel() emits nothing): asked for.
    QTimer watchCancel;
    watchCancel.setInterval(20);
    connect(&watchCancel, &QTimer::timeout, &loop, [&] {
        if (dialog)
            showProgress(shared->done, shared->total);
        if (!dialog || !dialog->wasCanceled() || shared->cancelled)
            return;
        shared->cancelled = true;
        // A reader held in the kernel (a network file) is not waited for.
        QTimer::singleShot(1000, &loop, [&] {
            shared->abandoned = true;
            loop.quit();
        });
    });
    watchCancel.start();
    showDialog.start(500);
    progressDialog = &dialog;
    thread->start();
    loop.exec();
    progressDialog = nullptr;
    if (dialog)
        dialog->close();
    running = false;
    current.reset();
    if (shared->outOfMemory)
        return Outcome::OutOfMemory;
    return finished ? Outcome::Finished : Outcome::Abandoned;
}

void ImportController::showProgress(qint64 done, qint64 total)
{
    if (progressDialog && *progressDialog)
        (*progressDialog)->setValue(total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 0);
}
