#include "recordingfile.h"

#include "newfile.h"
#include "tracesink.h"

#include <QDir>

#include <algorithm>

RecordingFile::~RecordingFile()
{
    writeHeld();
}

bool RecordingFile::open(const QDir& folder, const QString& stem, const QString& extension)
{
    dropHeld();
    m_gap.close();
    m_wholeBytes = 0;
    // Unbuffered: the held lines are on disk, or refused, when their one
    // write returns.
    return openNewFile(m_file, folder, stem, extension, QIODevice::Unbuffered);
}

void RecordingFile::close()
{
    // Callers write what is held first, to hear of a failure; this is for
    // the one that forgets.
    writeHeld();
    dropHeld();
    m_file.close();
}

bool RecordingFile::hold(const QByteArray& line)
{
    if (!m_file.isOpen())
        return false;
    m_held += line;
    ++m_heldLines;
    return std::size_t(m_held.size()) >= kHeldBytesMax;
}

RecordingFile::Written RecordingFile::writeHeld()
{
    if (m_held.isEmpty() || !m_file.isOpen()) {
        dropHeld();
        return Written::Nothing;
    }
    const bool resuming = m_gap.isOpen();
    const QByteArray marker = resuming ? m_gap.markerLine(m_unit) : QByteArray();
    if (resuming)
        m_held.prepend(marker);
    qint64 written = std::max<qint64>(m_file.write(m_held), 0);
    // A short write tells no cause; the rest of the lines do.
    if (written < m_held.size())
        written += std::max<qint64>(m_file.write(m_held.constData() + written, m_held.size() - written), 0);
    if (written == m_held.size()) {
        m_wholeBytes += written;
        dropHeld();
        if (!resuming)
            return Written::Lines;
        m_gap.close();
        return Written::Resumed;
    }
    m_failureCause = writeFailureCause(m_file.errorString());
    // Cut back to the last whole line: no reader meets half a line, and the
    // next lines that get through start on a line of their own. A marker
    // stays only with a line behind it, or a marker alone would mark the
    // same gap twice.
    const qint64 lastLineEnd = written > 0 ? m_held.lastIndexOf('\n', int(written) - 1) : -1;
    const qint64 kept = lastLineEnd + 1 > marker.size() ? lastLineEnd + 1 : 0;
    const qint64 linesKept = kept > 0 ? m_held.left(int(kept)).count('\n') - (resuming ? 1 : 0) : 0;
    const qint64 linesLost = m_heldLines - linesKept;
    dropHeld();
    m_wholeBytes += kept;
    m_file.resize(m_wholeBytes);
    m_file.seek(m_wholeBytes);
    m_file.unsetError();
    if (kept > 0 && resuming)
        m_gap.close();
    m_gap.linesLost(linesLost);
    return Written::Failed;
}

void RecordingFile::dropHeld()
{
    m_held.truncate(0);
    m_heldLines = 0;
}
