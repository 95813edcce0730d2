/*
 * Builds BLF files byte by byte in memory, or has python-can write them, and checks the frames,
 * counts and error text that readCanTrace() gives back. The helpers nest: a message body goes into
 * object(), joined objects into container(), and containers follow fileHeader(). Objects are
 * joined before they are divided among containers, so a cut may fall inside an object. The offsets
 * used in the tests follow from these layouts, so changing a helper moves what the cuts hit.
 */
#include "logformat.h"
#include "pycanpeer.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

namespace {

// BLF objects put together from the published layouts, apart from the reader.
template <typename T>
void put(QByteArray& out, T value)
{
    // Copies the value in the host's byte order, so the result is little-endian, as BLF wants,
    // only on a little-endian host. The width is that of T, which is why callers spell out the
    // type.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The size field counts header and body but not the padding. The time is in units of 10 us with
// flags 1 and in nanoseconds with flags 2.
QByteArray object(quint32 type, const QByteArray& body, quint64 time, quint32 flags = 2, quint16 version = 1)
{
    const quint16 headerSize = version == 1 ? 32 : 40;
    QByteArray out("LOBJ");
    put<quint16>(out, headerSize);
    put<quint16>(out, version);
    put<quint32>(out, quint32(headerSize + body.size()));
    put<quint32>(out, type);
    put<quint32>(out, flags);
    if (version == 1) {
        put<quint16>(out, 0);
        put<quint16>(out, 0);
    } else {
        put<quint8>(out, 0);
        put<quint8>(out, 0);
        put<quint16>(out, 0);
    }
    put<quint64>(out, time);
    if (version == 2)
        put<quint64>(out, 0);
    out += body;
    // The padding is as long as the remainder itself, not a fill up to a multiple of four: 49
    // bytes get one zero, 51 get three.
    out += QByteArray(out.size() % 4, '\0');
    return out;
}

QByteArray canMessage(quint16 channel, quint8 flags, quint8 dlc, quint32 id, const QByteArray& data)
{
    QByteArray out;
    put<quint16>(out, channel);
    put<quint8>(out, flags);
    put<quint8>(out, dlc);
    put<quint32>(out, id);
    // Shorter data is filled with zeros and longer data cut, so the body has 16 bytes and a
    // version 1 object around it 48, the number behind the cuts below.
    out += data.leftJustified(8, '\0', true);
    return out;
}

QByteArray canMessage2(quint16 channel, quint8 dlc, quint32 id, const QByteArray& data)
{
    QByteArray out = canMessage(channel, 0, dlc, id, data);
    put<quint32>(out, 111); // frame length
    put<quint8>(out, 47);   // bit count
    out += QByteArray(3, '\0');
    return out;
}

QByteArray canFd64(quint8 channel, quint32 id, quint32 flags, const QByteArray& data)
{
    QByteArray out;
    put<quint8>(out, channel);
    // Code 15 stands for 64 bytes in CAN FD, whatever data holds, so a reader has to take the
    // length from the next byte to get 12 bytes right.
    put<quint8>(out, 15); // dlc code
    put<quint8>(out, quint8(data.size()));
    put<quint8>(out, 0);
    put<quint32>(out, id);
    out += QByteArray(4, '\0'); // frame length
    put<quint32>(out, flags);
    out += QByteArray(40 - out.size(), '\0');
    return out + data;
}

QByteArray container(const QByteArray& objects, bool compressed)
{
    QByteArray packed = objects;
    if (compressed) {
        // compress() takes the room available from size and leaves the length used there, hence
        // the second resize.
        uLongf size = compressBound(uLong(objects.size()));
        packed.resize(int(size));
        compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                 reinterpret_cast<const Bytef*>(objects.constData()), uLong(objects.size()));
        packed.resize(int(size));
    }
    QByteArray body;
    put<quint16>(body, compressed ? 2 : 0);
    body += QByteArray(6, '\0');
    put<quint32>(body, quint32(objects.size()));
    body += QByteArray(4, '\0');
    body += packed;
    QByteArray out("LOBJ");
    put<quint16>(out, 16);
    put<quint16>(out, 1);
    put<quint32>(out, quint32(16 + body.size()));
    put<quint32>(out, 10);
    out += body;
    out += QByteArray(out.size() % 4, '\0');
    return out;
}

QByteArray fileHeader()
{
    QByteArray out("LOGG");
    put<quint32>(out, 144);
    return out.leftJustified(144, '\0');
}

ReadResult readBytes(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readCanTrace(logFormatForPath(QStringLiteral("x.blf")), buffer, ReadOptions{});
}

} // namespace

class TestBlfTrace : public QObject
{
    Q_OBJECT

private slots:
    void readsPythonCanFiles_data();
    void readsPythonCanFiles();
    void readsObjectsPythonCanDoesNotWrite();
    void keepsWhatPrecedesACutOrBrokenPart_data();
    void keepsWhatPrecedesACutOrBrokenPart();
};

void TestBlfTrace::readsPythonCanFiles_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("writerOptions");
    QTest::newRow("compressed") << 1 << 3000 << QStringList{"-1"};
    QTest::newRow("plain") << 2 << 3000 << QStringList{"0"};
    // Containers of about one object (python-can loses data in smaller ones):
    // nearly every object is split across two.
    QTest::newRow("compressed, objects split") << 3 << 500 << QStringList{"6", "150"};
    QTest::newRow("plain, objects split") << 4 << 500 << QStringList{"0", "131"};
    QTest::newRow("one frame") << 5 << 1 << QStringList{"-1"};
}

void TestBlfTrace::readsPythonCanFiles()
{
    QFETCH(int, seed);
    QFETCH(int, count);
    QFETCH(QStringList, writerOptions);
    if (!pycan::available())
        QSKIP("python3-can is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.blf"));
    const pycan::Expected expected = pycan::parse(pycan::run(
        QStringList{"write", "blf", path, QString::number(seed), QString::number(count)} + writerOptions));
    // Without this, a peer that wrote nothing could agree with a reader that finds nothing.
    QVERIFY(!expected.frames.isEmpty());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ReadResult result = readCanTrace(logFormatForPath(path), file, ReadOptions{});
    QCOMPARE(result.report.error, QString());
    pycan::compare(result.frames, expected, 2e-6);
    QCOMPARE(result.report.remoteFrames, expected.remote);
    QCOMPARE(result.report.errorFrames, expected.errors);
    QCOMPARE(result.report.summary, QStringLiteral("Read blf file. %1 canbus frames").arg(expected.frames.size()));
}

void TestBlfTrace::readsObjectsPythonCanDoesNotWrite()
{
    // An unknown object whose payload looks like objects must not be read into.
    const QByteArray decoy = object(1, canMessage(1, 0, 2, 0x7ff, "\x01\x02"), 0);
    QByteArray objects;
    objects += object(86, canMessage2(3, 3, 0x80012345, "\xaa\xbb\xcc"), 150000, 1); // 10 us: 1.5 s
    // This object takes 128 bytes from offset 56 on, so the cut at 100 falls inside its first
    // decoy. Skipping it has to go on from the compressed container into the plain one.
    objects += object(999, decoy + decoy, 0);
    objects += object(101, canFd64(2, 0x123, 0x1000 | 0x2000, QByteArray(12, '\x5a')), 2000000000, 2, 2);
    objects += object(101, canFd64(2, 0x124, 0x0010, QByteArray()), 2000000001);          // remote
    objects += object(104, QByteArray(64, '\0'), 2000000002);                              // FD error frame
    objects += object(1, canMessage(1, 0, 15, 0x10, "\x01\x02\x03\x04\x05\x06\x07\x08"), 3000000000); // dlc > 8
    const ReadResult result = readBytes(fileHeader() + container(objects.left(100), true) +
                                        container(objects.mid(100), false));
    QCOMPARE(result.report.error, QString());
    // Three frames from six objects: a decoy read by mistake would add one with id 7ff.
    QCOMPARE(int(result.frames.size()), 3);
    QCOMPARE(result.frames[0].timestamp, 1.5);
    // The top bit of 0x80012345 marks an extended id and is not part of it, so 12345 remains, with
    // a 1 after it.
    QCOMPARE(pycan::frameText(result.frames[0], result.frames[0].bus), QStringLiteral("3 12345 1 0 0 3 aabbcc"));
    QCOMPARE(result.frames[1].timestamp, 2.0);
    QCOMPARE(pycan::frameText(result.frames[1], result.frames[1].bus),
             QStringLiteral("2 123 0 1 1 12 5a5a5a5a5a5a5a5a5a5a5a5a"));
    // A classic frame holds at most 8 bytes, so length code 15 gives 8.
    QCOMPARE(pycan::frameText(result.frames[2], result.frames[2].bus), QStringLiteral("1 10 0 0 0 8 0102030405060708"));
    QCOMPARE(result.report.remoteFrames, qint64(1));
    QCOMPARE(result.report.errorFrames, qint64(1));
}

void TestBlfTrace::keepsWhatPrecedesACutOrBrokenPart_data()
{
    QByteArray objects;
    // Id and data repeat the index, so the test can tell that the frames kept are the first ones,
    // without gaps. Ten objects of 48 bytes make 480.
    for (int i = 0; i < 10; ++i)
        objects += object(1, canMessage(1, 0, 1, quint32(i), QByteArray(1, char(i))), quint64(i) * 1000);
    // 200 bytes hold four whole objects and 8 bytes of the fifth, which the second container
    // completes. With that one unreadable, four frames remain.
    const QByteArray whole = fileHeader() + container(objects.left(200), true) + container(objects.mid(200), true);
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("moreFrames"); // a cut deflate stream may give some more
    QTest::addColumn<bool>("reportsError");
    QTest::newRow("whole") << whole << 10 << 0 << false;
    // A logger that lost power: the last container ends early.
    QTest::newRow("cut in the last container") << whole.left(whole.size() - 40) << 4 << 5 << true;
    // 30 bytes end inside the container's own 32 bytes of leading fields, before any packed data.
    QTest::newRow("cut in the first container") << whole.left(144 + 30) << 0 << 0 << true;
    const QByteArray plain = fileHeader() + container(objects, false);
    // 430 of the 480 object bytes remain, enough for eight frames (384) but not for nine (432).
    QTest::newRow("cut in a plain container") << plain.left(plain.size() - 50) << 8 << 0 << true;
    QByteArray broken = whole;
    // The offset is where the second container starts, right after the file header and the first
    // container.
    broken.replace(144 + container(objects.left(200), true).size(), 4, "XXXX");
    QTest::newRow("second container without signature") << broken << 4 << 0 << true;
    QTest::newRow("not a BLF file") << QByteArray("(1.0) can0 123#00\n") << 0 << 0 << true;
    QTest::newRow("empty file") << QByteArray() << 0 << 0 << true;
    QByteArray huge = fileHeader() + container(objects, false);
    // Offset 8 in the container is its size field; the bytes are 0x7fffffff in little-endian
    // order.
    huge.replace(144 + 8, 4, "\xff\xff\xff\x7f");
    QTest::newRow("container of 2 GiB") << huge << 0 << 0 << true;
}

void TestBlfTrace::keepsWhatPrecedesACutOrBrokenPart()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, frames);
    QFETCH(int, moreFrames);
    QFETCH(bool, reportsError);
    const ReadResult result = readBytes(bytes);
    QVERIFY2(int(result.frames.size()) >= frames && int(result.frames.size()) <= frames + moreFrames,
             qPrintable(QString::number(result.frames.size())));
    for (int i = 0; i < int(result.frames.size()); ++i)
        QCOMPARE(result.frames[std::size_t(i)].id, i);
    QCOMPARE(!result.report.error.isEmpty(), reportsError);
}

QTEST_GUILESS_MAIN(TestBlfTrace)
#include "tst_blftrace.moc"
