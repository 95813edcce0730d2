/*
 * Tests the incremental payload check against the real protobuf parser, so the two have to agree.
 * Each row is first put to isResponse and then fed to WirePrefixCheck. Payloads that parse must
 * pass in pieces of every tested size, and payloads that do not parse must be refused at an exact
 * byte. Samples come from serialized messages or from raw wire bytes.
 */
#include "commandsresponsereceiver.h"
#include "wireprefixcheck.h"

#include "device.pb.h"

#include <QtTest>

namespace {

QByteArray encoded(const device::Response& response)
{
    return QByteArray::fromStdString(response.SerializeAsString());
}

// Puts the payload size in front as four bytes, lowest first: a 3-byte payload starts 03 00 00 00.
QByteArray framed(const QByteArray& payload)
{
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((quint32(payload.size()) >> shift) & 0xFF));
    return bytes + payload;
}

// Index of the byte at which the check refuses `payload` fed byte by byte,
// or -1 when it never does.
int refusedAt(const QByteArray& payload)
{
    // A new check each time, announced with the full size, because some refusals depend on how
    // many bytes are left. Feeding stops at the first refusal.
    WirePrefixCheck check;
    check.start(quint32(payload.size()));
    for (int i = 0; i < payload.size(); ++i) {
        if (!check.take(payload.constData() + i, 1))
            return i;
    }
    return -1;
}

} // namespace

class TestWirePrefixCheck : public QObject
{
    Q_OBJECT
private slots:
    void neverRefusesAResponse_data();
    void neverRefusesAResponse();
    void refusesWhatNoParserAccepts_data();
    void refusesWhatNoParserAccepts();
};

void TestWirePrefixCheck::neverRefusesAResponse_data()
{
    QTest::addColumn<QByteArray>("payload");

    // Answers whose contents spell frames of other answers: the bytes of a
    // "logger started" or "candump started" frame inside values and data.
    device::Response started;
    started.set_version(1);
    // Calling the mutable accessor is enough to mark the empty submessage as present, so it is
    // still encoded.
    started.mutable_logger_started();
    device::Response candumpStarted;
    candumpStarted.mutable_candump_start();
    const QByteArray inner = framed(encoded(started)) + framed(encoded(candumpStarted));

    device::Response values;
    values.set_version(1);
    auto* data = values.mutable_logger_data();
    data->set_number(802);
    for (int i = 0; i < 128; ++i) {
        // As varints these are the bytes 03 00 00 00 a2 06 00: a length prefix of 3, then a tag
        // for field 100 with length 0.
        for (int v : { 3, 0, 0, 0, 802, 0 })
            data->add_values(v);
    }
    QTest::newRow("logger values 3,0,0,0,802,0") << encoded(values);

    device::Response negative;
    for (int v : { -1, INT_MIN, INT_MAX, 2, 0, 0, 0, 24, 0 })
        negative.mutable_logger_data()->add_values(v);
    QTest::newRow("negative values, ten-byte varints") << encoded(negative);

    device::Response can;
    auto* frame = can.mutable_candump_frame();
    frame->set_bus(1);
    frame->set_id(0x7e8);
    frame->set_fd(true);
    frame->set_data((inner + inner + inner).left(64).toStdString());
    QTest::newRow("CAN FD frame holding frames") << encoded(can);

    device::Response config;
    auto* block = config.mutable_read_configuration();
    block->set_first(1);
    QByteArray blockBytes;
    // Over 16383 bytes, so the length varint needs three bytes. The explicit 4 keeps the leading
    // zero byte, which would otherwise end the literal.
    while (blockBytes.size() < 60000)
        blockBytes += inner + QByteArray("\x00\xff\x07\x0e", 4);
    block->set_payload(blockBytes.toStdString());
    QTest::newRow("configuration block holding frames") << encoded(config);

    device::Response bootloader;
    bootloader.set_bootloader_resp3(-7);
    QTest::newRow("bootloader answer") << encoded(bootloader);
    QTest::newRow("version only") << encoded(started).left(2);
    QTest::newRow("empty") << QByteArray();
    // Newer firmware: unknown fields of every wire type, groups included.
    QTest::newRow("unknown fields") << QByteArray("\xf8\x0f\x01\xf9\x0f" "12345678\xfa\x0f\x02" "ab\xfd\x0f" "1234", 24);
    // 0b opens group 1, 0c closes it, and an ordinary field follows to show that parsing resumes.
    QTest::newRow("group") << QByteArray("\x0b\x08\x01\x0c\x08\x01", 6);
}

void TestWirePrefixCheck::neverRefusesAResponse()
{
    QFETCH(QByteArray, payload);
    // Guards the sample itself: a row the parser rejects would prove nothing about the check.
    QVERIFY(isResponse(payload.toStdString()));
    QCOMPARE(refusedAt(payload), -1);

    // In any split, and in one piece.
    WirePrefixCheck check;
    check.start(quint32(payload.size()));
    QVERIFY(check.take(payload.constData(), std::size_t(payload.size())));
    for (int piece : { 7, 64 }) {
        // The same object is reused, so start must discard all state from the previous pass.
        check.start(quint32(payload.size()));
        for (int at = 0; at < payload.size(); at += piece)
            QVERIFY(check.take(payload.constData() + at, std::size_t(qMin(piece, payload.size() - at))));
    }
}

void TestWirePrefixCheck::refusesWhatNoParserAccepts_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("refusedAt");

    // The bytes of frames read as a payload: a length prefix is mostly zero bytes.
    QTest::newRow("frame prefix as tags") << QByteArray("\x0a\x00\x00\x00\x08\x01", 6) << 2;
    QTest::newRow("field number 0") << QByteArray("\x00\x01", 2) << 0;
    QTest::newRow("wire type 6") << QByteArray("\x0e\x01", 2) << 0;
    QTest::newRow("wire type 7") << QByteArray("\x0f\x01", 2) << 0;
    // The length 5 is refused as soon as it is read, at index 1, since only three bytes remain.
    QTest::newRow("length past the end") << QByteArray("\x0a\x05" "abc", 5) << 1;
    QTest::newRow("fixed64 past the end") << QByteArray("\x09" "1234", 5) << 0;
    QTest::newRow("fixed32 past the end") << QByteArray("\x0d" "12", 3) << 0;
    // Index 0 is the tag; the tenth varint byte, at index 10, still has its continuation bit set.
    QTest::newRow("eleven-byte varint") << QByteArray("\x08") + QByteArray(10, '\xff') + QByteArray(1, '\x01') << 10;
    QTest::newRow("after a value") << QByteArray("\x08\x96\x01\x07", 4) << 3;
}

void TestWirePrefixCheck::refusesWhatNoParserAccepts()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, refusedAt);
    QVERIFY(!isResponse(payload.toStdString()));
    // The fetched column hides the function of the same name, hence the leading colons.
    QCOMPARE(::refusedAt(payload), refusedAt);
}

QTEST_APPLESS_MAIN(TestWirePrefixCheck)
#include "tst_wireprefixcheck.moc"
