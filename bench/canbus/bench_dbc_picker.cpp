// The signal picker of "Load DBC" on a DBC of 10,000 messages and 100,000
// signals: the time until it is on screen, and a search typed into it.
//   bench_dbc_picker [messages] [signals per message]
#include "dbcpickerdialog.h"
#include "dbctext.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int signalsPerMessage = argc > 2 ? std::atoi(argv[2]) : 10;
    QByteArray text = dbcText(messages, signalsPerMessage);
    QBuffer in(&text);
    in.open(QIODevice::ReadOnly);
    QElapsedTimer clock;
    clock.start();
    auto file = std::make_shared<const DbcFile>(readDbc(in));
    const qint64 read = clock.restart();

    DbcPickerDialog dialog(QStringLiteral("large.dbc"), file);
    dialog.show();
    QApplication::processEvents();
    const qint64 shown = clock.restart();

    auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("dbcSearch"));
    QTest::keyClicks(search, QStringLiteral("Message999"));
    QApplication::processEvents();
    const qint64 searched = clock.restart();
    const int rows = dialog.findChild<QTreeView*>()->model()->rowCount();

    std::printf("%d messages, %d signals (%.1f MB): read in %lld ms, picker shown in %lld ms, "
                "\"Message999\" typed in %lld ms (%d messages match)\n",
                messages, messages * signalsPerMessage, text.size() / 1e6, read, shown, searched, rows);
    return 0;
}
