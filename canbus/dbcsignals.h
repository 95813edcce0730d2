#pragma once

// DBC signals as rows of the signal trace table.

#include "canrecords.h"
#include "dbcfile.h"

#include <QStringList>
#include <QVector>

struct DbcSignalRows
{
    QVector<CanSignalData> rows; // not visible: a DBC may hold thousands
    QVector<const DbcSignal*> sources; // the signal of each row, into the file read
    QStringList qualifiedNames;        // "Message.Signal" of each row
    QStringList skipped;         // "Message.Signal: why", one per signal the table cannot express
    QStringList unmatched;       // names of the selection that matched no signal
};

struct DbcRowOptions
{
    // Messages of J1939 parameter groups match frames of their group from any
    // source (and, for destination-specific groups, to any destination) at any
    // priority.
    bool j1939ByGroup = true;
};

// The table row of one signal of `message`, or false and `why` for a signal
// the table cannot express exactly, or that reaches past its message.
bool dbcSignalRow(const DbcMessage& message, const DbcSignal& signal, CanSignalData& row, QString& why,
                  const DbcRowOptions& options = DbcRowOptions());

// Every signal of `file`, or only those named in `selection`, each as
// "Message" (all its signals) or "Message.Signal".
DbcSignalRows dbcSignalRows(const DbcFile& file, const QStringList& selection = QStringList(),
                            const DbcRowOptions& options = DbcRowOptions());

// The id bits a J1939 message is matched by: its parameter group number.
int j1939GroupMask(std::uint32_t id);

// Long name, comment and value names of a signal, one per line, for a tooltip.
QString dbcSignalDescription(const DbcSignal& signal);

// "3 (Drive)" where the raw value has a name, else the value's own text.
QString valueWithName(const QString& valueText, std::int64_t raw, const QMap<std::int64_t, QString>& names);

// "Message.Signal [unit]", or without the brackets when there is no unit.
QString dbcRowName(const DbcMessage& message, const DbcSignal& signal);
