#include "canidfilter.h"

#include <QtTest>

class CanIdFilterTest : public QObject
{
    Q_OBJECT
private slots:
    void accepts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("shown");
        QTest::newRow("empty shows all") << "" << 0x7dfu << true;
        QTest::newRow("blanks show all") << "  , " << 0x0u << true;
        QTest::newRow("one id: it") << "7df" << 0x7dfu << true;
        QTest::newRow("one id: not another") << "7df" << 0x7e0u << false;
        QTest::newRow("upper case, 0x prefix") << "0X7DF" << 0x7dfu << true;
        QTest::newRow("range: first") << "100-1ff" << 0x100u << true;
        QTest::newRow("range: last") << "100-1ff" << 0x1ffu << true;
        QTest::newRow("range: below") << "100-1ff" << 0xffu << false;
        QTest::newRow("range: above") << "100-1ff" << 0x200u << false;
        QTest::newRow("range of one") << "123-123" << 0x123u << true;
        QTest::newRow("list with commas") << "100,200, 300" << 0x200u << true;
        QTest::newRow("list: not listed") << "100 200 300" << 0x250u << false;
        QTest::newRow("only hidden: others shown") << "!7e8" << 0x7dfu << true;
        QTest::newRow("only hidden: it hidden") << "!7e8" << 0x7e8u << false;
        QTest::newRow("hidden range inside shown one") << "700-7ff !7e0-7ef" << 0x7e8u << false;
        QTest::newRow("shown beside hidden range") << "700-7ff !7e0-7ef" << 0x7dfu << true;
        QTest::newRow("hiding wins whatever the order") << "!7e8 7e8" << 0x7e8u << false;
        QTest::newRow("29-bit id") << "18fef100" << 0x18fef100u << true;
        QTest::newRow("29-bit range") << "18fe0000-18feffff" << 0x18fef100u << true;
        QTest::newRow("number, not text: 07df is 7df") << "07df" << 0x7dfu << true;
    }

    void accepts()
    {
        QFETCH(QString, text);
        QFETCH(uint, id);
        QFETCH(bool, shown);
        QString error = QStringLiteral("stale");
        const CanIdFilter filter = CanIdFilter::parse(text, &error);
        QCOMPARE(error, QString());
        QCOMPARE(filter.accepts(id), shown);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("not hex") << "7dg" << "Not an id or range: 7dg";
        QTest::newRow("range runs backwards") << "7ff 200-100" << "Not an id or range: 200-100";
        QTest::newRow("open range") << "100-" << "Not an id or range: 100-";
        QTest::newRow("lone dash") << "-" << "Not an id or range: -";
        QTest::newRow("lone bang") << "!" << "Not an id or range: !";
        QTest::newRow("nine digits") << "123456789" << "Not an id or range: 123456789";
        QTest::newRow("sign") << "+7df" << "Not an id or range: +7df";
        QTest::newRow("prefix alone") << "0x" << "Not an id or range: 0x";
    }

    void refused()
    {
        // A filter being typed shows everything rather than a half-meant subset.
        QFETCH(QString, text);
        QFETCH(QString, error);
        QString said;
        const CanIdFilter filter = CanIdFilter::parse(text, &said);
        QCOMPARE(said, error);
        QVERIFY(filter.showsAll());
        QVERIFY(filter.accepts(0x7ff) && filter.accepts(0x100) && filter.accepts(0));
    }

    void showsAll()
    {
        QVERIFY(CanIdFilter::parse(QString()).showsAll());
        QVERIFY(!CanIdFilter::parse(QStringLiteral("1")).showsAll());
        QVERIFY(!CanIdFilter::parse(QStringLiteral("!1")).showsAll());
    }
};

QTEST_APPLESS_MAIN(CanIdFilterTest)
#include "canidfilter_test.moc"
