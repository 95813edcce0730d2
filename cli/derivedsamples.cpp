/*
 * Streams a data log into CSV rows, with one extra column per derived definition. The log reader
 * calls back into a sink: the first sample fixes the columns, binds the definitions to the channel
 * names and writes the heading, and then becomes the first row itself. The first stamp seen, of a
 * tag or a sample, is the zero for the printed times. finish has to follow the reading, because it
 * covers a log without samples and reports a definition that failed.
 */
#include "derivedsamples.h"

#include "csvout.h"
#include "datalogreader.h"
#include "derivedevaluator.h"
#include "derivedseries.h"
#include "derivedvalue.h"
#include "logformat.h"
#include "sampletime.h"

#include <QFile>

#include <cmath>
#include <memory>
#include <vector>

namespace {

void printLine(std::FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
}

// The evaluator remembers earlier samples, so each column owns one. inputs is a buffer with one
// entry per input slot, sized once and refilled for each row.
struct DerivedColumn
{
    DerivedExpression expression;
    std::unique_ptr<DerivedEvaluator> evaluator;
    std::vector<double> inputs;
};

// The data log's columns as the plain samples command writes them, then the
// derived ones, each stepped once per sample line at the sample's plot time.
class DerivedCsv : public DataLogSink
{
public:
    // out and err are borrowed and must outlive the sink. The definitions stay text until the
    // channel names are known.
    DerivedCsv(CsvOut& out, std::FILE* err, const QStringList& definitions)
        : out(out), err(err), definitions(definitions)
    {
    }

    void onHeader(const QStringList& header) override { labels = header; }
    void onTag(quint32 stamp, const QString& text) override
    {
        // Must come before seconds, which subtracts the origin. A tag ahead of the first sample
        // prints as 0.000.
        takeOrigin(stamp);
        std::fprintf(err, "tag,%s,%s\n", qPrintable(seconds(stamp)), text.toLocal8Bit().constData());
    }
    void onSample(quint32 stamp, const qint32* values, int count) override
    {
        // start sets columns before it can fail, so this test has to come first; otherwise later
        // samples would write rows without a heading.
        if (failed)
            return;
        takeOrigin(stamp);
        if (columns < 0 && !start(count))
            return;
        // Unsigned subtraction survives a wrap of the stamp: origin 4294967290 and stamp 10 give
        // 16 ms.
        out.milliseconds(quint32(stamp - origin));
        for (int k = 0; k < columns; ++k) {
            out.comma();
            // A shorter sample leaves empty cells, which keeps the derived columns under their
            // headings.
            if (k < count)
                out.number(values[k]);
        }
        const double x = sampleX(stamp, origin);
        for (DerivedColumn& column : derived) {
            out.comma();
            channelInputs(column.expression, values, count, column.inputs.data());
            // One step per row and column: a second call for the same sample would enter it twice
            // in a mean.
            const double value = column.evaluator->step(x, column.inputs.data());
            const QByteArray text = derivedValueText(value);
            out.text(text.constData(), std::size_t(text.size()));
        }
        out.endLine();
    }
    // False when a definition did not parse (said on err).
    bool finish()
    {
        // Without samples the definitions are still checked and a heading is written, holding only
        // the timestamp and the derived names.
        if (columns < 0 && !failed)
            start(0);
        return !failed;
    }

private:
    bool start(int count)
    {
        // The first sample line fixes the columns: a run records the same channels throughout.
        columns = count;
        QStringList names = labels;
        // Two labels and four values add channel2 and channel3. Labels beyond count get no column
        // but stay known to the definitions.
        for (int k = names.size(); k < count; ++k)
            names.append(QStringLiteral("channel%1").arg(k));
        DerivedNames known;
        known.channels = names;
        for (const QString& definition : definitions) {
            DerivedColumn column;
            column.expression = DerivedExpression::parse(definition, known);
            if (!column.expression.isValid()) {
                printLine(err, QStringLiteral("datalogger-cli: --derive \"%1\": %2")
                                   .arg(definition, column.expression.error().text()));
                // Parsing ends before the heading is written, so a bad definition leaves no output
                // rows.
                failed = true;
                return false;
            }
            column.evaluator = std::make_unique<DerivedEvaluator>(column.expression);
            column.inputs.assign(column.expression.inputs().size(), 0);
            derived.push_back(std::move(column));
        }
        out.text("timestamp");
        for (int k = 0; k < columns; ++k) {
            out.comma();
            out.field(names[k]);
        }
        for (const DerivedColumn& column : derived) {
            out.comma();
            out.field(column.expression.name());
        }
        out.endLine();
        return true;
    }
    void takeOrigin(quint32 stamp)
    {
        // A flag is needed because 0 is a possible stamp.
        if (!haveOrigin) {
            origin = stamp;
            haveOrigin = true;
        }
    }
    QString seconds(quint32 stamp) const
    {
        const quint32 ms = quint32(stamp - origin);
        // The remainder is padded to three digits: 12034 ms gives 12.034, not 12.34.
        return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
    }

    CsvOut& out;
    std::FILE* err;
    QStringList definitions;
    QStringList labels;
    std::vector<DerivedColumn> derived;
    quint32 origin = 0;
    bool haveOrigin = false;
    int columns = -1;
    bool failed = false;
};

} // namespace

// Options may stand before or after the path; a second path is refused. Both outputs are expected
// to be empty on entry.
bool parseDeriveArguments(const QStringList& args, QString& path, QStringList& definitions)
{
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--derive")) {
            if (i + 1 >= args.size())
                return false;
            definitions.append(args[++i]);
        } else if (args[i].startsWith(QLatin1String("--derive="))) {
            // 9 is the length of "--derive=", so "--derive=slip=ch0-ch1" keeps "slip=ch0-ch1".
            definitions.append(args[i].mid(9));
        } else if (path.isEmpty()) {
            path = args[i];
        } else {
            return false;
        }
    }
    return !path.isEmpty();
}

int derivedSamplesCommand(const QString& path, const QStringList& definitions, std::FILE* out, std::FILE* err)
{
    if (logFormatForPath(path) != LogFormat::DataLog) {
        printLine(err, QStringLiteral("datalogger-cli: --derive reads data logs; %1 is not one").arg(path));
        return 2;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printLine(err, QStringLiteral("datalogger-cli: cannot read %1: %2").arg(path, file.errorString()));
        return 1;
    }
    ReadOptions options;
    options.trace = [err](const QByteArray& line) { std::fprintf(err, "%s\n", line.constData()); };
    CsvOut csv(out);
    DerivedCsv rows(csv, err, definitions);
    const DataLogReport report = readDataLog(file, rows, options);
    // A bad definition outranks a read error and suppresses the summary.
    if (!rows.finish())
        return 2;
    printLine(err, QStringLiteral("Read data log. %1 samples, %2 tags").arg(report.samples).arg(report.tags));
    if (!report.skippedText().isEmpty())
        printLine(err, report.skippedText());
    // flush stands first so that the rows of a partly read log are still written out; with the
    // error test first, it would be skipped.
    return csv.flush() && report.error.isEmpty() ? 0 : 1;
}
