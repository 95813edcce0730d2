/*
 * Decodes the signals of a DBC or signal file into CSV, one line per signal and frame that carries
 * it. The DecodeIndex constructor gives each shown, computable definition a group, shared by
 * definitions that match the same ids; take() copies incoming frames into the groups they match;
 * write() walks the definitions in order and decodes the frames of each one's group. All take()
 * calls belong before write(), which caches timestamp texts in the groups. groupOfDefinition and
 * valueNames are indexed by definition row, so their order has to stay that of the definitions.
 */
#include "dbcdecode.h"

#include "csvout.h"
#include "dbcfile.h"
#include "dbcsignals.h"
#include "numbertext.h"
#include "signaldecoder.h"
#include "signalvaluetext.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

void printLine(std::FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
}

// Room past a short text (and past where it goes) that copyShort() may use.
constexpr std::size_t kCopySlack = 32;

// Copies a text as one fixed-size move when it is short, which compilers
// inline, rather than a library call per field of every line. Both sides
// need kCopySlack bytes of room.
Q_ALWAYS_INLINE char* copyShort(char* out, const char* from, std::size_t size)
{
    if (size <= kCopySlack) {
        // Moves 32 bytes whatever the size; those past `size` are junk that the next field
        // overwrites, so only the returned end counts.
        std::memcpy(out, from, kCopySlack);
        return out + size;
    }
    return std::copy(from, from + size, out);
}

} // namespace

bool parseDecodeArguments(const QStringList& arguments, DecodeArguments& decode)
{
    QStringList files;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--signal")) {
            if (++i == arguments.size())
                return false;
            decode.selectedSignals << arguments[i];
        } else {
            files << arguments[i];
        }
    }
    if (files.size() != 2)
        return false;
    decode.path = files[0];
    decode.signalsPath = files[1];
    // Names can be picked only from a DBC: LOG --signal EEC1 X.dbc passes, with two files and one
    // name, while the same with a signal file is refused.
    return decode.selectedSignals.isEmpty() || isDbcPath(decode.signalsPath);
}

bool isDbcPath(const QString& path)
{
    return path.endsWith(QLatin1String(".dbc"), Qt::CaseInsensitive);
}

bool readDecodeSignals(QFile& file, const QStringList& selectedSignals, std::FILE* err,
                       SignalDefinitionsRead& definitions, QVector<QMap<std::int64_t, QString>>* valueNames)
{
    if (!isDbcPath(file.fileName())) {
        definitions = readSignalDefinitions(file);
        return true;
    }
    const DbcFile dbc = readDbc(file);
    if (!dbc.error.isEmpty()) {
        printLine(err, QStringLiteral("datalogger-cli: %1 is %2").arg(file.fileName(), dbc.error));
        return false;
    }
    for (const QString& problem : dbcProblemTexts(dbc, kMaxDbcProblems))
        printLine(err, QStringLiteral("%1: %2, skipped").arg(file.fileName(), problem));
    for (const QString& warning : dbc.warnings)
        printLine(err, QStringLiteral("%1: %2").arg(file.fileName(), warning));
    const DbcSignalRows rows = dbcSignalRows(dbc, selectedSignals);
    for (const QString& skipped : rows.skipped)
        printLine(err, QStringLiteral("%1: skipped %2").arg(file.fileName(), skipped));
    // One selected name without a match fails the whole call rather than decoding the rest.
    if (!rows.unmatched.isEmpty()) {
        printLine(err, QStringLiteral("datalogger-cli: %1 has no message or signal %2")
                           .arg(file.fileName(), rows.unmatched.join(QStringLiteral(", "))));
        return false;
    }
    definitions = SignalDefinitionsRead();
    definitions.definitions = rows.rows;
    if (valueNames) {
        valueNames->clear();
        // In step with rows.rows: entry i holds the names for definition i, which write() looks up
        // by row.
        for (const DbcSignal* signal : rows.sources)
            valueNames->append(signal->valueNames);
    }
    return true;
}

// One id (and kind) that definitions match, with the frames of it.
struct DecodeIndex::Group
{
    // Frame i is entry i of times, ids and lengths plus the `stride` bytes of payload from i *
    // stride, so add() extends all four together.
    std::vector<double> times;
    std::vector<std::int32_t> ids; // differ within a group only for masked (J1939) ids
    std::vector<std::uint8_t> lengths; // bit 7: extended
    std::vector<std::uint8_t> payload; // `stride` bytes per frame
    int stride = 8;
    int users = 0; // definitions that walk it
    // The timestamps as text, made once when several definitions print them.
    mutable std::vector<char> timeTexts;
    mutable std::vector<std::uint32_t> timeEnds;

    void makeTimeTexts() const
    {
        // A group with one user formats each time as it prints it. Once made, the texts are kept
        // for the other definitions.
        if (!timeEnds.empty() || users < 2)
            return;
        timeEnds.reserve(times.size());
        char text[kMaxSixDecimals];
        for (const double time : times) {
            char* end = appendSixDecimals(text, time);
            timeTexts.insert(timeTexts.end(), text + 0, end);
            // Texts lie end to end without separators; text i runs from the end before it to its
            // own. Texts of 8 and 9 bytes give the ends 8 and 17.
            timeEnds.push_back(std::uint32_t(timeTexts.size()));
        }
        // copyShort() reads 32 bytes even from the last text. The padding comes after the ends are
        // noted, so none of them moves.
        timeTexts.resize(timeTexts.size() + kCopySlack);
    }

    char* appendTime(char* out, std::size_t i) const
    {
        if (timeEnds.empty())
            return appendSixDecimals(out, times[i]);
        const std::uint32_t begin = i == 0 ? 0 : timeEnds[i - 1];
        return copyShort(out, timeTexts.data() + begin, timeEnds[i] - begin);
    }

    void add(const CanFrameList& frames, const CanFrameList::Record& frame)
    {
        const int length = frame.length;
        // Has to happen before times grows, because widen() takes times.size() as the number of
        // frames in payload.
        if (length > stride)
            widen();
        times.push_back(frame.timestamp);
        ids.push_back(frame.id);
        lengths.push_back(std::uint8_t(length | (frame.extendedFrame() ? 0x80 : 0)));
        // Bytes past the length are 0, as the decoder expects of them.
        const std::uint8_t* bytes = frames.payloadOf(frame);
        payload.insert(payload.end(), bytes, bytes + length);
        payload.resize(payload.size() + std::size_t(stride - length), 0);
    }

    // CAN FD frames among classic ones: every frame gets the full room.
    void widen()
    {
        std::vector<std::uint8_t> wide(times.size() * kPayloadBytes, 0);
        for (std::size_t i = 0; i < times.size(); ++i)
            std::memcpy(&wide[i * kPayloadBytes], &payload[i * std::size_t(stride)], std::size_t(stride));
        payload.swap(wide);
        stride = kPayloadBytes;
    }

    void frameAt(std::size_t i, CanFrames& frame) const
    {
        frame.timestamp = times[i];
        frame.id = ids[i];
        frame.length = lengths[i] & 0x7f;
        frame.extended = (lengths[i] & 0x80) != 0;
        std::memcpy(frame.data.data(), &payload[i * std::size_t(stride)], std::size_t(stride));
    }
};

// Frames are looked up once per distinct id mask and kind rule.
struct DecodeIndex::Matcher
{
    int idMask = -1;
    bool anyKind = true;
    std::unordered_map<std::uint64_t, int> groupByKey;

    std::uint64_t key(int id, bool extended) const
    {
        // The low two bits hold the kind (2 any, 1 extended, 0 standard), the rest the masked id.
        // With mask 0x3ffff00, the extended ids 0x18fef100 and 0x18fef121 both reduce to 0xfef100
        // and so to the key 0x3fbc401. The cast to 32 bits keeps a negative int from filling the
        // upper half.
        return std::uint64_t(std::uint32_t(id & idMask)) << 2 | (anyKind ? 2u : extended ? 1u : 0u);
    }
};

DecodeIndex::DecodeIndex(const QVector<CanSignalData>& definitions,
                         const QVector<QMap<std::int64_t, QString>>& valueNames, bool valueNamesColumn)
    : definitions(definitions)
    , valueNames(valueNames)
    , valueNamesColumn(valueNamesColumn)
{
    for (const CanSignalData& signal : definitions) {
        if (signal.show == 0 || !signalIsComputable(signal)) {
            // Every definition gets an entry, -1 included, because write() reads this vector by
            // row.
            groupOfDefinition.push_back(-1);
            continue;
        }
        const bool anyKind = signal.idKind == CanIdKind::Any;
        auto matcher = std::find_if(matchers.begin(), matchers.end(), [&](const Matcher& m) {
            return m.idMask == signal.idMask && m.anyKind == anyKind;
        });
        if (matcher == matchers.end()) {
            matchers.push_back(Matcher{signal.idMask, anyKind, {}});
            matcher = matchers.end() - 1;
        }
        const auto key = matcher->key(signal.frameId, signal.idKind == CanIdKind::Extended);
        const auto found = matcher->groupByKey.find(key);
        if (found != matcher->groupByKey.end()) {
            groupOfDefinition.push_back(found->second);
            ++groups[std::size_t(found->second)]->users;
            continue;
        }
        matcher->groupByKey.emplace(key, int(groups.size()));
        groupOfDefinition.push_back(int(groups.size()));
        groups.push_back(std::make_unique<Group>());
        groups.back()->users = 1;
    }
}

// Defined here, where Group is complete, as destroying the unique_ptrs in groups needs it.
DecodeIndex::~DecodeIndex() = default;

void DecodeIndex::take(CanFrameList& block)
{
    for (std::size_t i = 0; i < block.size(); ++i) {
        const CanFrameList::Record& frame = block.record(i);
        const bool extended = frame.extendedFrame();
        // A frame can land in several groups, at most one per matcher: definitions with an exact
        // id and with a masked id may both match it.
        for (const Matcher& matcher : matchers) {
            const auto found = matcher.groupByKey.find(matcher.key(frame.id, extended));
            if (found != matcher.groupByKey.end())
                groups[std::size_t(found->second)]->add(block, frame);
        }
    }
    block.clear();
}

namespace {

constexpr std::size_t kOutputBlockBytes = std::size_t(1) << 20;

// A CSV field, quoted when it must be.
std::string csvField(const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    if (!(bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r')))
        return bytes.toStdString();
    std::string quoted = "\"";
    for (const char c : bytes) {
        // Inner quotes are doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

void DecodeIndex::write(CsvOut& out, std::FILE* err) const
{
    out.text(valueNamesColumn ? "signal,timestamp,value,value_name" : "signal,timestamp,value");
    out.endLine();
    int decoded = 0;
    std::vector<char> block;
    for (int row = 0; row < definitions.size(); ++row) {
        CanSignalData signal = definitions[row];
        if (signal.show == 0)
            continue;
        // Show 0 is passed over above, so -1 here means a definition that signalIsComputable()
        // turned down.
        if (groupOfDefinition[std::size_t(row)] < 0) {
            printLine(err, QStringLiteral("signal %1 (row %2) lies outside the payload: not decoded")
                               .arg(signal.name).arg(row + 1));
            continue;
        }
        ++decoded;
        signal.visible = true;
        const SignalDecoder decoder(signal);
        const SignalValueText valueText(signal);
        // Encoded once: the name and the value names are the same on every line.
        std::string name = csvField(signal.name.isEmpty() ? QStringLiteral("row%1").arg(row + 1) : signal.name) + ',';
        const std::size_t nameSize = name.size();
        // The padding is there for copyShort() to read; nameSize, comma included, was taken before
        // it.
        name.resize(nameSize + kCopySlack);
        std::unordered_map<std::int64_t, std::string> names;
        if (row < valueNames.size())
            for (auto it = valueNames[row].cbegin(); it != valueNames[row].cend(); ++it)
                names.emplace(it.key(), csvField(it.value()));
        std::size_t longestName = 0;
        for (const auto& named : names)
            longestName = std::max(longestName, named.second.size());
        const Group& group = *groups[std::size_t(groupOfDefinition[std::size_t(row)])];
        group.makeTimeTexts();
        // Lines are built in place in a block that goes out whole: one call
        // per block rather than per line. The block's last line break is left
        // to endLine(), which flushes the output as it fills.
        const std::size_t longestLine = nameSize + kMaxSixDecimals + kMaxValueTextBytes + longestName + 3;
        block.resize(std::max(block.size(), kOutputBlockBytes + longestLine));
        // A line that starts at or before blockEnd has room for the longest one; the 3 in
        // longestLine are the two further commas and the line break. Worked out again for each
        // definition, as the resize may move the block.
        char* const blockEnd = block.data() + block.size() - longestLine;
        char* line = block.data();
        const auto handOver = [&] {
            // Leaves out the last line break, which endLine() adds. With no line in the block the
            // size would wrap below 0, hence the test after the walk.
            out.text(block.data(), std::size_t(line - block.data()) - 1);
            out.endLine();
            line = block.data();
        };
        decoder.visit([&](auto kind, auto muxed) {
            CanFrames frame;
            for (std::size_t i = 0; i < group.times.size(); ++i) {
                group.frameAt(i, frame);
                std::int64_t raw = 0;
                // The + 1 keeps a byte for the comma, filled in once the frame proves to be used.
                // For a frame that is not, `line` stays put and the next one overwrites the
                // attempt.
                char* const valueAt = group.appendTime(copyShort(line, name.data(), nameSize), i) + 1;
                char* end = valueText.appendAs<kind.value, muxed.value>(valueAt, decoder, frame, raw);
                if (!end)
                    continue;
                valueAt[-1] = ',';
                // The column's comma is written even when no name fits the raw value, so each row
                // has four fields: Load,12.345000,40, ends in an empty one.
                if (valueNamesColumn) {
                    *end++ = ',';
                    if (!names.empty()) {
                        const auto named = names.find(raw);
                        if (named != names.end())
                            end = std::copy(named->second.begin(), named->second.end(), end);
                    }
                }
                *end++ = '\n';
                line = end;
                if (line > blockEnd)
                    handOver();
            }
            return 0;
        });
        if (line != block.data())
            handOver();
    }
    printLine(err, QStringLiteral("%1 of %2 signal definitions decoded (those with Show 0 are not drawn)")
                       .arg(decoded).arg(definitions.size()));
}
