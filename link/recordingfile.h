#pragma once

#include "recordinggap.h"

#include <QByteArray>
#include <QFile>
#include <QString>

class QDir;

// A recording's file (data log or capture) and the lines held for it: whole
// lines, kept in order and written together, a few milliseconds' worth per
// write instead of one write a line. A write that fails or falls short is cut
// back to the last whole line on disk; the lines it held are counted as a
// gap, marked in front of the first lines that get through again.
class RecordingFile
{
public:
    enum class Written { Nothing, Lines, Resumed, Failed };

    // `unit` is what the gap marker counts: "lines" or "frames".
    explicit RecordingFile(const char* unit) : m_unit(unit) {}
    // What is still held is written.
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // A file that did not exist before (newFile.h); what the file before
    // held and did not write is dropped: write it first.
    bool open(const QDir& folder, const QString& stem, const QString& extension);
    bool isOpen() const { return m_file.isOpen(); }
    // Writes what is held, then closes; write it first to hear of a failure.
    void close();
    const QFile& file() const { return m_file; }

    // Keeps `line`, which ends in its line end. True when what is held has
    // passed kHeldBytesMax and is to be written now.
    bool hold(const QByteArray& line);
    bool hasHeld() const { return !m_held.isEmpty(); }
    // Everything held, in one write.
    Written writeHeld();
    // Why the last failed write failed, as the note tells it.
    const QString& failureCause() const { return m_failureCause; }

private:
    void dropHeld();

    const char* m_unit;
    QFile m_file;
    QByteArray m_held;
    qint64 m_heldLines = 0;
    RecordingGap m_gap;
    // Bytes of whole lines in the file: where a failed write is cut back to.
    qint64 m_wholeBytes = 0;
    QString m_failureCause;
};
