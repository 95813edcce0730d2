/*
 * Runs typed text through canPayloadFromText and compares the bytes: hex digits of either case
 * pair up across the whole text, other characters drop out, and an odd digit count puts a zero
 * before the first digit.
 */
#include "canpayloadtext.h"

#include <QtTest>

class CanPayloadTextTest : public QObject
{
    Q_OBJECT
private slots:
    void payload_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("colon separated") << "11:22:33" << QByteArray::fromHex("112233");
        QTest::newRow("odd count: leading digit alone") << "123" << QByteArray::fromHex("0123");
        QTest::newRow("spaces, odd first group") << "1 22 33" << QByteArray::fromHex("012233");
        QTest::newRow("letters") << "abc" << QByteArray::fromHex("0abc");
        QTest::newRow("upper case") << "DEADbeef" << QByteArray::fromHex("deadbeef");
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("no digits") << "xyz -: " << QByteArray();
        QTest::newRow("single digit") << "f" << QByteArray::fromHex("0f");
        QTest::newRow("0x prefix: x ignored, 0 kept") << "0x12" << QByteArray::fromHex("0012");
        // A skipped character does not end a byte: 1 and 2 still pair to 12. The literal is split
        // because the 2 would otherwise extend the \xa4 escape.
        QTest::newRow("non-ASCII ignored") << QString::fromUtf8("1\xc3\xa4" "2") << QByteArray::fromHex("12");
        QTest::newRow("64 bytes") << QString(128, QLatin1Char('a')) << QByteArray(64, char(0xaa));
    }

    void payload()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const std::string payload = canPayloadFromText(text);
        // The size is passed along since a payload may start with a zero byte, as 00 12 does.
        QCOMPARE(QByteArray(payload.data(), int(payload.size())), bytes);
    }
};

QTEST_APPLESS_MAIN(CanPayloadTextTest)
#include "canpayloadtext_test.moc"
