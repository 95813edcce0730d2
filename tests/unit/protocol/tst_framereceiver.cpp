/*
 * Drives FrameReceiver with chunked byte streams and checks the payloads, trace lines and counters
 * that come out. Small builders produce frames, a four-byte little-endian length followed by the
 * payload, and cut them into chunks, which Recorder feeds in order to one receiver while
 * collecting what its two handlers report. The first tests cover plain cutting, tracing, missing
 * handlers, and feeding or resetting from inside a handler. The later ones install payload and
 * prefix checks before the first byte and expect the receiver to find its way back to frame
 * boundaries after noise.
 */
#include "framereceiver.h"

#include <QtTest>

namespace {

// Puts the lowest byte first: 5 becomes 05 00 00 00, and 3000 (0x0BB8) becomes B8 0B 00 00.
QByteArray prefix(quint32 length)
{
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((length >> shift) & 0xFF));
    return bytes;
}

QByteArray frame(const QByteArray& payload)
{
    return prefix(quint32(payload.size())) + payload;
}

QList<QByteArray> bytewise(const QByteArray& bytes)
{
    QList<QByteArray> chunks;
    // The count-and-fill constructor keeps a zero byte as a one-byte chunk, which the zero bytes
    // of the prefixes need.
    for (char c : bytes)
        chunks.append(QByteArray(1, c));
    return chunks;
}

// The frames of the checked streams below are messages; a message begins
// with "msg", and no other bytes can begin one.
class TextPrefixCheck final : public PayloadPrefixCheck
{
public:
    void start(quint32) override { m_taken = 0; }
    // A payload's beginning may arrive over several calls, so m_taken carries the position from
    // one call to the next until start() resets it. With "m" and then "sg", the second call
    // compares from index 1. A beginning that is still short but matches so far passes, and bytes
    // after the third are not looked at.
    bool take(const char* data, std::size_t size) override
    {
        for (std::size_t i = 0; i < size && m_taken < 3; ++i, ++m_taken) {
            if (data[i] != "msg"[m_taken])
                return false;
        }
        return true;
    }

private:
    std::size_t m_taken = 0;
};

// The size must be positive, or the loop would not advance. mid() stops at the end of the data, so
// the last piece may be shorter: 10 bytes in pieces of 7 give 7 and 3.
QList<QByteArray> pieces(const QByteArray& bytes, int size)
{
    QList<QByteArray> chunks;
    for (int at = 0; at < bytes.size(); at += size)
        chunks.append(bytes.mid(at, size));
    return chunks;
}

// Both lambdas capture this, so a Recorder has to stay where it was built. The lists are declared
// before the receiver, so they exist before its handlers can run and outlive it on destruction.
struct Recorder
{
    QList<QByteArray> payloads;
    QStringList trace;
    FrameReceiver receiver { [this](std::string&& p) { payloads.append(QByteArray::fromStdString(p)); },
                             [this](const std::string& line) { trace.append(QString::fromStdString(line)); } };

    void feed(const QList<QByteArray>& chunks)
    {
        for (const QByteArray& chunk : chunks)
            receiver.feed(chunk.constData(), std::size_t(chunk.size()));
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows that the slot
// of the same name reads with QFETCH.
class TestFrameReceiver : public QObject
{
    Q_OBJECT
private slots:
    void cutsPayloads_data();
    void cutsPayloads();
    void traceLines_data();
    void traceLines();
    void worksWithoutHandlers();
    void handlerFeedingAgainKeepsOrder();
    void handlerResetDropsRestOfChunk();
    void resetDropsPartialFrame();
    void resynchronises_data();
    void resynchronises();
    void resynchronisedFrameHandedOutWhenWhole();
};

void TestFrameReceiver::cutsPayloads_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("payloads");
    // The state is 0 while a length prefix is incomplete and 1 while a payload is awaited. The
    // buffered count leaves out a prefix once it has been read: six bytes of the "hello" frame
    // give state 1 with 2 buffered, but three bytes give state 0 with 3 buffered. Row values must
    // have exactly the column's type, hence 0u here and plain ints for the counts.
    QTest::addColumn<quint32>("rxState");
    QTest::addColumn<int>("buffered");
    QTest::addColumn<int>("discarded");

    const QByteArray hello = frame("hello");
    QTest::newRow("one frame") << QList<QByteArray> { hello } << QList<QByteArray> { "hello" } << 0u << 0 << 0;
    // The explicit size keeps the zero bytes, and splitting the literal stops "abcde" from being
    // read as more hex digits of the last escape. Written out by hand, this row also checks the
    // byte order independently of prefix().
    QTest::newRow("little-endian prefix")
        << QList<QByteArray> { QByteArray("\x05\x00\x00\x00" "abcde", 9) } << QList<QByteArray> { "abcde" } << 0u
        << 0 << 0;
    QTest::newRow("three prefix bytes wait")
        << QList<QByteArray> { hello.left(3) } << QList<QByteArray> {} << 0u << 3 << 0;
    QTest::newRow("prefix split from payload")
        << QList<QByteArray> { hello.left(4), hello.mid(4) } << QList<QByteArray> { "hello" } << 0u << 0 << 0;
    // The second chunk straddles the boundary: it brings the last two prefix bytes and "he".
    QTest::newRow("payload over several arrivals")
        << QList<QByteArray> { hello.left(2), hello.mid(2, 4), hello.mid(6, 1), hello.mid(7) }
        << QList<QByteArray> { "hello" } << 0u << 0 << 0;
    QTest::newRow("waiting for payload")
        << QList<QByteArray> { hello.left(6) } << QList<QByteArray> {} << 1u << 2 << 0;
    QTest::newRow("two frames in one chunk")
        << QList<QByteArray> { frame("ab") + frame("cde") } << QList<QByteArray> { "ab", "cde" } << 0u << 0 << 0;
    QTest::newRow("frame and a half")
        << QList<QByteArray> { frame("ab") + frame("cde").left(5) } << QList<QByteArray> { "ab" } << 1u << 1 << 0;
    // A zero length is a complete frame, so the handler must receive an empty payload rather than
    // nothing.
    QTest::newRow("empty payload then frame")
        << QList<QByteArray> { frame("") + frame("x") } << QList<QByteArray> { "", "x" } << 0u << 0 << 0;
    QTest::newRow("byte by byte")
        << bytewise(frame("one") + frame("") + frame("three"))
        << QList<QByteArray> { "one", "", "three" } << 0u << 0 << 0;
    QTest::newRow("binary payload")
        << QList<QByteArray> { frame(QByteArray("\x00\xff\x00", 3)) } << QList<QByteArray> { QByteArray("\x00\xff\x00", 3) }
        << 0u << 0 << 0;
    QTest::newRow("largest allowed prefix waits")
        << QList<QByteArray> { prefix(FrameReceiver::kMaxPayloadLength) } << QList<QByteArray> {} << 1u << 0 << 0;
    // The limit itself is accepted in the row above; one more is refused. The bytes behind the bad
    // prefix go with it, "lost" included, and reading starts afresh with the next chunk. The good
    // frame therefore has to come in a chunk of its own.
    QTest::newRow("oversized prefix drops the chunk, next frame read")
        << QList<QByteArray> { prefix(FrameReceiver::kMaxPayloadLength + 1) + frame("lost"), frame("ok") }
        << QList<QByteArray> { "ok" } << 0u << 0 << 1;
    QTest::newRow("all-ones prefix")
        << QList<QByteArray> { QByteArray(4, '\xff'), frame("ok") } << QList<QByteArray> { "ok" } << 0u << 0 << 1;
}

void TestFrameReceiver::cutsPayloads()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, payloads);
    QFETCH(quint32, rxState);
    QFETCH(int, buffered);
    QFETCH(int, discarded);

    Recorder recorder;
    recorder.feed(chunks);
    QCOMPARE(recorder.payloads, payloads);
    QCOMPARE(recorder.receiver.rxState(), rxState);
    QCOMPARE(int(recorder.receiver.bufferedBytes()), buffered);
    QCOMPARE(int(recorder.receiver.discardedFrames()), discarded);
}

void TestFrameReceiver::traceLines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("trace");

    const QByteArray hello = frame("hello");
    QTest::newRow("three bytes") << QList<QByteArray> { hello.left(3) } << QStringList { "dataAvaliable 3" };
    // The first number counts the bytes held, not those just arrived: the second chunk has 3
    // bytes, but 2 were waiting, so the line says 5. "5/2" is the length wanted and the payload
    // bytes at hand.
    QTest::newRow("split payload")
        << QList<QByteArray> { hello.left(6), hello.mid(6) }
        << QStringList { "dataAvaliable 6", "Header:  5", "Wait for data:  5/2",
                         "dataAvaliable 5", "Wait for data:  5/5", "Red:  5" };
    // The receiver reports again for what is left after a frame: 10 bytes, less 4 for the prefix,
    // give "2/6", and taking the 2-byte payload leaves 4 for the next round.
    QTest::newRow("two frames")
        << QList<QByteArray> { frame("ab") + frame("") }
        << QStringList { "dataAvaliable 10", "Header:  2", "Wait for data:  2/6", "Red:  2",
                         "dataAvaliable 4", "Header:  0", "Wait for data:  0/0", "Red:  0" };
    QTest::newRow("oversized")
        << QList<QByteArray> { QByteArray(4, '\xff') + "abc" }
        << QStringList { "dataAvaliable 7", "Header:  4294967295",
                         "Frame too long:  4294967295, discarding 3 bytes" };
}

void TestFrameReceiver::traceLines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, trace);

    Recorder recorder;
    recorder.feed(chunks);
    // Compared as whole strings, so spelling and double spaces in the trace are part of what is
    // checked.
    QCOMPARE(recorder.trace, trace);
}

void TestFrameReceiver::worksWithoutHandlers()
{
    FrameReceiver receiver({});
    // Seven bytes make the first frame and three begin the next prefix, so 3 stay buffered and 10
    // are counted as fed. The empty feed with a null pointer must change none of this.
    const QByteArray bytes = frame("abc") + frame("de").left(3);
    receiver.feed(bytes.constData(), std::size_t(bytes.size()));
    receiver.feed(nullptr, 0);
    QCOMPARE(receiver.rxState(), 0u);
    QCOMPARE(int(receiver.bufferedBytes()), 3);
    QCOMPARE(int(receiver.bytesFed()), bytes.size());
}

void TestFrameReceiver::handlerFeedingAgainKeepsOrder()
{
    QList<QByteArray> payloads;
    const QByteArray later = frame("third");
    // The handler needs the receiver that is still being constructed, so it goes through a pointer
    // set before the first feed.
    FrameReceiver* self = nullptr;
    FrameReceiver receiver([&](std::string&& p) {
        payloads.append(QByteArray::fromStdString(p));
        // At this moment "second" is still unread in the outer chunk. The bytes fed from here must
        // queue behind it, or "third" would overtake it.
        if (p == "first")
            self->feed(later.constData(), std::size_t(later.size()));
    });
    self = &receiver;
    const QByteArray bytes = frame("first") + frame("second");
    receiver.feed(bytes.constData(), std::size_t(bytes.size()));
    QCOMPARE(payloads, (QList<QByteArray> { "first", "second", "third" }));
}

void TestFrameReceiver::handlerResetDropsRestOfChunk()
{
    QList<QByteArray> payloads;
    FrameReceiver* self = nullptr;
    FrameReceiver receiver([&](std::string&& p) {
        payloads.append(QByteArray::fromStdString(p));
        // The reset comes while the outer feed() still has "second" to cut. That frame must
        // vanish, and the receiver must remain usable for the next chunk.
        self->reset();
    });
    self = &receiver;
    const QByteArray bytes = frame("first") + frame("second");
    receiver.feed(bytes.constData(), std::size_t(bytes.size()));
    QCOMPARE(payloads, QList<QByteArray> { "first" });
    QCOMPARE(int(receiver.bufferedBytes()), 0);

    const QByteArray next = frame("next");
    receiver.feed(next.constData(), std::size_t(next.size()));
    QCOMPARE(payloads, (QList<QByteArray> { "first", "next" }));
}

void TestFrameReceiver::resetDropsPartialFrame()
{
    Recorder recorder;
    // Three payload bytes are still missing here. Without the reset, the first three bytes of the
    // next frame would be taken to complete "hello".
    recorder.feed({ frame("hello").left(6) });
    recorder.receiver.reset();
    QCOMPARE(recorder.receiver.rxState(), 0u);
    recorder.feed({ frame("ok") });
    QCOMPARE(recorder.payloads, QList<QByteArray> { "ok" });
}

void TestFrameReceiver::resynchronises_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("payloads");
    QTest::addColumn<int>("discarded");

    QList<QByteArray> messages;
    QByteArray stream;
    // Six messages of 5 bytes, so 9 bytes per frame and 54 for the whole stream.
    for (int i = 1; i <= 6; ++i) {
        messages.append("msg " + QByteArray::number(i));
        stream += frame(messages.last());
    }
    // A long message, slowly: waited for, never taken for noise.
    QByteArray longMessage = "msg long ";
    for (int i = 0; longMessage.size() < 5000; ++i)
        longMessage += char('a' + i % 26);

    QTest::newRow("sound stream, whole") << QList<QByteArray> { stream } << messages << 0;
    QTest::newRow("sound stream, byte by byte") << bytewise(stream) << messages << 0;
    QTest::newRow("long message byte by byte")
        << bytewise(frame(longMessage) + frame("msg after")) << QList<QByteArray> { longMessage, "msg after" } << 0;
    QTest::newRow("empty frames are sound")
        << QList<QByteArray> { frame("") + stream } << QList<QByteArray> { "" } + messages << 0;
    // 70000 lies above the limit of 65536 that resynchronises() passes to setPayloadCheck().
    QTest::newRow("length above the longest frame")
        << QList<QByteArray> { prefix(70000), stream } << messages << 1;
    // Only 54 bytes follow, so waiting for 3000 would swallow the whole stream. The first byte
    // after the false prefix is 05, which TextPrefixCheck rejects at once.
    QTest::newRow("plausible length read from noise")
        << bytewise(prefix(3000) + stream) << messages << 1;
    QTest::newRow("plausible length, then frames in 64-byte pieces")
        << QList<QByteArray> { (prefix(3000) + stream).left(64), (prefix(3000) + stream).mid(64) } << messages << 1;
    QTest::newRow("a frame that is no message")
        << QList<QByteArray> { frame("zz") + stream } << messages << 1;
    // The three stray bytes join the 05 of the next prefix and read as the length 0x05030201, or
    // 84083201.
    QTest::newRow("noise between frames")
        << QList<QByteArray> { frame("msg 1") + QByteArray("\x01\x02\x03", 3) + stream.mid(frame("msg 1").size()) }
        << messages << 1;
    // Skipping six bytes removes the prefix and "ms", so "g 0 " is read as a length.
    QTest::newRow("opened in the middle of a frame")
        << QList<QByteArray> { frame("msg 0 with a tail").mid(6) + stream } << messages << 1;

    // Sound frames whose payloads hold whole frames of the stream: never cut
    // apart, whatever the pieces.
    QByteArray nested = "msg holding ";
    for (int i = 0; i < 3; ++i)
        nested += frame("msg inner " + QByteArray::number(i));
    const QByteArray nestedStream = frame(nested) + frame("msg 1") + frame(nested + nested) + frame("msg 2");
    const QList<QByteArray> nestedMessages { nested, "msg 1", nested + nested, "msg 2" };
    for (int size : { 1, 7, 64 })
        QTest::addRow("frames inside a payload, %d-byte pieces", size) << pieces(nestedStream, size) << nestedMessages << 0;
    for (int size : { 1, 7, 64 }) {
        // The noise reads as the length 0x133, or 307, but 202 bytes follow it. The receiver has
        // to land on the outer frame; landing on an inner one would hand out "msg inner" payloads.
        QTest::addRow("noise, then frames inside a payload, %d-byte pieces", size)
            << pieces(QByteArray("\x33\x01\x00\x00noise", 9) + nestedStream, size) << nestedMessages << 1;
    }
}

void TestFrameReceiver::resynchronises()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, payloads);
    QFETCH(int, discarded);

    Recorder recorder;
    // The frames of this stream are messages; a message begins with "msg".
    const auto frameCheck = [](const std::string& p) { return p[0] == 'm'; };
    // With position 0, rfind() can match at the start alone, so this is a begins-with test. An
    // empty payload fails both checks, yet the row with the empty frame expects it to be
    // delivered.
    const auto landingCheck = [](const std::string& p) { return p.rfind("msg", 0) == 0; };
    recorder.receiver.setPayloadCheck(frameCheck, landingCheck, 64 * 1024);
    recorder.receiver.setPrefixCheck(std::make_unique<TextPrefixCheck>());
    recorder.feed(chunks);
    QCOMPARE(recorder.payloads, payloads);
    QCOMPARE(int(recorder.receiver.discardedFrames()), discarded);
    // Ending with the right payloads is not enough: the search must be over and no bytes left
    // behind.
    QVERIFY(!recorder.receiver.isResynchronising());
    QCOMPARE(int(recorder.receiver.bufferedBytes()), 0);
}

// No later frame arrives to confirm the one found, so the receiver must hand it out as soon as its
// 12 bytes are complete instead of holding it back.
void TestFrameReceiver::resynchronisedFrameHandedOutWhenWhole()
{
    Recorder recorder;
    const auto isMessage = [](const std::string& p) { return p.rfind("msg", 0) == 0; };
    recorder.receiver.setPayloadCheck(isMessage, isMessage, 64 * 1024);
    recorder.receiver.setPrefixCheck(std::make_unique<TextPrefixCheck>());
    // A plausible length read from noise, then one frame and nothing after it.
    recorder.feed({ prefix(3000) + "xyz", frame("msg only") });
    QCOMPARE(recorder.payloads, QList<QByteArray> { "msg only" });
    QVERIFY(!recorder.receiver.isResynchronising());
    QCOMPARE(int(recorder.receiver.bufferedBytes()), 0);
}

QTEST_APPLESS_MAIN(TestFrameReceiver)
#include "tst_framereceiver.moc"
