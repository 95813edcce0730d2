#pragma once

#include <QFile>
#include <QString>

#include <string>

// Appends, for every response the device sends, the line the tool is
// expected to store for it: a data log line per logger data response, a
// capture line per relayed CAN frame. Flushed line by line, so a test can
// compare the tool's files against it even after killing either side.
class SentLineRecorder
{
public:
    bool open(const QString& path);
    // Called on the device's thread; other responses leave no line.
    void record(const std::string& payload);

private:
    QFile m_file;
};
