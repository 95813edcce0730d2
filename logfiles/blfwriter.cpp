#include "blfwriter.h"

#include "blfobjects.h"
#include "lebytes.h"

#include <QDateTime>

#include <zlib.h>

#include <cmath>

using namespace blf;
using lebytes::put;

namespace {

constexpr int kContainerBytes = 128 * 1024;
// Fast deflate: CAN payloads compress nearly as well, in a fraction of the time.
constexpr int kCompressionLevel = 1;

// Epoch seconds from 1990 to 2100 are a date; other times are not.
bool isDate(double seconds)
{
    return seconds >= 631152000.0 && seconds < 4102444800.0;
}

class BlfWriter : public FrameWriter
{
public:
    explicit BlfWriter(QIODevice& out) : FrameWriter(out)
    {
        headerOffset = out.pos();
        buffer = fileHeader();
        objects.reserve(kContainerBytes + 256);
    }

protected:
    void append(const CanFrames& frame, double seconds) override
    {
        if (objectCount == 0) {
            // Dates: the header keeps the start to the millisecond and times count
            // from there, so readers that add the two get the frames' own times.
            // Other times are kept as they are: a file whose groups are not in
            // time order (MDF 4 data groups) must not lose the earlier ones' times.
            first = isDate(seconds) ? std::floor(seconds * 1000.0) / 1000.0 : std::min(seconds, 0.0);
            startTime = first;
        }
        stopTime = seconds;
        const double offset = std::max(0.0, seconds - first) * 1e9; // the format has no time before its start
        const quint64 nanos = offset < 1.8e19 ? quint64(std::llround(offset)) : 0;
        const quint32 id = quint32(frame.id) | (frame.extended ? kExtendedId : 0);
        const int length = std::min(std::max(frame.length, 0), 64);
        const bool fd = writtenAsFd(frame);
        const int bodySize = int(fd ? kCanFdMessageSize : kCanMessageSize);
        const int objectSize = int(kObjectHeaderV1Size) + bodySize;
        objects.append(kObjectSignature, 4);
        put<quint16>(objects, quint16(kObjectHeaderV1Size));
        put<quint16>(objects, 1);
        put<quint32>(objects, quint32(objectSize));
        put<quint32>(objects, fd ? kCanFdMessage : kCanMessage);
        put<quint32>(objects, kTimeOneNanos);
        put<quint16>(objects, 0); // client index
        put<quint16>(objects, 0); // object version
        put<quint64>(objects, nanos);
        put<quint16>(objects, quint16(frame.bus > 0 ? frame.bus : 1));
        put<quint8>(objects, 0); // flags: received
        put<quint8>(objects, quint8(fd ? canFdCodeForLength(length) : length));
        put<quint32>(objects, id);
        if (fd) {
            put<quint32>(objects, 0); // frame length
            put<quint8>(objects, 0);  // bit count
            put<quint8>(objects, quint8(kFdEdl | (frame.brs ? kFdBrs : 0)));
            put<quint8>(objects, quint8(length));
            objects.append(5, '\0');
        }
        objects.append(reinterpret_cast<const char*>(frame.data.data()), length);
        objects.append((fd ? 64 : 8) - length, '\0');
        objects.append(objectSize % 4, '\0');
        ++objectCount;
        if (objects.size() >= kContainerBytes)
            packContainer();
    }

    void appendEnd() override
    {
        while (!objects.isEmpty())
            packContainer();
    }

    bool rewriteHeader() override
    {
        if (out.isSequential())
            return true;
        const qint64 end = out.pos();
        fileSize = quint64(end - headerOffset);
        const QByteArray header = fileHeader();
        const bool ok = out.seek(headerOffset) && out.write(header) == header.size() && out.seek(end);
        return ok;
    }

private:
    // A container holds at most kContainerBytes; an object may run on into the next.
    void packContainer()
    {
        const int size = std::min(objects.size(), kContainerBytes);
        uLongf packedSize = compressBound(uLong(size));
        packed.resize(int(packedSize));
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                      reinterpret_cast<const Bytef*>(objects.constData()), uLong(size), kCompressionLevel) != Z_OK)
            packedSize = 0;
        packed.resize(int(packedSize));
        const quint32 objectSize = kObjectHeaderBaseSize + kLogContainerHeadSize + quint32(packed.size());
        buffer.append(kObjectSignature, 4);
        put<quint16>(buffer, quint16(kObjectHeaderBaseSize));
        put<quint16>(buffer, 1);
        put<quint32>(buffer, objectSize);
        put<quint32>(buffer, kLogContainer);
        put<quint16>(buffer, kZlibDeflate);
        buffer.append(6, '\0');
        put<quint32>(buffer, quint32(size));
        buffer.append(4, '\0');
        buffer += packed;
        buffer.append(int(objectSize % 4), '\0');
        uncompressedSize += kObjectHeaderBaseSize + kLogContainerHeadSize + quint64(size);
        objects.remove(0, size);
        flush();
    }

    static void putSystemTime(QByteArray& out, double seconds)
    {
        if (!isDate(seconds)) {
            out.append(16, '\0');
            return;
        }
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0));
        const QDate date = time.date();
        const QTime clock = time.time();
        for (int field : {date.year(), date.month(), date.dayOfWeek() % 7, date.day(), clock.hour(), clock.minute(),
                          clock.second(), clock.msec()})
            put<quint16>(out, quint16(field));
    }

    QByteArray fileHeader() const
    {
        QByteArray header(kFileSignature, 4);
        put<quint32>(header, kFileHeaderSize);
        for (quint8 version : {0, 0, 0, 0, 2, 6, 8, 1}) // application id and version, BLF version
            put<quint8>(header, version);
        put<quint64>(header, fileSize);
        put<quint64>(header, uncompressedSize);
        put<quint32>(header, quint32(objectCount));
        put<quint32>(header, 0);
        putSystemTime(header, startTime);
        putSystemTime(header, stopTime);
        header.append(int(kFileHeaderSize) - header.size(), '\0');
        return header;
    }

    QByteArray objects;
    QByteArray packed;
    qint64 headerOffset = 0;
    quint64 fileSize = 0;
    quint64 uncompressedSize = kFileHeaderSize;
    quint64 objectCount = 0;
    double first = 0;
    double startTime = 0;
    double stopTime = 0;
};

} // namespace

std::unique_ptr<FrameWriter> makeBlfWriter(QIODevice& out)
{
    return std::make_unique<BlfWriter>(out);
}
