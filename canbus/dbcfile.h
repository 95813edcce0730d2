#pragma once

// The messages and signals of a DBC file, as CAN database tools write them.
// Everything but BO_, SG_, SIG_VALTYPE_ and SG_MUL_VAL_ is read past.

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
    bool multiplexed = false;   // mN
    std::uint64_t multiplexValue = 0; // N
    DbcValueType valueType = DbcValueType::Integer;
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
