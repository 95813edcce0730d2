#pragma once

// timestamp,arbitration_id,extended,remote,error,dlc,data
// 1700000000.123456,0x18ff1234,1,0,0,3,AQID

#include "readresult.h"

#include <QIODevice>

// True when the device starts with python-can's CSV header line and holds
// no comma trace marker line ("TYPE,TIME,ID,..."), so a comma trace that
// happens to begin with that line is still read as one. Nothing is consumed.
bool looksLikePythonCanCsv(QIODevice& in);

// python-can's CSVWriter files: id in hex, payload in base64; remote and
// error frames skipped and counted. timestamp: seconds from the first frame.
// Summary "Read csv file. %1 canbus frames".
ReadResult readPythonCanCsv(QIODevice& in, const ReadOptions& options);
