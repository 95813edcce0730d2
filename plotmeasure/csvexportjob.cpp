/*
 * Exports columns to a CSV file slice by slice, copying each slice on the owner's thread and
 * handing it to a CsvFileWriter. A single slice is written at once; longer exports use a worker
 * thread. Two slices are sent at the start and one more for each slice reported written, so at
 * most two are outstanding. The last slice, cancel() or stale data leads to closing the writer,
 * and finished is emitted once.
 */
#include "csvexportjob.h"

#include "csvfilewriter.h"

#include <QThread>

#include <algorithm>

namespace {

constexpr std::size_t kSliceRows = 16384;
// A slice copied on the owner's thread takes a few milliseconds.
constexpr std::size_t kSliceBytes = 4u << 20;

} // namespace

CsvExportJob::CsvExportJob(std::vector<CsvColumn> columns, double from, double to, QString path,
                           std::function<bool()> stillValid, QObject* parent)
    : QObject(parent),
      slicer(columns, from, to),
      formatter(columns, slicer.spans()),
      path(std::move(path)),
      stillValid(std::move(stillValid)),
      spansPerSlice(sliceSpans(columns.size()))
{
}

CsvExportJob::~CsvExportJob()
{
    *cancelled = true;
    if (thread) {
        thread->quit();
        // The thread is a child of this object, and destroying a running QThread aborts the
        // program.
        thread->wait();
    }
}

// Rows times columns, capped by bytes and never zero: three columns ask for 49152 spans before the
// cap.
std::size_t CsvExportJob::sliceSpans(std::size_t columns)
{
    return std::max<std::size_t>(1, std::min(kSliceRows * std::max<std::size_t>(1, columns),
                                             kSliceBytes / sizeof(SeriesSpan)));
}

void CsvExportJob::start()
{
    CsvSlice first = slicer.nextSlice(spansPerSlice);
    if (first.last) {
        // Short: no thread, written before the caller goes on.
        CsvFileWriter here(path, formatter, cancelled);
        writer = &here;
        connect(&here, &CsvFileWriter::written, this, &CsvExportJob::sliceWritten);
        connect(&here, &CsvFileWriter::failed, this, [this] { end(Outcome::Failed); });
        connect(&here, &CsvFileWriter::closed, this, &CsvExportJob::writerClosed);
        here.write(first);
        // The writer is a local: a later cancel() must find null here.
        writer = nullptr;
        return;
    }
    thread = new QThread(this);
    thread->setObjectName(QStringLiteral("csv export"));
    writer = new CsvFileWriter(path, formatter, cancelled);
    writer->moveToThread(thread);
    connect(thread, &QThread::finished, writer, &QObject::deleteLater);
    connect(writer, &CsvFileWriter::written, this, &CsvExportJob::sliceWritten);
    connect(writer, &CsvFileWriter::failed, this, [this] { end(Outcome::Failed); });
    connect(writer, &CsvFileWriter::closed, this, &CsvExportJob::writerClosed);
    thread->start();
    // Shared, so the queued call keeps the slice alive until it has run.
    auto slice = std::make_shared<const CsvSlice>(std::move(first));
    QMetaObject::invokeMethod(writer, [w = writer, slice] { w->write(*slice); }, Qt::QueuedConnection);
    // The second one waits while the first is written, copied after the
    // owner's thread has had a look at its events.
    QMetaObject::invokeMethod(this, &CsvExportJob::sendSlice, Qt::QueuedConnection);
}

void CsvExportJob::sendSlice()
{
    if (ended || stopping || slicer.done())
        return;
    // Asked before each further copy, as the owner's thread handles other events between slices.
    if (!stillValid()) {
        stop(Outcome::Stale);
        return;
    }
    auto slice = std::make_shared<const CsvSlice>(slicer.nextSlice(spansPerSlice));
    QMetaObject::invokeMethod(writer, [w = writer, slice] { w->write(*slice); }, Qt::QueuedConnection);
}

void CsvExportJob::sliceWritten(double progress, bool last)
{
    if (ended || stopping)
        return;
    emit progressed(progress);
    if (last) {
        // Set before closing, so a late cancel() cannot change the outcome.
        stopping = true;
        stopReason = Outcome::Written;
        // Auto, because the local writer in start() needs a direct call before it is gone, while
        // the threaded one gets a queued call.
        QMetaObject::invokeMethod(writer, [w = writer] { w->close(true); }, Qt::AutoConnection);
        return;
    }
    sendSlice();
}

void CsvExportJob::cancel()
{
    stop(Outcome::Cancelled);
}

void CsvExportJob::stop(Outcome outcome)
{
    if (ended || stopping || !writer)
        return;
    stopping = true;
    stopReason = outcome;
    *cancelled = true;
    // Queued behind slices already sent; the shared flag is set without waiting for them.
    QMetaObject::invokeMethod(writer, [w = writer] { w->close(false); }, Qt::QueuedConnection);
}

void CsvExportJob::writerClosed(bool kept)
{
    // A complete export counts as written only if the writer kept the file.
    end(stopReason == Outcome::Written && !kept ? Outcome::Failed : stopReason);
}

void CsvExportJob::end(Outcome outcome)
{
    // Failure and closing can both lead here; the first outcome wins.
    if (ended)
        return;
    ended = true;
    if (thread)
        thread->quit();
    emit finished(outcome);
}
