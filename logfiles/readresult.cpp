/*
 * Words the account of what a read left out, and works out a frame limit from the machine's
 * memory.
 */
#include "readresult.h"

#include <QStringList>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

QString ReadReport::skippedText() const
{
    QStringList parts;
    if (skippedLines > 0)
        parts << QStringLiteral("%1 unreadable lines skipped (first: line %2)")
                     .arg(skippedLines).arg(firstSkippedLine);
    if (remoteFrames > 0)
        parts << QStringLiteral("%1 remote frames skipped").arg(remoteFrames);
    if (errorFrames > 0)
        parts << QStringLiteral("%1 error frames skipped").arg(errorFrames);
    if (statusLines > 0)
        parts << QStringLiteral("%1 status lines skipped").arg(statusLines);
    if (stoppedAtLine > 0)
        parts << QStringLiteral("reading ended at the empty line %1").arg(stoppedAtLine);
    if (lastLineCut)
        parts << QStringLiteral("the last line is cut short (a file still being written?): skipped");
    if (cancelled)
        parts << QStringLiteral("import cancelled");
    if (!error.isEmpty())
        parts << error;
    return parts.join(QStringLiteral("; "));
}

std::size_t defaultMaxFrames()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Without the memory figures the limit is 67,108,864 frames.
    if (pages <= 0 || pageSize <= 0)
        return std::size_t(1) << 26;
    // Half the machine: the window and the plot need the rest.
    unsigned long long bytes = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize) / 2;
    // An address space limit can be the tighter bound: 16 GiB of memory with a 4 GiB limit allows
    // 2 GiB of records, not 8.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bytes = std::min<unsigned long long>(bytes, static_cast<unsigned long long>(limit.rlim_cur) / 2);
    return std::size_t(bytes / sizeof(CanFrameList::Record));
}
