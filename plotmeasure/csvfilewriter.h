#pragma once

#include "rangecsv.h"

#include <QObject>
#include <QSaveFile>

#include <atomic>
#include <memory>

// The worker's side of a CSV export: formats slices and writes them to a
// file, kept or dropped when told. Lives on the export's thread; the file
// is made there too.
class CsvFileWriter : public QObject
{
    Q_OBJECT

public:
    CsvFileWriter(QString path, RangeCsvFormatter formatter, std::shared_ptr<const std::atomic_bool> cancelled);
    ~CsvFileWriter() override;

    void write(const CsvSlice& slice);
    // Kept: the file shows under its name with all it holds; dropped: it
    // never shows.
    void close(bool keep);

signals:
    void written(double progress, bool last);
    void failed();
    void closed(bool kept);

private:
    bool open();

    QString path;
    RangeCsvFormatter formatter;
    std::shared_ptr<const std::atomic_bool> cancelled;
    std::unique_ptr<QSaveFile> file;
    QByteArray text;
    bool stopped = false;
};
