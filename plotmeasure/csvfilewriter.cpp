/*
 * Appends formatted slices to a QSaveFile that the first slice opens, reporting each with
 * `written`; after a failure or `close`, later slices are ignored.
 */
#include "csvfilewriter.h"

CsvFileWriter::CsvFileWriter(QString path, RangeCsvFormatter formatter,
                             std::shared_ptr<const std::atomic_bool> cancelled)
    : path(std::move(path)), formatter(std::move(formatter)), cancelled(std::move(cancelled))
{
}

CsvFileWriter::~CsvFileWriter()
{
    if (file)
        file->cancelWriting();
}

bool CsvFileWriter::open()
{
    if (file)
        return true;
    file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        return false;
    // The header waits in `text`, so it reaches the file in the same write as the first slice.
    text = formatter.header();
    return true;
}

void CsvFileWriter::write(const CsvSlice& slice)
{
    if (stopped || *cancelled)
        return;
    if (!open()) {
        stopped = true;
        emit failed();
        return;
    }
    formatter.append(slice, text);
    if (file->write(text) != text.size()) {
        stopped = true;
        file->cancelWriting();
        emit failed();
        return;
    }
    text.clear();
    emit written(slice.progress, slice.last);
}

void CsvFileWriter::close(bool keep)
{
    // Without a first slice `file` is null, and a failed write has set `stopped`; neither reaches
    // `commit`.
    const bool kept = keep && !stopped && file && file->commit();
    if (file && !kept)
        file->cancelWriting();
    stopped = true;
    emit closed(kept);
}
