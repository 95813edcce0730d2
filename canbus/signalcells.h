#pragma once

#include "canrecords.h"

#include <QString>

#include <cstdint>

// Columns of the signal trace table; each but Name edits one field.
enum SignalColumn {
    FrameColumn = 0,
    OffsetColumn,
    LengthColumn,
    MultiplierColumn,
    AddColumn,
    ShowColumn,
    MuxOffsetColumn,
    MuxLengthColumn,
    MuxValueColumn,
    FrameLengthColumn,
    NameColumn,
    SignalColumnCount
};

// Text parsers shared by the table cells and the definition file. Each
// returns false (and leaves `value` alone) when the text does not parse.
// Surrounding white space is accepted.

// Base 16, "0x" prefix optional, 32-bit signed.
bool parseHexInt(const QString& text, int& value);
// Base 10, 32-bit signed.
bool parseDecimalInt(const QString& text, int& value);
// C locale, whatever the process locale is.
bool parseDouble(const QString& text, double& value);
// Base 16, "0x" prefix optional. Up to 32-bit signed values are sign-extended;
// larger ones, up to sixteen digits, are taken as the 64 bits they spell, so
// the text written for any value reads back as that value.
bool parseMuxValue(const QString& text, std::int64_t& value);

// "0x" and lower-case hex, no padding ("-0x1a" for a negative value).
QString hexIntText(int value);
// Six significant digits, as printf's "%g" in the C locale: 0.1, 1.23457e+06.
QString generalText(double value);
// generalText() where its six digits say the value exactly, else the
// shortest text that reads back as the value (0.39215686275).
QString exactGeneralText(double value);
// "0x" and the lower-case hex of the 64 bits taken as unsigned.
QString muxValueText(std::int64_t value);

// What a decode code of the "Show" column does: "unsigned", "signed,
// big-endian", "float", "not drawn".
QString showCodeMeaning(int show);

// The text a cell of `column` shows for the stored definition; numbers read
// back as exactly the stored value.
QString signalCellText(const CanSignalData& signal, int column);

enum class CellEdit {
    Changed,   // stored; the row is to be recomputed
    Unchanged, // parsed to the stored value
    Rejected,  // did not parse, or no such column
    Named,     // the name column: stored, nothing else to do
};

// Applies the text typed into `column` to `signal`. A changed "Show" also sets
// `visible`.
CellEdit applySignalCell(CanSignalData& signal, int column, const QString& text);
