#pragma once

// python-can (a peer tool) writes and reads the traces the tests compare
// with ours: see pycan_frames.py for the line shape both sides print.

#include "canrecords.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QtTest>

#include <cmath>
#include <vector>

namespace pycan {

inline QString python() { return QStringLiteral("/usr/bin/python3"); }

inline bool available()
{
    QProcess process;
    process.start(python(), {QStringLiteral("-c"), QStringLiteral("import can")});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Standard output of pycan_frames.py with these arguments; empty on failure.
inline QStringList run(const QStringList& arguments)
{
    QProcess process;
    process.start(python(), QStringList{QStringLiteral(PYCAN_FRAMES_SCRIPT)} + arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning() << "pycan_frames.py" << arguments << "failed:" << process.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

struct Expected
{
    QStringList frames; // without time
    std::vector<double> times;
    qint64 remote = 0;
    qint64 errors = 0;
};

// Splits the lines into times and the rest; "remote N" and "error N" into counts.
inline Expected parse(const QStringList& lines)
{
    Expected expected;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("remote ")))
            expected.remote = line.mid(7).toLongLong();
        else if (line.startsWith(QLatin1String("error ")))
            expected.errors = line.mid(6).toLongLong();
        else {
            const int space = line.indexOf(QLatin1Char(' '));
            expected.times.push_back(line.left(space).toDouble());
            expected.frames << line.mid(space + 1);
        }
    }
    return expected;
}

inline QString frameText(const CanFrames& frame, int bus)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(bus)
        .arg(frame.id, 0, 16)
        .arg(int(frame.extended))
        .arg(int(frame.fd))
        .arg(int(frame.brs))
        .arg(frame.length)
        .arg(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(frame.data.data()), frame.length).toHex()));
}

// Frame for frame, times measured from the first frame within tolerance seconds.
inline void compare(const CanFrameList& frames, const Expected& expected, double tolerance,
                    bool compareBus = true)
{
    QStringList got;
    for (const CanFrames& frame : frames)
        got << frameText(frame, compareBus ? frame.bus : 0);
    QStringList want = expected.frames;
    if (!compareBus) {
        for (QString& line : want)
            line = QStringLiteral("0") + line.mid(line.indexOf(QLatin1Char(' ')));
    }
    QCOMPARE(got, want);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double time = frames[i].timestamp - frames[0].timestamp;
        if (std::fabs(time - expected.times[i]) > tolerance)
            QFAIL(qPrintable(QStringLiteral("frame %1 at %2 s, expected %3 s")
                                 .arg(i).arg(time, 0, 'f', 9).arg(expected.times[i], 0, 'f', 9)));
    }
}

} // namespace pycan
