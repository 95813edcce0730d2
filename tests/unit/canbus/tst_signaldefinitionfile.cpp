/*
 * Checks how signal definitions are written to and read back from a text format with one
 * definition per line, its fields parted by semicolons. Small inputs pass through in-memory
 * buffers by way of readBytes and writeBytes, while huge ones come from a device that makes up its
 * bytes as they are asked for. A read returns the definitions together with counts of short and
 * overlong lines and a flag for a reached limit, and the tests check these beside the rows, so
 * that a skipped line is also a counted one.
 */
#include "signaldefinitionfile.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QtTest>

// QtTest carries table values in a QVariant, so addColumn and QFETCH need the type declared here.
Q_DECLARE_METATYPE(CanSignalData)

namespace {

// The base row the tests vary. The mux fields stay at their defaults, which show up in the text as
// 0;0;0x0.
CanSignalData engineSpeed()
{
    CanSignalData s;
    s.frameId = 0x1a3;
    s.offset = 8;
    s.length = 16;
    s.multiplier = 0.1;
    s.add = -40;
    s.show = 1;
    s.visible = true;
    s.frameLength = -1;
    s.name = QStringLiteral("Engine speed");
    return s;
}

SignalDefinitionsRead readBytes(const QByteArray& bytes)
{
    QBuffer buffer;
    // The data must be set before the buffer is opened, because QBuffer refuses setData while it
    // is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readSignalDefinitions(buffer);
}

QByteArray writeBytes(const QVector<CanSignalData>& definitions)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The failure text equals no expected output, so a failed write makes the caller's comparison
    // fail.
    if (!writeSignalDefinitions(buffer, definitions))
        return "write failed";
    return buffer.data();
}

// Endless input without keeping it anywhere: byte i is pattern[i % size].
class PatternDevice : public QIODevice
{
public:
    // Opens itself, so a new object can be read from at once.
    PatternDevice(QByteArray pattern, qint64 size)
        : pattern_(std::move(pattern))
        , size_(size)
    {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return size_; }

protected:
    // Copies in pieces that end at the pattern's end, so a read may start and stop at any byte of
    // it. With the pattern "0x1;" and position 6, the first piece starts at index 2 and has two
    // bytes, and the next starts at index 0. At the end n is 0 and nothing is copied.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, size_ - position_);
        for (qint64 done = 0; done < n;) {
            const int at = int((position_ + done) % pattern_.size());
            const qint64 piece = qMin<qint64>(n - done, pattern_.size() - at);
            memcpy(data + done, pattern_.constData() + at, size_t(piece));
            done += piece;
        }
        // Moved only after the loop, which counts its place from the old position plus done.
        position_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }
    // QIODevice may have fetched more bytes than it has handed out, so the end is reached only
    // when its own buffer is empty too.
    bool atEnd() const override { return position_ >= size_ && bytesAvailable() == 0; }
    // The base class counts the bytes already buffered, the difference those not yet produced.
    qint64 bytesAvailable() const override { return size_ - position_ + QIODevice::bytesAvailable(); }

private:
    QByteArray pattern_;
    qint64 size_;
    qint64 position_ = 0;
};

} // namespace

class SignalDefinitionFileTest : public QObject
{
    Q_OBJECT

private slots:
    void line_data();
    void line();
    void roundTrip();
    void emptyFile();
    void reading_data();
    void reading();
    void overlongLineIsSkipped();
    void largeInputsStopAtLimits_data();
    void largeInputsStopAtLimits();
    void gigabyteFileWithoutLineBreak();
};

void SignalDefinitionFileTest::line_data()
{
    QTest::addColumn<CanSignalData>("signal");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("example") << engineSpeed() << QByteArray("0x1a3;8;16;0.1;-40;1;0;0;0x0;-1;Engine speed\r\n");
    CanSignalData s = engineSpeed();
    // Nine significant digits and, below, seven: six would turn them into 0.0123457 and
    // 1.23457e+06, so the writer has to use more here.
    s.multiplier = 0.0123456789;
    s.add = 1234567;
    // Six digits only where they keep the value: a saved file loses nothing.
    QTest::newRow("every digit kept") << s << QByteArray("0x1a3;8;16;0.0123456789;1234567;1;0;0;0x0;-1;Engine speed\r\n");
    s.multiplier = 1.5e-7;
    s.add = 2e+20;
    QTest::newRow("six digits where exact") << s << QByteArray("0x1a3;8;16;1.5e-07;2e+20;1;0;0;0x0;-1;Engine speed\r\n");
    s = engineSpeed();
    // An id kind set here adds three fields after the name: visible as 1 or 0, the kind as a word,
    // and the mask in hexadecimal without leading zeros.
    s.idKind = CanIdKind::Extended;
    s.idMask = 0x03ffff00;
    QTest::newRow("row of a DBC, shown") << s << QByteArray("0x1a3;8;16;0.1;-40;1;0;0;0x0;-1;Engine speed;1;extended;0x3ffff00\r\n");
    s.idKind = CanIdKind::Standard;
    // A mask of -1 is written with a sign as -0x1, unlike a muxValue of -1, which is written as
    // its 64 bits, 0xffffffffffffffff.
    s.idMask = -1;
    s.visible = false;
    QTest::newRow("row of a DBC, hidden") << s << QByteArray("0x1a3;8;16;0.1;-40;1;0;0;0x0;-1;Engine speed;0;standard;-0x1\r\n");
    s = CanSignalData();
    s.frameId = 0x18fef100;
    s.show = 4;
    s.muxOffset = 3;
    s.muxLength = 5;
    s.muxValue = -1;
    s.frameLength = 8;
    // The name has to come out with its %1 and %2 unchanged. Chained QString::arg calls would
    // replace such markers if the name went in before other fields.
    s.name = QString::fromUtf8("Drehzahl \xc3\xbc %1 %2");
    QTest::newRow("negative mux, utf-8 name")
        << s << QByteArray("0x18fef100;0;0;0;0;4;3;5;0xffffffffffffffff;8;Drehzahl \xc3\xbc %1 %2\r\n");
    // The empty name still has its separator in front, which makes this a complete line of eleven
    // fields.
    QTest::newRow("new row") << CanSignalData() << QByteArray("0x0;0;0;0;0;0;0;0;0x0;-1;\r\n");
}

void SignalDefinitionFileTest::line()
{
    QFETCH(CanSignalData, signal);
    QFETCH(QByteArray, line);
    QCOMPARE(signalDefinitionLine(signal), line);
}

// Writes, reads and writes again: equal bytes show that nothing the text holds was lost, without
// comparing the structures field by field. The checks after that look at single values, by their
// index in the written list.
void SignalDefinitionFileTest::roundTrip()
{
    CanSignalData precise = engineSpeed();
    precise.multiplier = 0.0123456789;
    CanSignalData muxed = engineSpeed();
    muxed.muxOffset = 0;
    muxed.muxLength = 8;
    muxed.muxValue = -123;
    CanSignalData wide = muxed;
    // This needs 33 bits as a signed number, so it must come back as 2147483648 and not as a
    // negative 32-bit value.
    wide.muxValue = 0x80000000;
    CanSignalData fromDbc = engineSpeed();
    fromDbc.idKind = CanIdKind::Extended;
    fromDbc.idMask = 0x03ff0000;
    fromDbc.multiplier = 0.39215686275;
    const QVector<CanSignalData> written{engineSpeed(), precise, muxed, wide, CanSignalData(), fromDbc};

    const QByteArray bytes = writeBytes(written);
    const SignalDefinitionsRead read = readBytes(bytes);
    QCOMPARE(read.definitions.size(), written.size());
    QCOMPARE(read.shortLines, 0);
    QCOMPARE(writeBytes(read.definitions), bytes);

    QCOMPARE(read.definitions.at(1).multiplier, 0.0123456789);
    QCOMPARE(read.definitions.at(2).muxValue, std::int64_t(-123));
    QCOMPARE(read.definitions.at(3).muxValue, std::int64_t(0x80000000));
    // These rows have no closing fields for visibility, kind and mask, so they come back hidden,
    // even the first, which was written with visible set.
    for (int i = 0; i < 5; ++i)
        QVERIFY(!read.definitions.at(i).visible);
    // A DBC row comes back as it was, ticked, matching the same frames.
    const CanSignalData& back = read.definitions.at(5);
    QVERIFY(back.visible);
    QCOMPARE(back.multiplier, 0.39215686275);
    QCOMPARE(back.idKind, CanIdKind::Extended);
    QCOMPARE(back.idMask, 0x03ff0000);
    // A name holding ";" is no DBC row.
    const CanSignalData odd = readBytes("0x1;0;8;1;0;1;0;0;0x0;-1;a;b;c;d\r\n").definitions.value(0);
    // The line has fourteen fields, as many as a DBC row, but b, c and d are no visibility, kind
    // and mask. The number of fields alone must therefore not decide.
    QCOMPARE(odd.idKind, CanIdKind::Any);
    QVERIFY(!odd.visible);
    QCOMPARE(read.definitions.at(0).name, QStringLiteral("Engine speed"));
    QCOMPARE(read.definitions.at(4).frameLength, -1);
}

// No definitions give no bytes at all, so the format has neither header nor trailer, and an empty
// input is a valid empty list.
void SignalDefinitionFileTest::emptyFile()
{
    QCOMPARE(writeBytes({}), QByteArray());
    const SignalDefinitionsRead read = readBytes(QByteArray());
    QVERIFY(read.definitions.isEmpty());
    QCOMPARE(read.shortLines, 0);
}

// A blank line ends loading and is not counted, so what follows it is not read. A line with fewer
// than eleven fields is skipped and counted, and loading goes on.
void SignalDefinitionFileTest::reading_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("shortLines");

    const QByteArray a = "0x1;0;8;1;0;1;0;0;0x0;-1;a\r\n";
    const QByteArray b = "0x2;0;8;1;0;1;0;0;0x0;-1;b\r\n";
    QTest::newRow("two lines") << a + b << QStringList{"a", "b"} << 0;
    QTest::newRow("blank line ends loading") << a + "\r\n" + b << QStringList{"a"} << 0;
    QTest::newRow("white space line ends loading") << a + " \t\r\n" + b << QStringList{"a"} << 0;
    QTest::newRow("LF only, no final break") << QByteArray("0x1;0;8;1;0;1;0;0;0x0;-1;a\n0x2;0;8;1;0;1;0;0;0x0;-1;b")
                                             << QStringList{"a", "b"} << 0;
    // The name is the eleventh field and ends at the next semicolon, so "right" is dropped.
    QTest::newRow("name with ;") << QByteArray("0x1;0;8;1;0;1;0;0;0x0;-1;left;right\r\n") << QStringList{"left"} << 0;
    QTest::newRow("name trailing spaces") << QByteArray("0x1;0;8;1;0;1;0;0;0x0;-1;name  \r\n") << QStringList{"name"} << 0;
    QTest::newRow("short line skipped") << a + "0x5;1;2\r\n" + b << QStringList{"a", "b"} << 1;
    // Without the separator after -1 there is no name field, so the line is short. With it, an
    // empty name would do.
    QTest::newRow("ten fields skipped") << QByteArray("0x1;0;8;1;0;1;0;0;0x0;-1\r\n") + a << QStringList{"a"} << 1;
    // Neither junk line has a separator, so both count as short and the valid row after them is
    // still read.
    QTest::newRow("binary junk") << QByteArray("\x01\xff\xfe\x80junk\r\n\x7f\x90\r\n", 14) + a << QStringList{"a"} << 2;
    // The explicit size is needed because a QByteArray made from a plain literal stops at the
    // first NUL. Only the rest of that line is lost, and b is read as usual.
    QTest::newRow("NUL ends the line") << QByteArray("0x1;0;8;1;0;1;0;0;0x0;-1;na\0me;x;y\r\n", 36) + b
                                       << QStringList{"na", "b"} << 0;
    // Nothing stands before the NUL, so the line counts as blank and ends loading before a.
    QTest::newRow("NUL first ends loading") << QByteArray("\0", 1) + a << QStringList{} << 0;
    // The row is kept, with whatever QString::fromUtf8 makes of the bad bytes as its name.
    QTest::newRow("invalid UTF-8 name") << QByteArray("0x1;0;8;1;0;1;0;0;0x0;-1;\xff\xfe\r\n")
                                        << QStringList{QString::fromUtf8("\xff\xfe")} << 0;
}

void SignalDefinitionFileTest::reading()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, names);
    QFETCH(int, shortLines);
    const SignalDefinitionsRead read = readBytes(input);
    QStringList got;
    for (const CanSignalData& s : read.definitions)
        got << s.name;
    QCOMPARE(got, names);
    QCOMPARE(read.shortLines, shortLines);
    QCOMPARE(read.overlongLines, 0);
    QVERIFY(!read.limitReached);
}

// A line over the limit costs only itself: the rows before and after it are both read. The second
// half feeds fields that are broken or at the edge of their range.
void SignalDefinitionFileTest::overlongLineIsSkipped()
{
    const QByteArray a = "0x1;0;8;1;0;1;0;0;0x0;-1;a\r\n";
    const QByteArray longName(kMaxSignalDefinitionLineBytes * 3, 'n');
    const SignalDefinitionsRead read = readBytes(a + "0x2;0;8;1;0;1;0;0;0x0;-1;" + longName + "\r\n" + a);
    QCOMPARE(read.definitions.size(), 2);
    QCOMPARE(read.overlongLines, 1);

    // Fields that do not parse, and numbers out of range, read as 0.
    const SignalDefinitionsRead junk =
        readBytes("zz;99999999999;x;1e999;nan;;-;0x;ffffffffffffffffff;?;\r\n"
                  "0x7df;-5;64;-0.5;1e-3;6;2147483647;-2147483648;-80000000;64;n\r\n");
    // Both lines have eleven fields, so unreadable content does not make a line short.
    QCOMPARE(junk.definitions.size(), 2);
    const CanSignalData& zero = junk.definitions.at(0);
    QCOMPARE(zero.frameId, 0);
    QCOMPARE(zero.offset, 0);
    QCOMPARE(zero.length, 0);
    // 1e999 is too large for a double and reads as 0, not as infinity.
    QCOMPARE(zero.multiplier, 0.0);
    QVERIFY(qIsNaN(zero.add)); // "nan" is a C-locale number
    QCOMPARE(zero.show, 0);
    QCOMPARE(zero.muxOffset, 0);
    QCOMPARE(zero.muxLength, 0);
    QCOMPARE(zero.muxValue, std::int64_t(0));
    QCOMPARE(zero.frameLength, 0);
    QCOMPARE(zero.name, QString());
    const CanSignalData& edge = junk.definitions.at(1);
    QCOMPARE(edge.frameId, 0x7df);
    QCOMPARE(edge.offset, -5);
    QCOMPARE(edge.add, 1e-3);
    QCOMPARE(edge.muxOffset, 2147483647);
    // Written as a difference because 2147483648 is no int literal, and QCOMPARE wants both sides
    // of the same type.
    QCOMPARE(edge.muxLength, -2147483647 - 1);
    // The mux value is read as hexadecimal even without 0x, so -80000000 means -2147483648.
    QCOMPARE(edge.muxValue, std::int64_t(-0x80000000LL));
}

// The first input is one line of 64 MiB, read to its end without reaching a limit. The second has
// no definitions, so it must be stopped by something other than their number. The third stops at
// kMaxSignalDefinitions. The sizes are cast because QtTest wants a value of exactly the column's
// type.
void SignalDefinitionFileTest::largeInputsStopAtLimits_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("definitions");
    QTest::addColumn<int>("overlongLines");
    QTest::addColumn<bool>("limitReached");

    QTest::newRow("without a line break") << QByteArray("0x1;") << (qint64(64) << 20) << 0 << 1 << false;
    QTest::newRow("1 GiB of short lines") << QByteArray("x\n") << (qint64(1) << 30) << 0 << 0 << true;
    QTest::newRow("1 GiB of definitions") << QByteArray("0x1;0;8;1;0;1;0;0;0x0;-1;a\n") << (qint64(1) << 30)
                                          << kMaxSignalDefinitions << 0 << true;
}

void SignalDefinitionFileTest::largeInputsStopAtLimits()
{
    QFETCH(QByteArray, pattern);
    QFETCH(qint64, size);
    QFETCH(int, definitions);
    QFETCH(int, overlongLines);
    QFETCH(bool, limitReached);
    PatternDevice device(pattern, size);
    const SignalDefinitionsRead read = readSignalDefinitions(device);
    QCOMPARE(read.definitions.size(), definitions);
    QCOMPARE(read.overlongLines, overlongLines);
    QCOMPARE(read.limitReached, limitReached);
}

// A NUL at the start of a line of normal length ends loading as a blank line would. Here the line
// is past the length limit first, so it counts as overlong and the file is read through to its end
// in search of a break.
void SignalDefinitionFileTest::gigabyteFileWithoutLineBreak()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    QVERIFY(file.resize(qint64(1) << 30)); // sparse: a gigabyte of NUL bytes
    file.seek(0);
    const SignalDefinitionsRead read = readSignalDefinitions(file);
    QVERIFY(read.definitions.isEmpty());
    QCOMPARE(read.overlongLines, 1);
    QVERIFY(file.atEnd());
}

QTEST_APPLESS_MAIN(SignalDefinitionFileTest)
#include "tst_signaldefinitionfile.moc"
