// Held trace lines that pass their size bound leave at once, and only ever
// as whole lines: each write to standard output (a datagram socket here, so
// that every write arrives on its own) ends in a line end, and together they
// are the text in its order.
#include "tracesink.h"

#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

class TraceSinkTest : public QObject
{
    Q_OBJECT

private slots:
    void heldLinesPastTheBoundLeaveWhole_data();
    void heldLinesPastTheBoundLeaveWhole();
};

void TraceSinkTest::heldLinesPastTheBoundLeaveWhole_data()
{
    QTest::addColumn<int>("lineBytes");
    QTest::addColumn<int>("pieces");
    QTest::newRow("short lines, whole") << 60 << 1;
    QTest::newRow("short lines, in pieces") << 61 << 3;
    QTest::newRow("a line longer than the bound, in pieces") << int(kHeldBytesMax + 4000) << 7;
}

void TraceSinkTest::heldLinesPastTheBoundLeaveWhole()
{
    QFETCH(int, lineBytes);
    QFETCH(int, pieces);
    int sockets[2];
    QVERIFY(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) == 0);
    const int bigEnough = int(4 * kHeldBytesMax);
    setsockopt(sockets[1], SOL_SOCKET, SO_SNDBUF, &bigEnough, sizeof bigEnough);
    std::vector<std::string> writes;
    std::thread reader([&] {
        std::string packet(8 * kHeldBytesMax, '\0');
        for (ssize_t got; (got = ::read(sockets[0], packet.data(), packet.size())) > 0;)
            writes.emplace_back(packet.data(), std::size_t(got));
    });
    const int savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(sockets[1], STDOUT_FILENO);
    ::close(sockets[1]);

    std::string text;
    holdTrace();
    for (int number = 0; text.size() < 3 * kHeldBytesMax; ++number) {
        std::string line = std::to_string(number);
        line.resize(std::size_t(lineBytes) - 1, '.');
        line.push_back('\n');
        const std::size_t piece = line.size() / std::size_t(pieces) + 1;
        for (std::size_t at = 0; at < line.size(); at += piece)
            writeTrace(std::string_view(line).substr(at, piece));
        text += line;
    }
    releaseTrace();
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    reader.join();
    ::close(sockets[0]);

    // Held: one write per bound's worth, not one per line or piece.
    QVERIFY(writes.size() >= 2);
    QVERIFY(writes.size() <= text.size() / kHeldBytesMax + 1);
    std::string joined;
    for (const std::string& write : writes) {
        QVERIFY(!write.empty() && write.back() == '\n');
        QVERIFY(write.size() < kHeldBytesMax + std::size_t(lineBytes));
        joined += write;
    }
    QVERIFY(joined == text);
}

QTEST_GUILESS_MAIN(TraceSinkTest)
#include "tst_tracesink.moc"
