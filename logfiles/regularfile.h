#pragma once

#include <QFile>
#include <QString>

#include <functional>
#include <memory>

// Empty when path names a file an import can read to its end: a regular
// file or a FIFO (links followed). Otherwise what it is: a folder, a device
// or a socket, which are refused before opening (a device may never end).
QString notReadableFileReason(const QString& path);

// Opens path for reading; never null (a file that cannot be opened is a
// closed device). A FIFO is neither opened nor read the blocking way, which
// waits in the kernel for a writer and for data: while it waits, waiting is
// asked every 50-100 ms whether to go on, and false ends it at once.
std::unique_ptr<QIODevice> openForReading(const QString& path, const std::function<bool()>& waiting = {});
