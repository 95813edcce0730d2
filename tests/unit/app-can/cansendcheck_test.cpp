/*
 * Checks what may be sent and how long an FD frame becomes. canSendRefusal gives an empty text for
 * a frame that may go out and otherwise the whole message, while canFdFrameLength rounds a byte
 * count up to a length CAN FD has. Each refusal row's data text passes through canPayloadFromText
 * first, so the limits apply to the bytes that typing yields and not to its characters.
 */
#include "canpayloadtext.h"
#include "cansendcheck.h"

#include <QtTest>

class CanSendCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void refusal_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("fd");
        QTest::addColumn<QString>("refusal");
        // A null string compares equal to an empty one, so this stands for "no refusal".
        const QString none;
        QTest::newRow("largest standard id") << 0x7FFu << false << "" << false << none;
        QTest::newRow("standard id one too big")
            << 0x800u << false << "" << false << "Not sent: id 0x800 is beyond 0x7ff, the largest standard id";
        // The extended flag picks the limit, not the size of the id: the same id passes in the
        // next row.
        QTest::newRow("29-bit id as standard")
            << 0x18FEF100u << false << "01" << false
            << "Not sent: id 0x18fef100 is beyond 0x7ff, the largest standard id";
        QTest::newRow("29-bit id as extended") << 0x18FEF100u << true << "01" << false << none;
        QTest::newRow("largest extended id") << 0x1FFFFFFFu << true << "" << true << none;
        QTest::newRow("extended id one too big")
            << 0x20000000u << true << "" << false
            << "Not sent: id 0x20000000 is beyond 0x1fffffff, the largest extended id";
        QTest::newRow("id 0") << 0u << false << "" << false << none;
        QTest::newRow("8 bytes classic") << 0x100u << false << QString(16, 'a') << false << none;
        QTest::newRow("9 bytes classic")
            << 0x100u << false << QString(18, 'a') << false
            << "Not sent: 9 data bytes, a 2.0B frame carries at most 8";
        // An odd digit left over is a byte of its own: 17 digits are 9 bytes.
        QTest::newRow("17 digits classic")
            << 0x100u << false << QString(17, 'a') << false
            << "Not sent: 9 data bytes, a 2.0B frame carries at most 8";
        QTest::newRow("9 bytes FD") << 0x100u << false << QString(18, 'a') << true << none;
        QTest::newRow("64 bytes FD") << 0x100u << true << QString(128, 'a') << true << none;
        QTest::newRow("65 bytes FD")
            << 0x100u << true << QString(130, 'a') << true << "Not sent: 65 data bytes, an FD frame carries at most 64";
        // 23 characters, but 16 digits and so 8 bytes, just within the classic limit.
        QTest::newRow("separators do not count") << 0x100u << false << "11:22:33:44:55:66:77:88" << false << none;
        // Both the id and the 9 bytes are out of range here; the single message expected fixes
        // which check comes first.
        QTest::newRow("id checked before length")
            << 0x800u << false << QString(18, 'a') << false
            << "Not sent: id 0x800 is beyond 0x7ff, the largest standard id";
    }

    void refusal()
    {
        QFETCH(uint, id);
        QFETCH(bool, extended);
        QFETCH(QString, data);
        QFETCH(bool, fd);
        QFETCH(QString, refusal);
        QCOMPARE(canSendRefusal(id, extended, canPayloadFromText(data).size(), fd), refusal);
    }

    void fdFrameLength_data()
    {
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("sent");
        // Up to 8 bytes each length exists as a frame length, so nothing is rounded.
        for (int n = 0; n <= 8; ++n)
            QTest::addRow("%d", n) << n << n;
        // Pairs of typed and sent length. Above 8 the lengths are 12, 16, 20, 24, 32, 48 and 64;
        // the table has the first count after each step, such as 25 going to 32 and 33 to 48, and
        // some exact lengths that must stay.
        const int table[][2] = {{9, 12}, {12, 12}, {13, 16}, {17, 20}, {21, 24}, {24, 24},
                                {25, 32}, {33, 48}, {48, 48}, {49, 64}, {64, 64}};
        for (const auto& row : table)
            QTest::addRow("%d", row[0]) << row[0] << row[1];
    }

    void fdFrameLength()
    {
        QFETCH(int, typed);
        QFETCH(int, sent);
        QCOMPARE(int(canFdFrameLength(std::size_t(typed))), sent);
    }
};

QTEST_APPLESS_MAIN(CanSendCheckTest)
#include "cansendcheck_test.moc"
