#pragma once

// One definition per line, fields in the order of the table columns:
// 0x1a3;8;16;0.1;-40;1;0;0;0x0;-1;Engine speed\r\n
// Rows of a DBC go on with whether they are shown, their id kind and the id
// bits compared, which readers of eleven fields pass over:
// 0x18fef100;0;8;0.39215686275;0;1;0;0;0x0;-1;EEC1.Load [%];1;extended;0x3ffff00\r\n

#include "canrecords.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

class QIODevice;

// Longer lines are skipped rather than held in memory.
constexpr int kMaxSignalDefinitionLineBytes = 64 * 1024;
// Every definition becomes a table row and a plot graph.
constexpr int kMaxSignalDefinitions = 10000;
// Lines of any kind; keeps a large file of junk from being read to its end.
constexpr int kMaxSignalDefinitionFileLines = 100000;
constexpr int kSignalDefinitionFieldCount = 11;
constexpr int kSignalDefinitionFieldCountWithKind = 14;

// The line of one definition, CR LF included, UTF-8.
QByteArray signalDefinitionLine(const CanSignalData& signal);

// False when a line could not be written completely.
bool writeSignalDefinitions(QIODevice& out, const QVector<CanSignalData>& signalDefinitions);

// A definition from the fields of one line (at least eleven); fields that do
// not parse read as 0, `visible` is false unless the line says otherwise
// (rows of a DBC).
CanSignalData signalDefinitionFromFields(const QStringList& fields);

struct SignalDefinitionsRead
{
    QVector<CanSignalData> definitions;
    int shortLines = 0;        // fewer than eleven fields: skipped
    int overlongLines = 0;     // over kMaxSignalDefinitionLineBytes: skipped
    bool limitReached = false; // stopped at kMaxSignalDefinitions or kMaxSignalDefinitionFileLines
};

// Reads definitions up to the end of the input or its first blank line.
SignalDefinitionsRead readSignalDefinitions(QIODevice& in);
