/*
 * Builds data log lines as UTF-8 byte arrays, with labels and tag texts made safe before they are
 * joined in; writing them is left to the caller.
 */
#include "datalogwriter.h"

#include "linesafetext.h"

#include <charconv>

namespace {

template <typename Number>
void appendNumber(QByteArray& out, Number value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    // to_chars writes no terminating zero, so the length comes from the end pointer.
    out.append(digits, int(result.ptr - digits));
}

} // namespace

QByteArray dataLogHeader(const QStringList& labels)
{
    QByteArray header("#;timestamp;");
    for (const QString& label : labels) {
        header.append(fieldSafeText(label).toUtf8());
        header.append(';');
    }
    header.append('\n');
    return header;
}

QByteArray dataLogLine(quint32 number, quint32 timestamp, const std::vector<int>& values)
{
    QByteArray line;
    // Two 10-digit numbers, their separators and the line feed need 23 bytes; longer values only
    // make the array grow.
    line.reserve(24 + int(values.size()) * 8);
    appendNumber(line, number);
    line.append(';');
    appendNumber(line, timestamp);
    line.append(';');
    for (int value : values) {
        appendNumber(line, value);
        line.append(';');
    }
    line.append('\n');
    return line;
}

QByteArray dataLogTagLine(qint32 timestamp, const QString& text)
{
    QByteArray line("$;");
    appendNumber(line, timestamp);
    line.append(';');
    line.append(lineSafeText(text).toUtf8());
    line.append('\n');
    return line;
}
