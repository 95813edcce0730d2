#pragma once

#include <QFile>
#include <QString>

#include <functional>

// Empty when path names a file an import can read to its end: a regular
// file or a FIFO (links followed). Otherwise what it is: a folder, a device
// or a socket, which are refused before opening (a device may never end).
QString notReadableFileReason(const QString& path);

// Opens path for reading. A FIFO is not opened the blocking way, which waits
// in the kernel for a writer: until one comes, waiting is asked every 100 ms
// whether to go on (false cancels: nothing opened, returns false).
bool openForReading(QFile& file, const QString& path, const std::function<bool()>& waiting = {});
