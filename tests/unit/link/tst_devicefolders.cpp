/*
 * Checks how a serial number is turned into a single folder name. Letters, digits, dots, dashes
 * and underscores in the rows pass through, other characters become underscores, names made of
 * dots alone are replaced completely, and the result is cut to kMaxDeviceFolderNameLength.
 */
#include "devicefolders.h"

#include <QTest>

class DeviceFoldersTest : public QObject
{
    Q_OBJECT

private slots:
    void folderName_data();
    void folderName();
};

void DeviceFoldersTest::folderName_data()
{
    QTest::addColumn<QString>("serialNumber");
    QTest::addColumn<QString>("folder");
    // A serial number that is already safe is its own folder name.
    QTest::newRow("plain") << "SIM00001" << "SIM00001";
    QTest::newRow("safe punctuation") << "ZMU-2.1_a" << "ZMU-2.1_a";
    QTest::newRow("dots inside") << "a..b" << "a..b";
    QTest::newRow("empty") << "" << "";
    // Anything that could leave the folder or name a special one is mapped.
    QTest::newRow("parent path") << "../../evil" << ".._.._evil";
    QTest::newRow("slash") << "a/b" << "a_b";
    QTest::newRow("backslash") << "a\\b" << "a_b";
    QTest::newRow("absolute") << "/etc/passwd" << "_etc_passwd";
    QTest::newRow("dot") << "." << "_";
    QTest::newRow("dot dot") << ".." << "__";
    // Dots are kept beside other characters, as in "a..b", but here nothing else is present, so
    // each one is mapped.
    QTest::newRow("dots only") << "...." << "____";
    QTest::newRow("control characters") << QString::fromLatin1("a\nb\tc\x01\x7f") << "a_b_c__";
    // Built from a QChar because a plain literal would end at the zero character and leave the row
    // empty.
    QTest::newRow("zero character") << QString(QChar(0)) + "x" << "_x";
    QTest::newRow("spaces and shell") << "a b;$(rm)*" << "a_b___rm__";
    QTest::newRow("non-ASCII letter") << QStringLiteral("\u00c4bc") << "_bc";
    // This character takes two UTF-16 units but must give one underscore, so a replacement working
    // unit by unit would fail with "__x".
    QTest::newRow("character beyond the BMP") << QString::fromUcs4(U"\U0001F600x") << "_x";
    QTest::newRow("drive letter") << "C:" << "C_";
    QTest::newRow("long") << QString(100, QLatin1Char('a')) << QString(kMaxDeviceFolderNameLength, QLatin1Char('a'));
    // Both rules at once: 100 dots are mapped and cut, leaving underscores up to the limit.
    QTest::newRow("long dots") << QString(100, QLatin1Char('.')) << QString(kMaxDeviceFolderNameLength, QLatin1Char('_'));
}

void DeviceFoldersTest::folderName()
{
    QFETCH(QString, serialNumber);
    QFETCH(QString, folder);
    QCOMPARE(deviceFolderName(serialNumber), folder);
}

QTEST_APPLESS_MAIN(DeviceFoldersTest)
#include "tst_devicefolders.moc"
