/*
 * Checks how text typed into a signal table cell becomes a field of CanSignalData and how that
 * field is shown again. applySignalCell parses the text for a column, stores it if it is
 * acceptable and reports the outcome as a CellEdit, while signalCellText gives the normal form
 * back. The central rule is the round trip: a normal form applied again must count as no change.
 * Each test builds its own definition, so the tests share no state and can run in any order.
 */
#include "signalcells.h"

#include <QtTest>

#include <limits>

// Lets QVariant hold a CellEdit, which the "edit" column of edits_data() and its QFETCH need.
Q_DECLARE_METATYPE(CellEdit)

class SignalCellsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a data slot with its test by the _data suffix, so both names must be changed
    // together.
    void normalForms_data();
    void normalForms();
    void generalTextIsPrintfG();
    void edits_data();
    void edits();
    void showSetsVisible();
    void normalFormsReadBackUnchanged();
};

namespace {

CanSignalData newDefinition()
{
    return CanSignalData();
}

} // namespace

void SignalCellsTest::normalForms_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("normal");

    // The int() cast matters: a row value must have exactly the column's declared type, and a bare
    // enumerator would not. Frame ids are read as hexadecimal with or without 0x.
    QTest::newRow("frame") << int(FrameColumn) << "1A3" << "0x1a3";
    QTest::newRow("frame prefixed") << int(FrameColumn) << "0x7DF" << "0x7df";
    QTest::newRow("frame extended") << int(FrameColumn) << "18fef100" << "0x18fef100";
    QTest::newRow("frame negative") << int(FrameColumn) << "-1a" << "-0x1a";
    QTest::newRow("offset") << int(OffsetColumn) << " 12 " << "12";
    QTest::newRow("length") << int(LengthColumn) << "+16" << "16";
    QTest::newRow("multiplier 0.1") << int(MultiplierColumn) << "0.1" << "0.1";
    // Six digits where they keep the value; every digit where they would not,
    // so the rewritten cell reads back as the stored value.
    QTest::newRow("multiplier beyond six digits") << int(MultiplierColumn) << "0.0123456789" << "0.0123456789";
    QTest::newRow("multiplier of a DBC") << int(MultiplierColumn) << "0.39215686275" << "0.39215686275";
    // Six digits would give 1.23457e+06, which reads back as 1234570, so all seven are kept.
    QTest::newRow("multiplier seven digits") << int(MultiplierColumn) << "1234567" << "1234567";
    QTest::newRow("multiplier exponent") << int(MultiplierColumn) << "1.5e6" << "1.5e+06";
    QTest::newRow("multiplier small") << int(MultiplierColumn) << "0.00001" << "1e-05";
    // The exponent form starts at 1e+06 for six digits; 100000 has exponent 5 and stays plain,
    // while 0.00001 has exponent -5, below the limit of -4, and does not.
    QTest::newRow("multiplier 100000") << int(MultiplierColumn) << "100000" << "100000";
    QTest::newRow("multiplier with a half") << int(MultiplierColumn) << "123456.5" << "123456.5";
    QTest::newRow("add negative") << int(AddColumn) << "-40" << "-40";
    QTest::newRow("add three-digit exponent") << int(AddColumn) << "1.5e-300" << "1.5e-300";
    QTest::newRow("show") << int(ShowColumn) << "3" << "3";
    QTest::newRow("mux offset") << int(MuxOffsetColumn) << "8" << "8";
    QTest::newRow("mux length") << int(MuxLengthColumn) << "4" << "4";
    QTest::newRow("mux value") << int(MuxValueColumn) << "5" << "0x5";
    // Negative input is shown as its 64-bit two's complement pattern: -0x7b is -123, and 0x100 -
    // 0x7b = 0x85 gives the last byte.
    QTest::newRow("mux value negative") << int(MuxValueColumn) << "-7b" << "0xffffffffffffff85";
    QTest::newRow("mux value 32 bits sign-extend") << int(MuxValueColumn) << "-0x80000000" << "0xffffffff80000000";
    QTest::newRow("mux value 64-bit pattern") << int(MuxValueColumn) << "0xffffffffffffff85" << "0xffffffffffffff85";
    QTest::newRow("mux value above 32 bits") << int(MuxValueColumn) << "ffffffff" << "0xffffffff";
    QTest::newRow("frame length") << int(FrameLengthColumn) << "8" << "8";
    QTest::newRow("frame length any") << int(FrameLengthColumn) << "-1" << "-1";
    QTest::newRow("name") << int(NameColumn) << "Engine speed; rpm %1" << "Engine speed; rpm %1";
}

// Plain six-digit formatting loses digits here, unlike the cell texts in normalForms_data() for
// the same three numbers.
void SignalCellsTest::generalTextIsPrintfG()
{
    QCOMPARE(generalText(0.0123456789), QStringLiteral("0.0123457"));
    QCOMPARE(generalText(1234567), QStringLiteral("1.23457e+06"));
    QCOMPARE(generalText(123456.5), QStringLiteral("123456")); // ties round to even
}

void SignalCellsTest::normalForms()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, normal);
    CanSignalData signal = newDefinition();
    signal.frameLength = 0; // so that "-1" is a change
    const CellEdit edit = applySignalCell(signal, column, typed);
    // A name reports Named even when the same text is applied again, so it has no Unchanged case.
    QCOMPARE(edit, column == NameColumn ? CellEdit::Named : CellEdit::Changed);
    QCOMPARE(signalCellText(signal, column), normal);
    // Typed again, the normal form reads back as the stored value.
    QCOMPARE(applySignalCell(signal, column, normal), column == NameColumn ? CellEdit::Named : CellEdit::Unchanged);
}

void SignalCellsTest::edits_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<CellEdit>("edit");

    // Stored: the defaults, all numbers 0 and frameLength -1.
    QTest::newRow("same value") << int(OffsetColumn) << "0" << CellEdit::Unchanged;
    QTest::newRow("same value other text") << int(FrameColumn) << "0x0" << CellEdit::Unchanged;
    QTest::newRow("same double") << int(AddColumn) << "0.0" << CellEdit::Unchanged;
    QTest::newRow("letters in offset") << int(OffsetColumn) << "abc" << CellEdit::Rejected;
    QTest::newRow("empty") << int(LengthColumn) << "" << CellEdit::Rejected;
    QTest::newRow("trailing junk") << int(LengthColumn) << "16x" << CellEdit::Rejected;
    QTest::newRow("decimal in int") << int(LengthColumn) << "1.5" << CellEdit::Rejected;
    // One past the largest int, 2147483647. The text must be refused, not wrapped to a negative
    // offset; the "int max" row pins the accepted side.
    QTest::newRow("above int range") << int(OffsetColumn) << "2147483648" << CellEdit::Rejected;
    QTest::newRow("below int range") << int(MuxOffsetColumn) << "-2147483649" << CellEdit::Rejected;
    QTest::newRow("int max") << int(OffsetColumn) << "2147483647" << CellEdit::Changed;
    QTest::newRow("hex above int range") << int(FrameColumn) << "80000000" << CellEdit::Rejected;
    QTest::newRow("not hex") << int(FrameColumn) << "0xg1" << CellEdit::Rejected;
    QTest::newRow("decimal comma") << int(MultiplierColumn) << "0,5" << CellEdit::Rejected;
    QTest::newRow("double overflow") << int(MultiplierColumn) << "1e999" << CellEdit::Rejected;
    QTest::newRow("mux value beyond 64 bits") << int(MuxValueColumn) << "0x10000000000000000" << CellEdit::Rejected;
    // Negative text stops at -0x80000000, although positive text may fill all 64 bits.
    QTest::newRow("mux value negative beyond 32 bits") << int(MuxValueColumn) << "-80000001" << CellEdit::Rejected;
    QTest::newRow("column 11") << 11 << "1" << CellEdit::Rejected;
    QTest::newRow("column -1") << -1 << "1" << CellEdit::Rejected;
}

void SignalCellsTest::edits()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(CellEdit, edit);
    CanSignalData signal = newDefinition();
    // This also runs for columns 11 and -1, so signalCellText must cope with a column it does not
    // know.
    const QString before = signalCellText(signal, column);
    QCOMPARE(applySignalCell(signal, column, typed), edit);
    if (edit != CellEdit::Changed)
        QCOMPARE(signalCellText(signal, column), before);
}

// A changed show code sets visible to whether the code is nonzero. Retyping the stored code or
// editing another column must leave visible alone, or a hidden curve would reappear.
void SignalCellsTest::showSetsVisible()
{
    CanSignalData signal = newDefinition();
    QCOMPARE(applySignalCell(signal, ShowColumn, QStringLiteral("2")), CellEdit::Changed);
    QVERIFY(signal.visible);
    signal.visible = false; // as after loading a file
    QCOMPARE(applySignalCell(signal, ShowColumn, QStringLiteral("2")), CellEdit::Unchanged);
    QVERIFY(!signal.visible);
    QCOMPARE(applySignalCell(signal, ShowColumn, QStringLiteral("0")), CellEdit::Changed);
    QVERIFY(!signal.visible);
    QCOMPARE(applySignalCell(signal, OffsetColumn, QStringLiteral("5")), CellEdit::Changed);
    QVERIFY(!signal.visible);
}

void SignalCellsTest::normalFormsReadBackUnchanged()
{
    // A rewritten cell raises the change handler once more; it must then find
    // the value unchanged, or the rewrite would change the definition.
    CanSignalData signal;
    signal.frameId = -0x1a;
    // Written as a subtraction because 2147483648 does not fit an int literal.
    signal.offset = -2147483647 - 1;
    signal.length = 2147483647;
    signal.multiplier = 0.5;
    signal.add = -1e-300;
    signal.show = -3;
    signal.muxOffset = 7;
    signal.muxLength = 64;
    signal.muxValue = -2;
    signal.frameLength = -1;
    // Stops before NameColumn, which would answer Named. The copy keeps one column's edit from
    // affecting the next.
    for (int column = 0; column < NameColumn; ++column) {
        CanSignalData copy = signal;
        QCOMPARE(applySignalCell(copy, column, signalCellText(signal, column)), CellEdit::Unchanged);
    }
    // The lowest 64-bit value is far below what negative text may express, so it survives only
    // when written as an unsigned bit pattern.
    signal.muxValue = std::numeric_limits<std::int64_t>::min();
    QCOMPARE(applySignalCell(signal, MuxValueColumn, signalCellText(signal, MuxValueColumn)), CellEdit::Unchanged);
}

QTEST_APPLESS_MAIN(SignalCellsTest)
#include "tst_signalcells.moc"
