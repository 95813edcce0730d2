#pragma once

#include <QByteArray>
#include <QStringList>

#include <vector>

// Lines of the data log file: UTF-8, ";"-separated, LF line ends.

// Labels are written field-safe and tag texts line-safe (linesafetext.h):
// no label can shift the header's fields or end it. (A tag's text is the
// rest of its line, so a ";" in it stays.)

// "#;timestamp;" and every label followed by ";".
QByteArray dataLogHeader(const QStringList& labels);
// "17;250;512;-3;": number and timestamp unsigned, each value signed.
QByteArray dataLogLine(quint32 number, quint32 timestamp, const std::vector<int>& values);
// "$;250;Hard shift": the timestamp printed signed, no trailing ";".
QByteArray dataLogTagLine(qint32 timestamp, const QString& text);
