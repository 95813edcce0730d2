#pragma once

#include <QIODevice>

#include <functional>

// Reads a pipe (a FIFO) without ever blocking for long: while no data has
// come, waiting is asked every 50 ms whether to go on, so a writer that
// stalls cannot hold the caller, and false ends the reading at once (as the
// end of the stream). Owns the descriptor, which must be non-blocking.
class PipeDevice : public QIODevice
{
public:
    PipeDevice(int fd, std::function<bool()> waiting, QObject* parent = nullptr);
    ~PipeDevice() override;

    bool isSequential() const override { return true; }
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int fd;
    std::function<bool()> waiting;
};
