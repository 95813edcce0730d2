#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

// Lines a recording could not write while its disk was full (or failing):
// counted from the first failed line until a line is written again.
class RecordingGap
{
public:
    bool isOpen() const { return m_lines > 0; }
    void linesLost(qint64 lines)
    {
        if (m_lines == 0)
            m_clock.start();
        m_lines += lines;
    }
    void close() { m_lines = 0; }

    // The comment line that marks the gap in the file, written in front of
    // the first line that gets through: "# gap: 57 lines not written over
    // 1203 ms\n". It holds no ";", so the data log reader skips it as it
    // skips every line that is neither header, tag nor sample, and it starts
    // with "#", the comment mark of candump logs. `what` is "lines" or "frames".
    QByteArray markerLine(const char* what) const;

private:
    qint64 m_lines = 0;
    QElapsedTimer m_clock;
};

// The cause of a failed write as the note tells it: "no space left on device".
QString writeFailureCause(const QString& errorString);
