#pragma once

#include "canrecords.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Writes CAN frames to a trace file of another tool's format, streaming:
// frames go out in blocks, the device never holds more than one block.
class FrameWriter
{
public:
    explicit FrameWriter(QIODevice& out) : out(out) {}
    virtual ~FrameWriter() = default;
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Frame times are multiplied by this to give seconds (0.001 for the
    // readers that give milliseconds).
    void setSecondsPerUnit(double seconds) { secondsPerUnit = seconds; }

    // False once a write failed; the frames after it are not written.
    bool write(const CanFrames& frame);
    // Writes what is buffered and the end of the file. False when a write failed.
    bool finish();

    qint64 framesWritten() const { return written; }
    bool failed() const { return writeFailed; }

protected:
    // Appends the frame at the given seconds to the buffer.
    virtual void append(const CanFrames& frame, double seconds) = 0;
    // What comes after the last frame; may rewrite a header (seekable devices).
    virtual void appendEnd() {}
    virtual bool rewriteHeader() { return true; }
    bool flush();

    QIODevice& out;
    QByteArray buffer;

private:
    double secondsPerUnit = 1;
    qint64 written = 0;
    bool writeFailed = false;
    bool finished = false;
};

// The writers by name ("candump", "asc", "trc", "blf") and by file ending.
struct FrameWriterFormat
{
    QString name;
    QString ending;      // ".candump"
    QString description; // "candump log (can-utils)"
    std::unique_ptr<FrameWriter> (*make)(QIODevice& out);
};

const std::vector<FrameWriterFormat>& frameWriterFormats();
// Null when no writer has that name, or none writes files with that ending.
const FrameWriterFormat* frameWriterFormatNamed(const QString& name);
const FrameWriterFormat* frameWriterFormatForPath(const QString& path);

// True when a frame must be written as CAN FD: marked so, or with more
// bytes than a classic frame holds.
inline bool writtenAsFd(const CanFrames& frame)
{
    return frame.fd || frame.length > 8;
}

// The CAN FD length code of a payload of length bytes (rounded up).
int canFdCodeForLength(int length);
// The payload bytes of a CAN FD length code.
int canFdPayloadBytes(int code);
