#include "canframelist.h"

#include <QtTest>

#include <random>

namespace {

CanFrames frame(double timestamp, int bus, int id, const QByteArray& payload, bool extended = false, bool fd = false,
                bool brs = false)
{
    CanFrames f;
    f.timestamp = timestamp;
    f.bus = bus;
    f.id = id;
    f.length = payload.size();
    f.extended = extended;
    f.fd = fd;
    f.brs = brs;
    std::memcpy(f.data.data(), payload.constData(), std::size_t(payload.size()));
    return f;
}

// Every field, the payload up to the length, and zeros after it.
QString mismatch(const CanFrames& got, const CanFrames& want)
{
    if (got.timestamp != want.timestamp || got.bus != want.bus || got.id != want.id || got.length != want.length
        || got.extended != want.extended || got.fd != want.fd || got.brs != want.brs)
        return QStringLiteral("fields: got %1 %2 %3 %4 %5%6%7")
            .arg(got.timestamp).arg(got.bus).arg(got.id, 0, 16).arg(got.length)
            .arg(int(got.extended)).arg(int(got.fd)).arg(int(got.brs));
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t expected = i < want.length ? want.data[std::size_t(i)] : 0;
        if (got.data[std::size_t(i)] != expected)
            return QStringLiteral("byte %1: got %2, want %3").arg(i).arg(got.data[std::size_t(i)]).arg(expected);
    }
    return QString();
}

QByteArray counting(int length, int from)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes += char(from + i);
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(CanFrames)

class TestCanFrameList : public QObject
{
    Q_OBJECT

private slots:
    void framesReadBackAsAdded_data();
    void framesReadBackAsAdded();
    void bytesPastTheLengthReadAsZero();
    void manyMixedFramesKeepTheirIndices();
    void appendedListsKeepTheirPayloads();
};

void TestCanFrameList::framesReadBackAsAdded_data()
{
    QTest::addColumn<CanFrames>("kept");
    QTest::addColumn<bool>("inArena");
    QTest::newRow("classic") << frame(1.5, 1, 0x123, QByteArray::fromHex("0102030405060708")) << false;
    QTest::newRow("extended") << frame(2.25, 0, 0x18fef100, QByteArray::fromHex("aabb"), true) << false;
    QTest::newRow("zero length") << frame(3, 2, 0x7ff, QByteArray()) << false;
    QTest::newRow("FD of 8 bytes, inline") << frame(4, 1, 0x10, counting(8, 1), false, true) << false;
    QTest::newRow("FD 12 bytes") << frame(5, 3, 0x20, counting(12, 0x40), false, true) << true;
    QTest::newRow("FD 64 bytes, BRS, extended") << frame(6, 4, 0x1abcdef, counting(64, 0x80), true, true, true) << true;
    QTest::newRow("bus of 16 bits") << frame(7, 0xffff, 1, counting(3, 9)) << false;
    QTest::newRow("bus beyond 16 bits") << frame(8, 0x12345, 2, counting(5, 7)) << true;
    QTest::newRow("negative bus, FD") << frame(9, -2, 3, counting(20, 3), false, true) << true;
    QTest::newRow("negative time, negative id") << frame(-0.125, 0, -1, counting(2, 1)) << false;
}

void TestCanFrameList::framesReadBackAsAdded()
{
    QFETCH(CanFrames, kept);
    QFETCH(bool, inArena);
    // Between and after classic and FD neighbours: no entry may reach into another.
    const CanFrames classic = frame(0.5, 1, 0x100, QByteArray::fromHex("ffffffffffffffff"));
    const CanFrames fd = frame(0.75, 1, 0x101, QByteArray(48, char(0xee)), false, true);
    const std::vector<CanFrames> added{fd, kept, classic, kept, fd, kept};
    CanFrameList list;
    for (const CanFrames& f : added)
        list.push_back(f);
    QCOMPARE(list.size(), added.size());
    QCOMPARE(list.record(1).inArena(), inArena);
    std::size_t i = 0;
    for (const CanFrames& got : list) {
        QVERIFY2(mismatch(got, added[i]).isEmpty(), qPrintable(QStringLiteral("frame %1: ").arg(i) + mismatch(got, added[i])));
        QVERIFY2(mismatch(list[i], added[i]).isEmpty(), qPrintable(mismatch(list[i], added[i])));
        QCOMPARE(list.busOf(list.record(i)), added[i].bus);
        QVERIFY(std::memcmp(list.payloadOf(list.record(i)), added[i].data.data(), std::size_t(added[i].length)) == 0);
        QCOMPARE(list.record(i).extendedFrame(), isExtendedFrame(added[i]));
        ++i;
    }
    QCOMPARE(i, added.size());
}

void TestCanFrameList::bytesPastTheLengthReadAsZero()
{
    CanFrames stale = frame(1, 0, 5, QByteArray::fromHex("0102"));
    stale.data.fill(0x55);
    stale.data[0] = 1;
    CanFrameList list;
    list.push_back(stale);
    stale.length = 10;
    stale.fd = true;
    list.push_back(stale);
    QCOMPARE(list[0].data[1], std::uint8_t(0x55));
    QCOMPARE(list[0].data[2], std::uint8_t(0));
    QCOMPARE(list[1].data[9], std::uint8_t(0x55));
    QCOMPARE(list[1].data[10], std::uint8_t(0));
}

void TestCanFrameList::manyMixedFramesKeepTheirIndices()
{
    // Growth of the records and of the arena in turn, in random order.
    std::mt19937 random(7);
    std::vector<CanFrames> added;
    CanFrameList list;
    for (int i = 0; i < 100000; ++i) {
        const int kind = int(random() % 10);
        const int length = kind == 0 ? 9 + int(random() % 56) : int(random() % 9);
        const int bus = kind == 1 ? 70000 + int(random() % 100) : int(random() % 4);
        added.push_back(frame(i * 0.001, bus, int(random() % 0x20000000), counting(length, int(random())), kind == 2,
                              kind == 0, kind == 0 && random() % 2));
        list.push_back(added.back());
    }
    QCOMPARE(list.size(), added.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
        const QString wrong = mismatch(list[i], added[i]);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("frame %1: ").arg(i) + wrong));
    }
    // A classic frame costs its record alone.
    QVERIFY(list.heldBytes() < added.size() * sizeof(CanFrames) / 2);

    list.clear();
    QVERIFY(list.empty());
    list.push_back(added[5]);
    QVERIFY(mismatch(list[0], added[5]).isEmpty());
    list.shrink_to_fit();
    QVERIFY(mismatch(list.back(), added[5]).isEmpty());
}

void TestCanFrameList::appendedListsKeepTheirPayloads()
{
    const CanFrameList first{frame(1, 0, 1, counting(16, 1), false, true), frame(2, 0, 2, counting(4, 2))};
    const CanFrameList second{frame(3, 70000, 3, counting(24, 3), false, true), frame(4, 1, 4, counting(8, 4)),
                              frame(5, 0, 5, counting(64, 5), true, true, true)};
    CanFrameList all;
    all.append(CanFrameList());
    all.append(first);
    all.append(second);
    all.append(first);
    const std::vector<const CanFrameList*> parts{&first, &second, &first};
    std::size_t i = 0;
    for (const CanFrameList* part : parts)
        for (const CanFrames& want : *part) {
            QVERIFY2(mismatch(all[i], want).isEmpty(), qPrintable(QStringLiteral("frame %1: ").arg(i) + mismatch(all[i], want)));
            ++i;
        }
    QCOMPARE(all.size(), i);

    CanFrameList other;
    other.swap(all);
    QVERIFY(all.empty());
    QCOMPARE(other.size(), i);
}

QTEST_APPLESS_MAIN(TestCanFrameList)
#include "tst_canframelist.moc"
