/*
 * Assembles MDF 4 files in memory as one growing byte array. Each added block is appended and its
 * file offset returned, and later blocks store that offset as a link, so a file is built from the
 * leaves up: data and channels first, then the channel group, then the data group. The header
 * block comes first in the file, so its link to the data group is patched in at the end.
 * sortedFile runs this whole sequence over a list of test frames, for a record storage chosen by
 * name.
 */
#pragma once

// MDF 4 files put together from the standard's block layouts, apart from
// the reader: the reader's tests and the fuzz seeds build theirs with it.

#include "canrecords.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace mdf4builder {

// Appends the value's bytes in host order, which matches the format's little-endian fields on a
// little-endian machine. The width comes from T, so callers name the type explicitly; a deduced
// int would shift the fields after it.
template <typename T>
inline void put(QByteArray& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

class MdfFile
{
public:
    // Writes the 64-byte identification block, then the header block. The sizes are 24 bytes of
    // text, 4 of padding, 2 for the version, 30 reserved and two 2-byte flag fields, so the header
    // starts at offset 64, which dataGroup depends on.
    explicit MdfFile(bool finished = true, quint16 unfinishedFlags = 0, quint16 version = 410)
    {
        bytes = QByteArray(finished ? "MDF     4.10    test    " : "UnFinMF 4.10    test    ");
        bytes += QByteArray(4, '\0');
        put<quint16>(bytes, version);
        bytes += QByteArray(30, '\0');
        put<quint16>(bytes, unfinishedFlags);
        put<quint16>(bytes, 0);
        QByteArray hd;
        put<quint64>(hd, 1700000000000000000ull); // start time
        hd += QByteArray(24, '\0');
        add("HD", {0, 0, 0, 0, 0, 0}, hd);
    }

    // Returns the block's offset for use as a link. The stored length covers the 24-byte header,
    // the links and the data, but not the padding: the text "CAN1" with its terminator has length
    // 29 and is followed by 3 zero bytes.
    quint64 add(const char* id, const std::vector<quint64>& links, const QByteArray& data)
    {
        const quint64 at = quint64(bytes.size());
        bytes += QByteArray("##") + QByteArray(id, 2);
        put<quint32>(bytes, 0);
        put<quint64>(bytes, quint64(24 + 8 * links.size() + data.size()));
        put<quint64>(bytes, quint64(links.size()));
        for (quint64 link : links)
            put<quint64>(bytes, link);
        bytes += data;
        // Blocks start at multiples of 8. The outer modulo keeps an already aligned size from
        // gaining 8 bytes.
        bytes += QByteArray((8 - bytes.size() % 8) % 8, '\0');
        return at;
    }
    // Overwrites a link of a block already written, for targets that come later in the file. The
    // index must be below the number of links the block was added with, as the write goes straight
    // to the offset.
    void link(quint64 block, int index, quint64 target)
    {
        std::memcpy(bytes.data() + block + 24 + 8 * index, &target, 8);
    }
    quint64 text(const QString& s) { return add("TX", {}, s.toUtf8() + '\0'); }

    QByteArray bytes;
};

struct Channel
{
    QString name;
    quint8 type = 0; // 0 fixed, 1 variable length, 2 master
    quint8 dataType = 0;
    quint32 byteOffset = 0;
    quint8 bitOffset = 0;
    quint32 bitCount = 0;
    double factor = 0; // linear conversion when not 0
    bool structure = false; // the children follow as its composition
};

// A CN chain; children of a structure are the channels after it.
inline quint64 channels(MdfFile& mdf, const std::vector<Channel>& list, std::size_t from, quint64 sdLink = 0)
{
    quint64 next = 0;
    quint64 children = 0;
    // Runs backwards so the next channel's offset is known when a block is written. At a
    // structure, the chain built so far becomes its children and a new chain starts. For t,
    // CAN_DataFrame and its members, the members are chained first, the structure points to them
    // with no successor, and t then links to the structure.
    for (std::size_t i = list.size(); i-- > from;) {
        const Channel& c = list[i];
        if (c.structure) {
            children = next;
            next = 0;
        }
        quint64 cc = 0;
        // A linear conversion with two values, offset 0 and the factor; the two zeros before them
        // are the unused physical range. A channel without a factor keeps a null conversion link.
        if (c.factor != 0) {
            QByteArray d;
            put<quint8>(d, 1);
            put<quint8>(d, 0);
            put<quint16>(d, 0);
            put<quint16>(d, 0);
            put<quint16>(d, 2);
            put<double>(d, 0);
            put<double>(d, 0);
            put<double>(d, 0);
            put<double>(d, c.factor);
            cc = mdf.add("CC", {0, 0, 0, 0}, d);
        }
        QByteArray d;
        put<quint8>(d, c.type);
        // A master channel is marked as a time channel; others have no synchronization type.
        put<quint8>(d, c.type == 2 ? 1 : 0);
        put<quint8>(d, c.dataType);
        put<quint8>(d, c.bitOffset);
        put<quint32>(d, c.byteOffset);
        put<quint32>(d, c.bitCount);
        // Zeros for the remaining 12 bytes of small fields and the six range and limit values of 8
        // bytes each.
        d += QByteArray(12 + 48, '\0');
        // The name's text block is appended while the arguments are evaluated, hence before this
        // block takes its own offset. The signal data link is set just for variable-length
        // channels.
        next = mdf.add("CN", {next, c.structure ? children : 0, mdf.text(c.name), 0, cc,
                              c.type == 1 ? sdLink : 0, 0, 0},
                       d);
    }
    return next;
}

inline quint64 source(MdfFile& mdf, quint8 busType)
{
    QByteArray d;
    put<quint8>(d, 2);
    put<quint8>(d, busType);
    d += QByteArray(6, '\0');
    return mdf.add("SI", {mdf.text(QStringLiteral("CAN1")), 0, 0}, d);
}

// flags: 1 variable-length records, 2 bus event.
inline quint64 channelGroup(MdfFile& mdf, quint64 recordId, quint64 firstChannel, quint32 dataBytes, quint64 si,
                     quint64 next = 0, quint16 flags = 2)
{
    QByteArray d;
    put<quint64>(d, recordId);
    put<quint64>(d, 0); // cycle count: not relied on
    put<quint16>(d, flags);
    put<quint16>(d, '.');
    put<quint32>(d, 0);
    // The record size without any record id, so it must agree with the bytes that record()
    // produces.
    put<quint32>(d, dataBytes);
    put<quint32>(d, 0);
    return mdf.add("CG", {next, firstChannel, 0, si, 0, 0}, d);
}

// Completes the file by pointing the header's first link at this group. The group has no
// successor, so a second call would replace the first group and not extend the list. A record id
// size of 0 means the records carry no id, as in a sorted file.
inline quint64 dataGroup(MdfFile& mdf, quint8 recordIdSize, quint64 cg, quint64 data)
{
    QByteArray d;
    put<quint8>(d, recordIdSize);
    d += QByteArray(7, '\0');
    const quint64 dg = mdf.add("DG", {0, cg, data, 0}, d);
    mdf.link(64, 0, dg);
    return dg;
}

inline quint64 deflated(MdfFile& mdf, const QByteArray& data, const char* kind, quint32 transposeColumns = 0)
{
    QByteArray input = data;
    // Transposing stores the bytes column by column, and bytes beyond the last full row keep their
    // place. With 3 columns, "abcdefg" has two rows and becomes "adbecfg".
    if (transposeColumns) {
        const int rows = data.size() / int(transposeColumns);
        for (int c = 0; c < int(transposeColumns); ++c)
            for (int r = 0; r < rows; ++r)
                input[c * rows + r] = data[r * int(transposeColumns) + c];
    }
    // Holds the worst-case size going in and the actual size after compress, which is then used to
    // trim the buffer.
    uLongf size = compressBound(uLong(input.size()));
    QByteArray packed(int(size), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(input.constData()),
             uLong(input.size()));
    packed.resize(int(size));
    QByteArray d(kind, 2);
    put<quint8>(d, transposeColumns ? 1 : 0);
    put<quint8>(d, 0);
    put<quint32>(d, transposeColumns);
    // The uncompressed size comes before the compressed one; a reader needs both to unpack the
    // block.
    put<quint64>(d, quint64(data.size()));
    put<quint64>(d, quint64(packed.size()));
    return mdf.add("DZ", {}, d + packed);
}

inline quint64 dataList(MdfFile& mdf, const std::vector<quint64>& parts)
{
    QByteArray d;
    put<quint8>(d, 0);
    d += QByteArray(3, '\0');
    put<quint32>(d, quint32(parts.size()));
    for (std::size_t i = 0; i < parts.size(); ++i)
        put<quint64>(d, 0); // offsets: not relied on
    // The first link is the next list, here none; the data blocks follow in reading order.
    std::vector<quint64> links{0};
    links.insert(links.end(), parts.begin(), parts.end());
    return mdf.add("DL", links, d);
}

// The CAN_DataFrame layout: t (u64 ns), then the structure.
constexpr int kFixedRecord = 79;
// Both layouts have 15 bytes ahead of the payload field: 8 for the time, 1 for the bus, 4 for the
// id, 1 for the length code and flags, and 1 for the length. An 8-byte offset into the signal data
// makes 23, and 64 payload bytes make 79.
constexpr int kVariableRecord = 23;

// These offsets must match the order of writes in record(). IDE is bit 7 of byte 12, the top bit
// of the little-endian id word at byte 9. DLC, EDL and BRS share byte 13. The structure spans the
// record without its time: 15 or 71 bytes.
inline std::vector<Channel> dataFrameChannels(bool variableBytes)
{
    return {
        {"t", 2, 0, 0, 0, 64, 1e-9},
        {"CAN_DataFrame", 0, 10, 8, 0, quint32(8 * (variableBytes ? 15 : 71)), 0, true},
        {"CAN_DataFrame.BusChannel", 0, 0, 8, 0, 8},
        {"CAN_DataFrame.ID", 0, 0, 9, 0, 29},
        {"CAN_DataFrame.IDE", 0, 0, 12, 7, 1},
        {"CAN_DataFrame.DLC", 0, 0, 13, 0, 4},
        {"CAN_DataFrame.EDL", 0, 0, 13, 4, 1},
        {"CAN_DataFrame.BRS", 0, 0, 13, 5, 1},
        {"CAN_DataFrame.DataLength", 0, 0, 14, 0, 8},
        variableBytes ? Channel{"CAN_DataFrame.DataBytes", 1, 10, 15, 0, 64}
                      : Channel{"CAN_DataFrame.DataBytes", 0, 10, 15, 0, 64 * 8},
    };
}

struct TestFrame
{
    CanFrames frame;
    quint64 nanos = 0;
};

// The position in the table is the CAN FD length code: 12 bytes give 9, 64 give 15. A length
// outside the table gives 16, which no longer fits the four DLC bits, so callers pass table
// lengths.
inline int lengthCode(int length)
{
    static const int kLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return int(std::find(std::begin(kLengths), std::end(kLengths), length) - std::begin(kLengths));
}

// The same seed gives the same frames. Times rise by at least 1 ns per frame, so they are strictly
// increasing. Ids stay within 29 bits for extended frames and 11 bits otherwise, and the bit rate
// switch is set on FD frames only.
inline std::vector<TestFrame> randomFrames(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    static const int kFdLengths[] = {0, 1, 8, 12, 16, 20, 24, 32, 48, 64};
    std::vector<TestFrame> frames;
    quint64 nanos = 1000;
    for (int i = 0; i < count; ++i) {
        TestFrame t;
        nanos += random.bounded(1, 20000000);
        t.nanos = nanos;
        CanFrames& f = t.frame;
        f.timestamp = double(nanos) * 1e-9;
        f.bus = 1 + random.bounded(3);
        f.extended = random.bounded(2);
        f.id = int(random.bounded(f.extended ? 0x20000000u : 0x800u));
        f.fd = random.bounded(2);
        f.brs = f.fd && random.bounded(2);
        f.length = f.fd ? kFdLengths[random.bounded(10)] : random.bounded(9);
        for (int k = 0; k < f.length; ++k)
            f.data[std::size_t(k)] = std::uint8_t(random.bounded(256));
        frames.push_back(t);
    }
    return frames;
}

// The record of a frame; with sd set, the payload goes there and its offset into the record.
inline QByteArray record(const TestFrame& t, QByteArray* sd = nullptr)
{
    const CanFrames& f = t.frame;
    QByteArray r;
    put<quint64>(r, t.nanos);
    put<quint8>(r, quint8(f.bus));
    put<quint32>(r, quint32(f.id) | (f.extended ? 0x80000000u : 0));
    put<quint8>(r, quint8(lengthCode(f.length) | (f.fd ? 0x10 : 0) | (f.brs ? 0x20 : 0)));
    put<quint8>(r, quint8(f.length));
    const QByteArray payload(reinterpret_cast<const char*>(f.data.data()), f.length);
    if (sd) {
        // The offset is taken before appending and points at the 4-byte length in front of the
        // payload. After a first payload of 8 bytes, the second record stores offset 12.
        put<quint64>(r, quint64(sd->size()));
        put<quint32>(*sd, quint32(payload.size()));
        *sd += payload;
    } else {
        r += payload.leftJustified(64, '\0');
    }
    return r;
}

// A sorted file of frames, records stored as shape says.
inline QByteArray sortedFile(const std::vector<TestFrame>& frames, const QString& shape, MdfFile mdf = MdfFile())
{
    const bool variable = shape == QLatin1String("SD");
    QByteArray records;
    QByteArray sd;
    for (const TestFrame& t : frames)
        records += record(t, variable ? &sd : nullptr);
    // Written before the channels, because the payload channel links to it.
    const quint64 sdBlock = variable ? mdf.add("SD", {}, sd) : 0;
    const quint64 cn = channels(mdf, dataFrameChannels(variable), 0, sdBlock);
    const quint64 cg = channelGroup(mdf, 0, cn, variable ? kVariableRecord : kFixedRecord, source(mdf, 2));
    quint64 data = 0;
    if (shape == QLatin1String("DT") || variable) {
        data = mdf.add("DT", {}, records);
    } else if (shape == QLatin1String("DZ")) {
        data = deflated(mdf, records, "DT");
    } else if (shape == QLatin1String("DZ transposed")) {
        data = deflated(mdf, records, "DT", kFixedRecord);
    } else if (shape == QLatin1String("DL")) {
        // Records run on from one block into the next.
        const int third = records.size() / 3 + 5;
        // The extra 5 bytes push the cuts off record boundaries: ten fixed records are 790 bytes,
        // so a part has 268, which is three records and 31 bytes of the fourth.
        data = dataList(mdf, {mdf.add("DT", {}, records.left(third)), mdf.add("DT", {}, records.mid(third, third)),
                              mdf.add("DT", {}, records.mid(2 * third))});
    } else if (shape == QLatin1String("HL")) {
        // Rounded down to whole records so the transposed part has complete rows: nine records are
        // 711 bytes and split into 316 and 395. The second part is not transposed, so one list
        // mixes both kinds.
        const int half = records.size() / 2 / kFixedRecord * kFixedRecord;
        const quint64 dl = dataList(mdf, {deflated(mdf, records.left(half), "DT", kFixedRecord),
                                          deflated(mdf, records.mid(half), "DT")});
        QByteArray d;
        put<quint16>(d, 0);
        put<quint8>(d, 0);
        d += QByteArray(5, '\0');
        data = mdf.add("HL", {dl}, d);
    }
    dataGroup(mdf, 0, cg, data);
    return mdf.bytes;
}

} // namespace mdf4builder
