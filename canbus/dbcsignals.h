#pragma once

// DBC signals as rows of the signal trace table.

#include "canrecords.h"
#include "dbcfile.h"

#include <QStringList>
#include <QVector>

struct DbcSignalRows
{
    QVector<CanSignalData> rows; // not visible: a DBC may hold thousands
    QStringList skipped;         // "Message.Signal: why", one per signal the table cannot express
    QStringList unmatched;       // names of the selection that matched no signal
};

// The table row of one signal of `message`, or false and `why` for a signal
// the table cannot express exactly.
bool dbcSignalRow(const DbcMessage& message, const DbcSignal& signal, CanSignalData& row, QString& why);

// Every signal of `file`, or only those named in `selection`, each as
// "Message" (all its signals) or "Message.Signal".
DbcSignalRows dbcSignalRows(const DbcFile& file, const QStringList& selection = QStringList());

// "Message.Signal [unit]", or without the brackets when there is no unit.
QString dbcRowName(const DbcMessage& message, const DbcSignal& signal);
