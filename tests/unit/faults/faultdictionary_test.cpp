/*
 * Checks that a fault description is found under its exact pair of category and fault id, first in
 * a small table built by the test, then through getFaultDescription, which takes no table. A miss
 * is expected to give an empty string.
 */
#include "faultdictionary.h"

#include <QtTest>

class FaultDictionaryTest : public QObject
{
    Q_OBJECT
private slots:
    void lookup_data();
    void lookup();
    void shippedTableIsEmpty();
};

void FaultDictionaryTest::lookup_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("faultId");
    QTest::addColumn<QString>("description");
    QTest::newRow("exact match") << 2 << 17 << "Line pressure low";
    QTest::newRow("keys swapped") << 17 << 2 << "";
    QTest::newRow("unknown fault in known category") << 2 << 18 << "";
    QTest::newRow("unknown category") << 3 << 17 << "";
    QTest::newRow("second entry of the category") << 2 << 40000 << "Sensor supply";
}

void FaultDictionaryTest::lookup()
{
    // The outer key is the category, the inner one the fault id: 2/18 misses inside a known
    // category, 17/2 misses at the outer key.
    const FaultTable table{{2, {{17, "Line pressure low"}, {40000, "Sensor supply"}}}};
    QFETCH(int, category);
    QFETCH(int, faultId);
    QFETCH(QString, description);
    QCOMPARE(QString::fromStdString(lookupFaultDescription(table, category, faultId)), description);
}

void FaultDictionaryTest::shippedTableIsEmpty()
{
    QVERIFY(getFaultDescription(0, 0).empty());
    QVERIFY(getFaultDescription(2, 17).empty());
}

QTEST_APPLESS_MAIN(FaultDictionaryTest)
#include "faultdictionary_test.moc"
