/*
 * Turns a CAN bus log in MDF 4 format into CAN frames, working in two stages for each data group.
 * The metadata blocks are walked first, and each channel group becomes a Group whose Fields say
 * where its values sit in a record. The data blocks are then streamed through a callback that cuts
 * the bytes into records, decodes them and hands frames to the collector. The callback's return
 * value and the shared flag stopped end all the nested loops early. Damage that rules out reading
 * on is thrown as Refused and becomes the report's error at the entry point.
 */
#include "mdf4trace.h"

#include "lebytes.h"
#include "linereading.h"

#include <QSet>
#include <QStringList>

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

using lebytes::u16;
using lebytes::u32;
using lebytes::u64;
using lebytes::u8;

namespace {

constexpr qint64 kBlockHeaderSize = 24;
constexpr quint64 kMaxMetaData = 1u << 20;      // a CN, CG, TX block is far smaller
constexpr quint64 kMaxLinks = 1u << 16;
constexpr qint64 kChunk = 4 << 20;              // DT blocks are read in pieces of this size
constexpr quint64 kMaxInflated = 512ull << 20;  // one DZ block's data, inflated
constexpr int kMaxListBlocks = 1 << 20;         // DL chains longer than this are loops

// Thrown where the file is broken beyond reading on; carries the reason.
struct Refused
{
    QString why;
};

// A block header in decoded form. For DT, SD and DZ blocks data stays empty, because their
// contents are streamed separately from the block's offset.
struct Block
{
    char id[2] = {0, 0}; // the two letters after "##"
    quint64 length = 0;
    std::vector<quint64> links;
    QByteArray data; // at most kMaxMetaData bytes of the block's data section

    bool is(const char* name) const { return id[0] == name[0] && id[1] == name[1]; }
    // A link past the end of the list reads as 0, the same as an unset link, so callers need one
    // test for both.
    quint64 link(std::size_t i) const { return i < links.size() ? links[i] : 0; }
};

// Records of Other are stepped over, remote and error frames are only counted, and DataFrame
// records are decoded.
enum class GroupKind { Other, DataFrame, RemoteFrame, ErrorFrame };

// Where one value sits in a record.
struct Field
{
    // Stays false until a CN block has filled the field. fieldBits then gives 0, so a missing IDE,
    // EDL or BRS channel simply reads as "not set".
    bool present = false;
    quint32 byteOffset = 0;
    quint8 bitOffset = 0;
    quint32 bitCount = 0;
    quint8 dataType = 0;
    // 1 marks a variable-length channel, 2 and 3 a time master; with 3 the time is computed from
    // the record index instead of being stored.
    quint8 channelType = 0;
    // May also name a ##CG block, when the values arrive as records of a variable-length channel
    // group.
    quint64 dataLink = 0; // SD block of a variable-length channel
    // Applied as a0 + a1 * raw; the defaults leave the raw value as it is.
    double a0 = 0, a1 = 1; // linear conversion
};

// One channel group: its layout, fixed once the metadata is read, and the counters and buffers
// that change while its data group's records go by.
struct Group
{
    GroupKind kind = GroupKind::Other;
    quint64 recordId = 0;
    quint32 recordBytes = 0; // data + invalidation bytes
    bool variableLength = false;
    Field time, id, ide, dlc, dataLength, dataBytes, busChannel, brs, edl;
    bool virtualTime = false;
    // Number of records of this group met so far, from which a virtual master channel gets its
    // time.
    quint64 recordIndex = 0;
    std::vector<char> sd; // the whole SD stream of DataBytes when it is variable-length
    // DataBytes in the records of a variable-length channel group (unsorted files).
    quint64 blockOffset = 0;
    // File offset of the group that carries the bytes. It is turned into the index bytesGroup only
    // after the whole chain is read, since that group may come later than the one that refers to
    // it.
    quint64 bytesGroupLink = 0;
    int bytesGroup = -1;
    // As a variable-length group: where its next record starts in its stream,
    // and its latest records, which the frames that follow them refer to.
    quint64 streamOffset = 0;
    // Each entry pairs the stream offset of a value's length prefix with the bytes after that
    // prefix.
    std::deque<std::pair<quint64, std::vector<char>>> recent;
};

double fieldDouble(const char* record, const Field& field, std::size_t available);

// Returns the field's bits right-aligned and unsigned, or 0 if the field is absent, wider than 64
// bits or reaches past available. Example: bit offset 4 and 12 bits take (4 + 12 + 7) / 8 = 2
// bytes; the bytes 50 12 (hex) load as 0x1250, shift to 0x125 and are masked with 0xFFF.
quint64 fieldBits(const char* record, const Field& field, std::size_t available)
{
    const std::size_t bytes = (std::size_t(field.bitOffset) + field.bitCount + 7) / 8;
    // These limits also keep bytes at (7 + 64 + 7) / 8 = 9 or less, which is the size of raw
    // below.
    if (!field.present || field.bitCount == 0 || field.bitCount > 64 || field.bitOffset > 7 ||
        field.byteOffset + bytes > available)
        return 0;
    unsigned char raw[9] = {};
    std::memcpy(raw, record + field.byteOffset, bytes);
    // Only the bytes in use are reversed, which puts them in little-endian order, so the shift and
    // mask below serve both byte orders.
    if (field.dataType == 1 || field.dataType == 3) // big-endian
        std::reverse(raw, raw + bytes);
    quint64 low = 0;
    // Copying into an integer this way takes the host to be little-endian. Bytes of raw that were
    // not filled are zero and so do not disturb the value.
    std::memcpy(&low, raw, 8);
    // Nine bytes only when 64 bits start at a bit offset of 1 or more.
    quint64 value = bytes == 9 ? (low >> field.bitOffset) | (quint64(raw[8]) << (64 - field.bitOffset))
                               : low >> field.bitOffset;
    // A 64-bit value needs no mask, and shifting by 64 to build one would be undefined.
    if (field.bitCount < 64)
        value &= (quint64(1) << field.bitCount) - 1;
    return value;
}

// Reads the bits with fieldBits, interprets them as float (types 4, 5), signed (2, 3) or unsigned,
// and then applies the linear conversion. An absent field has raw value 0 and so yields a0.
double fieldDouble(const char* record, const Field& field, std::size_t available)
{
    const quint64 bits = fieldBits(record, field, available);
    double raw = double(bits);
    if (field.dataType == 4 || field.dataType == 5) {
        if (field.bitCount == 64) {
            double d;
            // The bits are copied, not converted: they already are the floating-point pattern.
            std::memcpy(&d, &bits, 8);
            raw = d;
        } else if (field.bitCount == 32) {
            const quint32 b = quint32(bits);
            float f;
            std::memcpy(&f, &b, 4);
            raw = f;
        }
    } else if ((field.dataType == 2 || field.dataType == 3) && field.bitCount > 0 && field.bitCount < 64 &&
               (bits >> (field.bitCount - 1)) & 1) {
        // Sign extension: all bits above the field are set when its top bit is. For 12 bits, 0xFFE
        // becomes 0xFFFFFFFFFFFFFFFE, which is -2.
        raw = double(qint64(bits | ~((quint64(1) << field.bitCount) - 1)));
    } else if ((field.dataType == 2 || field.dataType == 3) && field.bitCount == 64) {
        // At full width the cast alone gives the sign; the mask used above would need a shift by
        // 64.
        raw = double(qint64(bits));
    }
    return field.a0 + field.a1 * raw;
}

// Reads one file, once. groups, recordIdSize, pending and begin belong to the current data group
// and are set anew for the next; the other members last for the whole file. The device, options
// and result are held by reference and must outlive the reader.
class Mdf4Reader
{
public:
    // The size is taken once, so the bounds used for reading stay put even if the file is still
    // growing.
    Mdf4Reader(QIODevice& in, const ReadOptions& options, ReadResult& result)
        : in(in), options(options), report(result.report), collector(result, options), fileSize(in.size())
    {
    }

    // Checks the identification, then follows the chain of data groups from the header block,
    // reading each one completely before the next. Throws Refused, also when the whole chain held
    // no usable group of CAN data frames.
    void read()
    {
        // Blocks refer to each other by file offset, so reading has to jump about.
        if (in.isSequential())
            throw Refused{QStringLiteral("MDF 4 files are read from a file, not a stream")};
        const QByteArray id = readAt(0, 64);
        if (id.size() < 64)
            throw Refused{QStringLiteral("not an MDF file (too short)")};
        const bool finalised = id.startsWith("MDF     ");
        unfinalised = id.startsWith("UnFinMF ");
        if (!finalised && !unfinalised)
            throw Refused{QStringLiteral("not an MDF file (no \"MDF\" identification)")};
        const quint16 version = u16(id.constData() + 28);
        // The number is major times 100 plus minor: 410 passes, 330 is refused.
        if (version < 400 || version >= 500)
            throw Refused{QStringLiteral("MDF version %1 is not read: only MDF 4 is").arg(version)};
        unfinalisedFlags = unfinalised ? u16(id.constData() + 60) : 0;

        const Block header = block(64, "HD");
        quint64 dataGroup = header.link(0);
        // Offsets already visited. A next link that points backwards would otherwise keep the loop
        // running forever.
        std::set<quint64> seen;
        while (dataGroup != 0 && !stopped) {
            if (!seen.insert(dataGroup).second)
                throw Refused{QStringLiteral("the data groups form a loop")};
            const Block dg = block(dataGroup, "DG");
            if (dg.data.size() < 1)
                throw Refused{QStringLiteral("a data group block is cut short")};
            readDataGroup(dg);
            dataGroup = dg.link(0);
        }
        // Only data-frame groups count here, so a file with nothing but remote or error frame
        // groups is refused as well. After an early stop the count may be incomplete and proves
        // nothing.
        if (!stopped && canGroups == 0) {
            if (!otherBuses.isEmpty())
                throw Refused{QStringLiteral("only CAN bus logging is read; this file logs %1")
                                  .arg(QStringList(otherBuses.values()).join(QStringLiteral(", ")))};
            throw Refused{QStringLiteral("no CAN bus logging channel group (CAN_DataFrame) in the file")};
        }
    }

private:
    // Gives an empty array for an offset beyond the file or a failed seek, and fewer bytes than
    // asked for near the end. Callers therefore check the size they got.
    QByteArray readAt(quint64 offset, qint64 size)
    {
        if (offset > quint64(fileSize) || !in.seek(qint64(offset)))
            return {};
        return in.read(std::min<qint64>(size, fileSize - qint64(offset)));
    }

    // Reads the common header (id at byte 2, length at 8, link count at 16), all links and the
    // start of the data section. Without an expected type every id is accepted and the caller
    // sorts it out with is(). Throws if the header or the links are broken or cut off.
    Block block(quint64 offset, const char* expected = nullptr)
    {
        const QByteArray head = readAt(offset, kBlockHeaderSize);
        if (head.size() < kBlockHeaderSize || head[0] != '#' || head[1] != '#')
            throw Refused{QStringLiteral("no block at byte %1").arg(offset)};
        Block b;
        b.id[0] = head[2];
        b.id[1] = head[3];
        if (expected && !b.is(expected))
            throw Refused{QStringLiteral("expected a ##%1 block at byte %2").arg(QLatin1String(expected, 2)).arg(offset)};
        b.length = u64(head.constData() + 8);
        const quint64 linkCount = u64(head.constData() + 16);
        // The link count is limited first, so 8 * linkCount cannot overflow, and the length test
        // keeps dataSize below from wrapping around. Two links, for example, need a length of at
        // least 24 + 16 = 40.
        if (linkCount > kMaxLinks || b.length < quint64(kBlockHeaderSize) + 8 * linkCount)
            throw Refused{QStringLiteral("a broken block at byte %1").arg(offset)};
        const QByteArray links = readAt(offset + kBlockHeaderSize, qint64(8 * linkCount));
        if (links.size() != int(8 * linkCount))
            throw Refused{QStringLiteral("the file ends inside the block at byte %1").arg(offset)};
        for (quint64 i = 0; i < linkCount; ++i)
            b.links.push_back(u64(links.constData() + 8 * i));
        const quint64 dataSize = b.length - kBlockHeaderSize - 8 * linkCount;
        // The data may come out shorter than dataSize, through the cap or the end of the file, so
        // users of b.data test its size before they read from it.
        if (!b.is("DT") && !b.is("SD") && !b.is("DZ"))
            b.data = readAt(offset + kBlockHeaderSize + 8 * linkCount, qint64(std::min(dataSize, kMaxMetaData)));
        return b;
    }

    QString text(quint64 offset)
    {
        if (offset == 0)
            return {};
        const Block b = block(offset);
        if (!b.is("TX") && !b.is("MD"))
            return {};
        // Text ends at the first zero byte, and whatever follows it is dropped; text without one
        // is taken whole.
        const int end = b.data.indexOf('\0');
        return QString::fromUtf8(end < 0 ? b.data : b.data.left(end));
    }

    // Fills field from a CN block; conversion: identity or linear only.
    Field field(const Block& cn)
    {
        Field f;
        // A block too short to hold the layout leaves present false, so the channel is treated as
        // missing.
        if (cn.data.size() < 24)
            return f;
        const char* d = cn.data.constData();
        f.present = true;
        f.channelType = u8(d);
        f.dataType = u8(d + 2);
        f.bitOffset = u8(d + 3);
        f.byteOffset = u32(d + 4);
        f.bitCount = u32(d + 8);
        f.dataLink = cn.link(5);
        if (const quint64 cc = cn.link(4)) {
            const Block conversion = block(cc, "CC");
            // The two coefficients take bytes 24 to 39, hence the 40. Any other conversion type
            // leaves the field at the identity.
            if (conversion.data.size() >= 24 && u8(conversion.data.constData()) == 1 && conversion.data.size() >= 40) {
                f.a0 = lebytes::get<double>(conversion.data.constData() + 24);
                f.a1 = lebytes::get<double>(conversion.data.constData() + 32);
            }
        }
        return f;
    }

    // The channels of a group, structure members included, by name.
    void collectChannels(quint64 first, Group& group, int depth, QString& kindName)
    {
        std::set<quint64> seen;
        for (quint64 offset = first; offset != 0;) {
            // seen covers a single list only. A composition link that leads back to an outer list
            // is caught by the depth limit instead.
            if (!seen.insert(offset).second || seen.size() > 4096 || depth > 4)
                throw Refused{QStringLiteral("the channels of a group form a loop")};
            const Block cn = block(offset, "CN");
            const QString name = text(cn.link(2));
            // "CAN_DataFrame.DataBytes" gives "DataBytes". Without a dot lastIndexOf returns -1
            // and the whole name is kept.
            const QString leaf = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
            const quint8 type = cn.data.isEmpty() ? 0 : u8(cn.data.constData());
            // The time channel is known by its type, whatever its name, so this test comes before
            // the ones by name.
            if (type == 2 || type == 3) {
                group.time = field(cn);
                group.virtualTime = type == 3;
            } else if (leaf == QLatin1String("CAN_DataFrame") || leaf == QLatin1String("CAN_RemoteFrame") ||
                       leaf == QLatin1String("CAN_ErrorFrame")) {
                kindName = leaf;
            } else {
                // Maps a leaf name to the Group member that takes it. If a name occurs twice in a
                // group, the later channel replaces the earlier.
                static const std::pair<const char*, Field Group::*> kFields[] = {
                    {"ID", &Group::id}, {"IDE", &Group::ide}, {"DLC", &Group::dlc},
                    {"DataLength", &Group::dataLength}, {"DataBytes", &Group::dataBytes},
                    {"BusChannel", &Group::busChannel}, {"BRS", &Group::brs}, {"EDL", &Group::edl},
                };
                for (const auto& known : kFields) {
                    if (leaf == QLatin1String(known.first))
                        group.*known.second = field(cn);
                }
            }
            // Members named "CAN_DataFrame.ID" and the like are enough to mark the group, even
            // without the parent channel. A kind found earlier is not overwritten.
            if (name.startsWith(QLatin1String("CAN_DataFrame")))
                kindName = kindName.isEmpty() ? QStringLiteral("CAN_DataFrame") : kindName;
            const quint64 composition = cn.link(1);
            if (composition != 0) {
                // The id is looked at first because a composition may be something other than a
                // channel list, and block() with an expected "CN" would refuse the whole file for
                // it.
                const QByteArray head = readAt(composition, 4);
                if (head == "##CN")
                    collectChannels(composition, group, depth + 1, kindName);
            }
            offset = cn.link(0);
        }
    }

    QString busName(quint64 source)
    {
        if (source == 0)
            return {};
        const Block si = block(source, "SI");
        if (si.data.size() < 2)
            return {};
        static const char* const kBuses[] = {"no bus", "other bus", "CAN", "LIN", "MOST", "FlexRay",
                                              "K-Line", "Ethernet", "USB"};
        // A bus number outside the table still gets a label, so the refusal message can name it.
        const quint8 bus = u8(si.data.constData() + 1);
        return bus < 9 ? QLatin1String(kBuses[bus]) : QStringLiteral("bus type %1").arg(bus);
    }

    // Builds all groups of the data group, then links variable-length groups to the frames that
    // use them, and only then streams the records. The order matters: groups must not grow once
    // indexes into it, or pointers to its elements, are in use.
    void readDataGroup(const Block& dg)
    {
        recordIdSize = u8(dg.data.constData());
        // 0 means that the records carry no id at all.
        if (recordIdSize != 0 && recordIdSize != 1 && recordIdSize != 2 && recordIdSize != 4 && recordIdSize != 8)
            throw Refused{QStringLiteral("a data group has record ids of %1 bytes").arg(recordIdSize)};
        groups.clear();
        std::set<quint64> seen;
        bool anyCan = false;
        for (quint64 offset = dg.link(1); offset != 0;) {
            if (!seen.insert(offset).second)
                throw Refused{QStringLiteral("the channel groups form a loop")};
            const Block cg = block(offset, "CG");
            if (cg.data.size() < 32)
                throw Refused{QStringLiteral("a channel group block is cut short")};
            Group group;
            group.blockOffset = offset;
            group.recordId = u64(cg.data.constData());
            const quint16 flags = u16(cg.data.constData() + 16);
            group.variableLength = flags & 1;
            group.recordBytes = u32(cg.data.constData() + 24) + u32(cg.data.constData() + 28);
            // A variable-length group is recognised by its flag alone; its channels are not looked
            // at.
            if (!group.variableLength) {
                QString kindName;
                collectChannels(cg.link(1), group, 0, kindName);
                const QString bus = busName(cg.link(3));
                // A data-frame group without ID or DataBytes does not get this kind; its records
                // are then passed over like those of any unrelated group.
                if (kindName == QLatin1String("CAN_DataFrame") && group.id.present && group.dataBytes.present)
                    group.kind = GroupKind::DataFrame;
                else if (kindName == QLatin1String("CAN_RemoteFrame"))
                    group.kind = GroupKind::RemoteFrame;
                else if (kindName == QLatin1String("CAN_ErrorFrame"))
                    group.kind = GroupKind::ErrorFrame;
                else if (!bus.isEmpty() && bus != QLatin1String("CAN") && bus != QLatin1String("no bus"))
                    otherBuses.insert(bus);
                if (group.kind != GroupKind::Other)
                    anyCan = true;
                // The bytes of a variable-length DataBytes are either records of another channel
                // group, mixed in with the frames, or a separate stream. The latter is loaded here
                // in full, before the first frame asks for a piece of it.
                if (group.kind == GroupKind::DataFrame && group.dataBytes.channelType == 1) {
                    if (readAt(group.dataBytes.dataLink, 4) == "##CG")
                        group.bytesGroupLink = group.dataBytes.dataLink;
                    else
                        loadStream(group.dataBytes.dataLink, group.sd);
                }
            }
            groups.push_back(std::move(group));
            offset = cg.link(0);
        }
        if (!anyCan)
            return; // nothing of CAN: the records are not read at all
        for (Group& group : groups) {
            // Groups are matched by the file offset of their block, which is what the link holds.
            for (std::size_t i = 0; group.bytesGroupLink != 0 && i < groups.size(); ++i) {
                if (groups[i].blockOffset == group.bytesGroupLink && groups[i].variableLength)
                    group.bytesGroup = int(i);
            }
            if (group.bytesGroupLink != 0 && group.bytesGroup < 0)
                throw Refused{QStringLiteral("DataBytes name a channel group that is not a variable-length one")};
        }
        canGroups += std::count_if(groups.begin(), groups.end(),
                                   [](const Group& g) { return g.kind == GroupKind::DataFrame; });
        // Without record ids nothing tells the records of two groups apart, so there must be
        // exactly one group.
        if (recordIdSize == 0 && groups.size() != 1)
            throw Refused{QStringLiteral("a sorted data group holds %1 channel groups").arg(groups.size())};
        // A cut-off record left over from the previous data group must not be put in front of this
        // one's data.
        pending.clear();
        begin = 0;
        forEachChunk(dg.link(2), "DT", [this](const char* data, std::size_t size) { return takeRecords(data, size); });
        // Bytes still waiting after the last chunk are a started record. An error reported earlier
        // is the more useful one and is kept.
        if (!stopped && pending.size() > begin && report.error.isEmpty())
            report.error = unfinalised ? QStringLiteral("the last record is cut short (an unfinalised file)")
                                       : QStringLiteral("the last record is cut short");
    }

    // The whole variable-length stream of an SD block, or a list of them.
    void loadStream(quint64 offset, std::vector<char>& out)
    {
        out.clear();
        forEachChunk(offset, "SD", [&out](const char* data, std::size_t size) {
            if (out.size() + size > kMaxInflated)
                throw Refused{QStringLiteral("the variable-length data is larger than %1 MiB").arg(kMaxInflated >> 20)};
            out.insert(out.end(), data, data + size);
            return true;
        });
    }

    // Hands the data of a DT (or SD) block, DZ block or DL/HL list to take, in order.
    void forEachChunk(quint64 offset, const char* kind, const std::function<bool(const char*, std::size_t)>& take)
    {
        if (offset == 0)
            return;
        const Block b = block(offset);
        if (b.is(kind)) {
            readPlain(offset, b, take, true);
        } else if (b.is("DZ")) {
            readDeflated(offset, b, kind, take);
        } else if (b.is("HL")) {
            forEachChunk(b.link(0), kind, take);
        } else if (b.is("DL")) {
            // All parts are gathered before the first is read, because readPlain has to know which
            // one is the last of the whole chain.
            std::vector<quint64> parts;
            std::set<quint64> seen;
            for (quint64 list = offset; list != 0;) {
                // The limit counts the parts gathered so far and is tested before the next list
                // block is read.
                if (!seen.insert(list).second || int(parts.size()) > kMaxListBlocks)
                    throw Refused{QStringLiteral("a data list forms a loop")};
                const Block dl = list == offset ? b : block(list, "DL");
                // Link 0 is the next list block; the data blocks start at link 1.
                for (std::size_t i = 1; i < dl.links.size(); ++i)
                    parts.push_back(dl.links[i]);
                list = dl.link(0);
            }
            for (std::size_t i = 0; i < parts.size() && !stopped; ++i) {
                if (parts[i] == 0)
                    continue;
                const Block part = block(parts[i]);
                if (part.is(kind))
                    readPlain(parts[i], part, take, i + 1 == parts.size());
                else if (part.is("DZ"))
                    readDeflated(parts[i], part, kind, take);
                else
                    throw Refused{QStringLiteral("a data list names a ##%1 block").arg(QLatin1String(part.id, 2))};
            }
        } else {
            throw Refused{QStringLiteral("records in a ##%1 block are not read").arg(QLatin1String(b.id, 2))};
        }
    }

    // Passes the block on in pieces of at most kChunk bytes, so memory use does not depend on the
    // block's size. A record may be split between two pieces; takeRecords joins it again.
    void readPlain(quint64 offset, const Block& b, const std::function<bool(const char*, std::size_t)>& take, bool last)
    {
        // The end is clipped to the file. In the last block of an unfinalised file, a length of
        // just the 24 header bytes, or the flag tested below, means that everything up to the end
        // of the file is data.
        quint64 end = offset + b.length;
        // A logger that lost power leaves the last block's length as it was when it began it.
        if (end > quint64(fileSize) || (unfinalised && last && (unfinalisedFlags & 4 || b.length <= quint64(kBlockHeaderSize))))
            end = quint64(fileSize);
        for (quint64 at = offset + kBlockHeaderSize; at < end && !stopped;) {
            const QByteArray chunk = readAt(at, qint64(std::min<quint64>(quint64(kChunk), end - at)));
            // A failed read would otherwise leave at unchanged and the loop would not end.
            if (chunk.isEmpty())
                break;
            at += quint64(chunk.size());
            // take is asked first, so a stop of its own is not reported as a cancellation.
            if (!take(chunk.constData(), std::size_t(chunk.size())))
                stopped = true;
            else if (options.progress && !options.progress(qint64(at), fileSize)) {
                report.cancelled = true;
                stopped = true;
            }
        }
    }

    // Inflates the whole block in memory, undoes the transposition if there is one, and calls take
    // once with the result. The 24 bytes after the common header hold the inner type, method,
    // column count and both sizes, so the packed bytes start at 48.
    void readDeflated(quint64 offset, const Block& b, const char* kind,
                      const std::function<bool(const char*, std::size_t)>& take)
    {
        const QByteArray head = readAt(offset + kBlockHeaderSize, 24);
        if (head.size() < 24)
            throw Refused{QStringLiteral("the file ends inside a ##DZ block")};
        if (head[0] != kind[0] || head[1] != kind[1])
            throw Refused{QStringLiteral("a ##DZ block holds ##%1 data where ##%2 is expected")
                              .arg(QLatin1String(head.constData(), 2), QLatin1String(kind, 2))};
        const quint8 zipType = u8(head.constData() + 2);
        const quint32 columns = u32(head.constData() + 4);
        const quint64 originalSize = u64(head.constData() + 8);
        const quint64 packedSize = u64(head.constData() + 16);
        if (zipType > 1)
            throw Refused{QStringLiteral("a ##DZ block uses the unknown compression %1 (encrypted?)").arg(zipType)};
        if (originalSize > kMaxInflated)
            throw Refused{QStringLiteral("a ##DZ block inflates to more than %1 MiB").arg(kMaxInflated >> 20)};
        // The inner std::min keeps the subtraction from wrapping: a block length of 40 gives 0
        // bytes, not a huge number.
        const quint64 available = std::min<quint64>(packedSize, b.length - std::min<quint64>(b.length, 48));
        const QByteArray packed = readAt(offset + 48, qint64(std::min<quint64>(available, kMaxInflated)));
        // Deflate expands at most 1032 times: a larger size is no promise worth the memory.
        if (originalSize > quint64(packed.size()) * 1032 + 64 && !unfinalised)
            throw Refused{QStringLiteral("a ##DZ block at byte %1 claims more data than it can hold").arg(offset)};
        // 100 packed bytes allow a buffer of at most 100 * 1032 + 64 = 103264 bytes. An
        // unfinalised file that claims more is not refused but gets a buffer of this size.
        std::vector<char> data(std::min<quint64>(originalSize, quint64(packed.size()) * 1032 + 64));
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK)
            throw Refused{QStringLiteral("zlib does not start")};
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
        stream.avail_in = uInt(packed.size());
        stream.next_out = reinterpret_cast<Bytef*>(data.data());
        stream.avail_out = uInt(data.size());
        // Input and output are both complete, so a single call has to reach the end of the stream.
        const int status = inflate(&stream, Z_FINISH);
        const std::size_t got = stream.total_out;
        inflateEnd(&stream);
        // In an unfinalised file the stream may break off; zlib then reports Z_BUF_ERROR and the
        // bytes inflated up to there are kept.
        if (status != Z_STREAM_END && !(unfinalised && status == Z_BUF_ERROR))
            throw Refused{QStringLiteral("a ##DZ block at byte %1 does not inflate").arg(offset)};
        data.resize(got);
        if (zipType == 1 && columns > 0 && got == originalSize) {
            // Column-wise bytes back into records; the rest of the last record was not transposed.
            const std::size_t rows = got / columns;
            // Example: 11 bytes in 4 columns give 2 rows. The first 8 bytes are stored column by
            // column, so data[2], the start of column 1, goes to records[1]; the remaining 3 bytes
            // keep their place. The row count comes from the total size, which is why a complete
            // block is required.
            std::vector<char> records(got);
            // In tiles of rows, so that neither side is walked with a stride across the whole block.
            constexpr std::size_t kTile = 64;
            for (std::size_t first = 0; first < rows; first += kTile) {
                const std::size_t last = std::min(rows, first + kTile);
                for (std::size_t c = 0; c < columns; ++c)
                    for (std::size_t r = first; r < last; ++r)
                        records[r * columns + c] = data[c * rows + r];
            }
            std::copy(data.begin() + std::ptrdiff_t(rows * columns), data.end(),
                      records.begin() + std::ptrdiff_t(rows * columns));
            data.swap(records);
        }
        if (!take(data.data(), data.size()))
            stopped = true;
        else if (options.progress && !options.progress(qint64(offset), fileSize)) {
            report.cancelled = true;
            stopped = true;
        }
    }

    // Cuts incoming bytes into records and passes each to takeRecord. An incomplete record at the
    // end waits in pending for the next call. Records without ids are read straight from the
    // caller's buffer when nothing is waiting. Returns false on an error or when the collector
    // wants no more.
    bool takeRecords(const char* data, std::size_t size)
    {
        // Once all waiting bytes are used up the buffer is emptied, which lets records without ids
        // go back to being read without a copy.
        if (begin > 0 && begin == pending.size()) {
            pending.clear();
            begin = 0;
        }
        const char* p = data;
        std::size_t left = size;
        if (begin < pending.size() || recordIdSize != 0) {
            // Unsorted records run across chunk ends: collect them.
            if (begin > (1u << 22)) {
                // Used bytes are removed only after more than 4 MiB of them have piled up, since
                // each erase moves the rest of the buffer.
                pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(begin));
                begin = 0;
            }
            pending.insert(pending.end(), data, data + size);
            // Taken after the insert, which may have moved the buffer.
            p = pending.data() + begin;
            left = pending.size() - begin;
        }
        const bool buffered = p != data;
        std::size_t used = 0;
        while (true) {
            const char* record = p + used;
            const std::size_t rest = left - used;
            // Stops when the id is incomplete, or, for records without ids, when nothing is left.
            if (rest < recordIdSize || rest == 0)
                break;
            Group* group = &groups.front();
            if (recordIdSize != 0) {
                quint64 id = 0;
                // The id fills the low bytes and the rest of the variable stays zero, so ids of 1,
                // 2, 4 and 8 bytes compare alike with recordId.
                std::memcpy(&id, record, recordIdSize);
                group = nullptr;
                for (Group& g : groups) {
                    if (g.recordId == id) {
                        group = &g;
                        break;
                    }
                }
                if (!group) {
                    report.error = QStringLiteral("a record has the unknown record id %1: the rest of the "
                                                  "data group was not read").arg(id);
                    return false;
                }
            }
            std::size_t recordSize = recordIdSize + group->recordBytes;
            if (group->variableLength) {
                // The record's size is known only once its 4-byte length is there. With a 1-byte
                // id and 8 bytes of content the record takes 1 + 4 + 8 = 13 bytes.
                if (rest < recordIdSize + 4u)
                    break;
                recordSize = recordIdSize + 4 + u32(record + recordIdSize);
            }
            // Possible only without record ids; the loop would never move on.
            if (recordSize == 0) {
                report.error = QStringLiteral("a channel group has records of 0 bytes");
                return false;
            }
            // The rest of this record comes with the next chunk, so it stays unused for now.
            if (rest < recordSize)
                break;
            if (!takeRecord(*group, record + recordIdSize, recordSize - recordIdSize))
                return false;
            used += recordSize;
        }
        if (buffered) {
            // used was counted from p, which lay at begin. Example for the branch below: records
            // of 10 bytes in a chunk of 25 leave 5 bytes, which become the new pending.
            begin += used;
        } else if (used < size) {
            pending.assign(data + used, data + size);
            begin = 0;
        }
        return true;
    }

    // Gets a record without its id; for a variable-length group the 4-byte length is still in
    // front. Returns false only when the collector stops the reading; a frame whose bytes cannot
    // be found is counted as skipped and reading goes on.
    bool takeRecord(Group& group, const char* record, std::size_t size)
    {
        // Counted before any return, so a skipped frame still moves a virtual master's time
        // forward.
        const quint64 index = group.recordIndex++;
        if (group.variableLength) {
            // record: its length (u32), then its bytes; offsets count both.
            group.recent.emplace_back(group.streamOffset, std::vector<char>(record + 4, record + size));
            // A first value of 8 bytes takes 12 with its length, so the next one starts at offset
            // 12.
            group.streamOffset += size;
            // Limits the memory used. A frame can therefore find its bytes only among the group's
            // latest 256 values.
            if (group.recent.size() > 256)
                group.recent.pop_front();
            return true;
        }
        switch (group.kind) {
        case GroupKind::Other:
            return true;
        case GroupKind::RemoteFrame:
            ++report.remoteFrames;
            return true;
        case GroupKind::ErrorFrame:
            ++report.errorFrames;
            return true;
        case GroupKind::DataFrame:
            break;
        }
        // Counts data-frame records, so firstSkippedLine below is the 1-based number of such a
        // record.
        ++report.lines;
        CanFrames frame;
        clearFrame(frame);
        // With a0 = 0 and a1 = 0.01, the fourth record has index 3 and gets the time 0.03.
        frame.timestamp = group.virtualTime ? group.time.a0 + group.time.a1 * double(index)
                                            : fieldDouble(record, group.time, size);
        const quint64 id = fieldBits(record, group.id, size);
        // Without an IDE channel, bit 31 of a wide enough ID marks an extended frame: 0x80000123
        // becomes the extended id 0x123. The mask in the next line removes the mark and keeps 29
        // bits.
        frame.extended = fieldBits(record, group.ide, size) != 0 || (group.id.bitCount > 29 && (id >> 31) & 1);
        frame.id = int(id & 0x1FFFFFFF);
        // Clamped before the cast, so a huge value cannot turn into a negative int.
        frame.bus = int(std::min<quint64>(fieldBits(record, group.busChannel, size), 0xFFFF));
        frame.fd = fieldBits(record, group.edl, size) != 0;
        frame.brs = frame.fd && fieldBits(record, group.brs, size) != 0;
        // Indexed by DLC, where 13 stands for 32 bytes. The mask with 15 keeps the index inside
        // the table.
        static const int kFdLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
        std::size_t length = group.dataLength.present
                                 ? fieldBits(record, group.dataLength, size)
                                 : std::size_t(kFdLengths[fieldBits(record, group.dlc, size) & 15]);
        // A classic frame carries at most 8 bytes, though its DLC may go up to 15.
        if (!group.dataLength.present && !frame.fd)
            length = std::min<std::size_t>(length, 8);
        const Field& bytes = group.dataBytes;
        const char* payload = nullptr;
        std::size_t payloadSize = 0;
        bool found = false;
        if (bytes.channelType == 1 && group.bytesGroup >= 0) {
            const quint64 at = fieldBits(record, bytes, size);
            const auto& recent = groups[std::size_t(group.bytesGroup)].recent;
            // Searched from the newest entry back, as the value usually lies shortly before its
            // frame. Nothing is added to the deque during this call, so the pointer into it stays
            // valid.
            for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
                if (it->first == at) {
                    payload = it->second.data();
                    payloadSize = it->second.size();
                    found = true;
                    break;
                }
            }
        } else if (bytes.channelType == 1) {
            const quint64 at = fieldBits(record, bytes, size);
            // The 4-byte length must lie inside the stream before it is read. Example: offset 12
            // with a length of 8 gives bytes 16 to 23; a length beyond the end of the stream is
            // cut down to what is there.
            if (at < group.sd.size() && group.sd.size() - at >= 4) {
                payloadSize = std::min<quint64>(u32(group.sd.data() + at), group.sd.size() - at - 4);
                payload = group.sd.data() + at + 4;
                found = true;
            }
        } else if (bytes.byteOffset < size) {
            // DataBytes of fixed size lie in the record itself; a record shorter than the channel
            // claims gives fewer bytes.
            payloadSize = std::min<std::size_t>(bytes.bitCount / 8, size - bytes.byteOffset);
            payload = record + bytes.byteOffset;
            found = true;
        }
        if (!found) {
            if (report.skippedLines++ == 0)
                report.firstSkippedLine = report.lines;
            return true;
        }
        // The stored size of a variable-length value is more exact than a length derived from the
        // DLC.
        if (!group.dataLength.present && bytes.channelType == 1)
            length = payloadSize;
        // The smallest of the stated length, the bytes at hand and 64, so the copy neither reads
        // past the payload nor takes more than 64 bytes.
        frame.length = int(std::min<std::size_t>({length, payloadSize, 64}));
        // An empty value may come with a null pointer, which memcpy must not get even for 0 bytes.
        if (frame.length > 0)
            std::memcpy(frame.data.data(), payload, std::size_t(frame.length));
        if (!collector.add(frame)) {
            stopped = true;
            return false;
        }
        return true;
    }

    QIODevice& in;
    const ReadOptions& options;
    ReadReport& report;
    FrameCollector collector;
    const qint64 fileSize;
    bool unfinalised = false;
    quint16 unfinalisedFlags = 0;
    // Set when take returns false or progress cancels; checked by the loops over data groups, list
    // parts and chunks.
    bool stopped = false;
    int canGroups = 0;
    // Collected only to name the buses when the file turns out to hold no CAN data frames.
    QSet<QString> otherBuses;
    quint8 recordIdSize = 0;
    std::vector<Group> groups;
    std::vector<char> pending;
    // Start of the unused bytes in pending; those before it are already consumed and wait to be
    // erased.
    std::size_t begin = 0;
};

} // namespace

// Turns a Refused from any depth into the report's error, so the caller gets a result in either
// case. The summary is built last because it draws on the finished report.
ReadResult readMdf4Trace(QIODevice& in, const ReadOptions& options)
{
    ReadResult result;
    try {
        Mdf4Reader reader(in, options, result);
        reader.read();
    } catch (const Refused& refused) {
        result.report.error = refused.why;
    }
    result.report.summary = summaryLine(QStringLiteral("Read mf4 file. %1 canbus frames"), result.report);
    return result;
}
