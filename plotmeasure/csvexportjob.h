#pragma once

#include "rangecsv.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class CsvFileWriter;

// A CSV of a time range written to a file on a thread of its own. The
// series are read only here, on the thread that owns them, a bounded slice
// at a time; the worker turns each slice into text and writes it, then
// asks for more, so at most two slices exist at once. Nothing of the file
// shows under its name unless all of it was written.
class CsvExportJob : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Written, Failed, Cancelled, Stale };

    // `stillValid` is asked before every slice: false when the series
    // moved under the job (rows merged in), which stops it.
    CsvExportJob(std::vector<CsvColumn> columns, double from, double to, QString path,
                 std::function<bool()> stillValid, QObject* parent = nullptr);
    ~CsvExportJob() override;

    // Spans copied per slice for so many columns: bounded in rows and bytes.
    static std::size_t sliceSpans(std::size_t columns);

    // A range that fits one slice is written before this returns; a longer
    // one goes on in the background. Either way `finished` tells the end.
    void start();
    // Stops at once; the file is not written.
    void cancel();

signals:
    void progressed(double fraction);
    void finished(CsvExportJob::Outcome outcome);

private:
    void sendSlice();
    void sliceWritten(double progress, bool last);
    void stop(Outcome outcome);
    void writerClosed(bool kept);
    void end(Outcome outcome);

    RangeCsvSlicer slicer;
    RangeCsvFormatter formatter;
    QString path;
    std::function<bool()> stillValid;
    std::size_t spansPerSlice;
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
    QThread* thread = nullptr;
    CsvFileWriter* writer = nullptr;
    Outcome stopReason = Outcome::Written;
    bool stopping = false;
    bool ended = false;
};
