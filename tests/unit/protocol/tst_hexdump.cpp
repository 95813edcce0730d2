/*
 * Compares the text made by hexDump() with exact expected rows of sixteen bytes, then checks that
 * the overload writing to a stream gives the same text as the one returning a string.
 */
#include "hexdump.h"

#include <QtTest>

#include <sstream>

class TestHexDump : public QObject
{
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void streamMatchesString();
};

void TestHexDump::rows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("dump");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    // The hex part of a short row is padded so that the text column starts where it does in a full
    // row.
    QTest::newRow("short") << QByteArray("\x03\x00\x00\x00" "abc", 7)
                           << QByteArray("00000000  03 00 00 00 61 62 63                              |....abc|\n");
    QTest::newRow("two rows, lower-case hex, non-printables as dots")
        << QByteArray("0123456789ABCDEF\x7f\xff\x1f", 19)
        << QByteArray("00000000  30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46  |0123456789ABCDEF|\n"
                      "00000010  7f ff 1f                                          |...|\n");
}

void TestHexDump::rows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, dump);
    QCOMPARE(QByteArray::fromStdString(hexDump(bytes.constData(), std::size_t(bytes.size()))), dump);
}

void TestHexDump::streamMatchesString()
{
    // 300 bytes fill 18 rows and leave 12 for a nineteenth, whose offset is 288, or 0x120.
    const QByteArray bytes(300, '\x5a');
    std::ostringstream out;
    hexDump(out, bytes.constData(), std::size_t(bytes.size()));
    QCOMPARE(out.str(), hexDump(bytes.constData(), std::size_t(bytes.size())));
    QCOMPARE(QByteArray::fromStdString(out.str()).count('\n'), 19);
    QVERIFY(out.str().rfind("00000120  ", 0) == std::string::npos);
    QVERIFY(out.str().find("\n00000120  5a 5a") != std::string::npos);
}

QTEST_APPLESS_MAIN(TestHexDump)
#include "tst_hexdump.moc"
