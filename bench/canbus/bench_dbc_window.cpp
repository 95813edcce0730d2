// "Load DBC" in the real window with a DBC of 2,000 messages and 20,000
// signals: the time until the rows are in the table, and the rows made.
//   bench_dbc_window [messages] [signals per message]
#include "../can/benchhome.h"
#include "dbctext.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    BenchHome home;
    QApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int signalsPerMessage = argc > 2 ? std::atoi(argv[2]) : 10;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.dbc"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(dbcText(messages, signalsPerMessage)) < 0)
        return 1;
    // Closing flushes the buffered text to disk before the window opens the same path.
    file.close();

    e2e::WindowFixture window(false);
    // Both choosers answer at once, so the click below doesn't wait for a user. The lambda holds
    // `path` by reference, which works because `path` is declared before the window and so
    // outlives it.
    window.window().setFileChooser([&](const QString&, const QString&, bool) { return path; });
    // Returning the whole list picks every message, so the table gets the rows of the full DBC.
    window.window().setDbcMessageChooser([](const QStringList& all) { return all; });
    auto* table = window.widget<QTableWidget>(QStringLiteral("canTraceFrames"));
    QElapsedTimer clock;
    clock.start();
    window.widget<QPushButton>(QStringLiteral("loadCanDbc"))->click();
    // Loading goes on after click() returns. WaitForMoreEvents sleeps until an event arrives
    // instead of spinning, and the flag is checked again after each batch.
    while (window.window().isLoadingDbc())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 loaded = clock.elapsed();
    QApplication::processEvents();
    // The clock isn't restarted, so this time includes the loading time above.
    const qint64 drawn = clock.elapsed();
    std::printf("%d messages, %d signals: %d rows in %lld ms, first paint after %lld ms\n%s\n", messages,
                messages * signalsPerMessage, table->rowCount(), loaded, drawn,
                qPrintable(window.lastStatus()));
    return 0;
}
