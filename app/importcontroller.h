#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QThread;
class QWidget;

// Runs an import's reading on a thread of its own, so no file (a FIFO, a
// slow network file, a huge one) can hold the window: the reader hands what
// it read to the window in batches, as queued calls applied in order. The
// window keeps drawing and taking a live run meanwhile; after half a second
// a progress dialog with Cancel shows.
//
// At most one batch waits for the window while the reader fills the next:
// the reader reuses its buffers, so once they are sized it asks for no new
// memory while the window's plot may be filling what the address space has.
class ImportController : public QObject
{
    Q_OBJECT

public:
    // What the reading thread may do: nothing else of the window is its.
    class Worker
    {
    public:
        // Runs apply on the window's thread, after everything posted before;
        // first waits until that was applied.
        void post(std::function<void()> apply) const;
        // applyOne(0..count-1) on the window's thread, in slices short enough
        // to keep it drawing; applyOne returns false to end the import (the
        // window ran out of memory).
        void postEach(std::size_t count, std::function<bool(std::size_t)> applyOne) const;
        // For the reader's progress: false once the import is cancelled.
        bool progress(qint64 done, qint64 total) const;
        // Waits until the window has taken what was posted, Cancel or not:
        // after it, a buffer the last post read may be filled again.
        void waitTaken() const;

    private:
        friend class ImportController;
        struct Shared;
        void queue(std::function<bool()> step) const;
        ImportController* controller = nullptr;
        std::shared_ptr<Shared> shared;
    };

    enum class Outcome { Finished, OutOfMemory, Abandoned };

    explicit ImportController(QWidget* window);
    ~ImportController() override;

    bool isRunning() const { return running; }

    // Runs job on the reading thread and returns once it has ended and all
    // it posted was applied. A reader that does not end within a second of
    // Cancel is abandoned: what it posts later is dropped.
    Outcome run(const QString& fileName, std::function<void(const Worker&)> job);

private:
    void runStep(const std::shared_ptr<Worker::Shared>& state, const std::function<bool()>& step);
    void showProgress(qint64 done, qint64 total);

    QWidget* window;
    QPointer<QProgressDialog>* progressDialog = nullptr; // while run() waits
    bool running = false;
    std::shared_ptr<Worker::Shared> current;
    std::vector<QThread*> threads; // ended ones delete themselves
};
