// The data log reader fed an arbitrary file. What it reads, written again
// with the tool's own line writers and read back, must come back the same:
// every header, tag and sample, in order.
#include "datalogreader.h"
#include "datalogwriter.h"
#include "linesafetext.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Entry
{
    char kind;  // '#', '$' or 's'
    quint32 stamp = 0;
    QStringList labels;
    QString text;
    std::vector<qint32> values;

    bool operator==(const Entry& o) const
    {
        return kind == o.kind && stamp == o.stamp && labels == o.labels && text == o.text
               && values == o.values;
    }
};

class Recorder final : public DataLogSink
{
public:
    std::vector<Entry> entries;

    void onHeader(const QStringList& labels) override
    {
        check(labels.size() <= 128);
        entries.push_back({'#', 0, labels, {}, {}});
    }
    void onTag(quint32 stamp, const QString& text) override
    {
        // "$;5; " gives an empty tag, which the writer cannot tell from
        // "$;5;", a line without text: not part of the round trip.
        if (!text.isEmpty())
            entries.push_back({'$', stamp, {}, text, {}});
    }
    void onSample(quint32 stamp, const qint32* values, int count) override
    {
        check(count >= 0);
        entries.push_back({'s', stamp, {}, {}, std::vector<qint32>(values, values + count)});
    }
};

DataLogReport read(QByteArray& bytes, Recorder& recorder)
{
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    ReadOptions options;
    options.trace = [](const QByteArray&) {};
    return readDataLog(in, recorder, options);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    Recorder first;
    const DataLogReport report = read(bytes, first);
    check(report.headers + report.tags + report.samples + report.skippedLines <= report.lines);

    QByteArray written;
    for (const Entry& entry : first.entries) {
        if (entry.kind == '#')
            written += dataLogHeader(entry.labels);
        else if (entry.kind == '$')
            written += dataLogTagLine(qint32(entry.stamp), entry.text);
        else
            written += dataLogLine(0, entry.stamp, entry.values);
    }
    // The writer makes labels field-safe and tags line-safe: what was read
    // comes back so changed, and otherwise unchanged.
    for (Entry& entry : first.entries) {
        for (QString& label : entry.labels)
            label = fieldSafeText(label);
        entry.text = lineSafeText(entry.text);
    }
    Recorder second;
    const DataLogReport again = read(written, second);
    check(again.skippedLines == 0);
    check(second.entries == first.entries);
    return 0;
}
