#pragma once

// The messages and signals of a DBC file, as CAN database tools write them.
// Read: BO_, SG_, SIG_VALTYPE_, SG_MUL_VAL_, VAL_, VAL_TABLE_, CM_ and the
// attributes VFrameFormat and SystemSignalLongSymbol; the rest is read past.
// UTF-8, Latin-1 or UTF-16 with a byte-order mark; CR LF, LF or CR line ends.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

class QIODevice;

enum class DbcValueType { Integer, Float32, Float64 };

struct DbcSignal
{
    QString name;
    int startBit = 0;     // as written: least significant bit (@1) or most significant bit (@0)
    int length = 0;
    bool bigEndian = false; // @0
    bool isSigned = false;  // -
    double factor = 1;
    double offset = 0;
    double minimum = 0;
    double maximum = 0;
    QString unit;
    QStringList receivers;
    bool multiplexer = false;   // M: selects which multiplexed signals a frame carries
    bool multiplexed = false;   // mN, a lone m, or named by SG_MUL_VAL_
    bool multiplexValueGiven = false; // the N of mN
    std::uint64_t multiplexValue = 0; // N
    DbcValueType valueType = DbcValueType::Integer;
    QMap<std::int64_t, QString> valueNames; // VAL_, or the VAL_TABLE_ it names
    QString comment;  // CM_ SG_
    QString longName; // SystemSignalLongSymbol: the name before tools cut it to 32 characters
    int line = 0;
};

// SG_MUL_VAL_: `signal` is present while `switchName` holds a value in one
// of the ranges.
struct DbcMultiplexRange
{
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

struct DbcExtendedMultiplexing
{
    QString signal;
    QString switchName;
    QVector<DbcMultiplexRange> ranges;
};

struct DbcMessage
{
    std::uint32_t id = 0; // the extended flag (bit 31) removed
    bool extended = false;
    QString name;
    int size = 0;         // bytes
    QString transmitter;
    QVector<DbcSignal> messageSignals;
    QVector<DbcExtendedMultiplexing> extendedMultiplexing;
    QString comment; // CM_ BO_
    bool j1939 = false; // VFrameFormat J1939PG: matched by its parameter group number
    int line = 0;

    const DbcSignal* signalNamed(const QString& signalName) const;
};

struct DbcProblem
{
    int line = 0;
    QString text;
};

struct DbcFile
{
    QVector<DbcMessage> messages;
    QVector<DbcProblem> problems; // lines that could not be read, each skipped
    QStringList warnings;         // read, but likely not what the writer meant (ids given twice)
    QString error;                // set when the input is no DBC at all; then nothing is loaded
};

// Longer lines are reported and skipped rather than held in memory.
constexpr int kMaxDbcLineBytes = 1024 * 1024;
// Bad lines reported; a file with this many before its first DBC statement
// is no DBC and is not read further.
constexpr int kMaxDbcProblems = 1000;

DbcFile readDbc(QIODevice& in);

// "line 12: ..." for each problem, the first `limit` of them.
QStringList dbcProblemTexts(const DbcFile& file, int limit);
