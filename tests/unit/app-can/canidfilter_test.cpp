/*
 * Checks how a filter text becomes a show-or-hide decision for CAN ids. Qt Test runs a test slot
 * once per row of its matching _data slot, and the slot reads that row with QFETCH, parses the
 * text and compares the outcome. One pair of slots covers well-formed text, the other text with
 * terms that are reported and skipped. Each run parses its own filter, so the order of rows does
 * not matter.
 */
#include "canidfilter.h"

#include <QtTest>

class CanIdFilterTest : public QObject
{
    Q_OBJECT
private slots:
    void accepts_data()
    {
        QTest::addColumn<QString>("text");
        // Row values must match the column type exactly, hence the u suffix on the ids; a plain
        // int would fail Qt's check at run time.
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<bool>("shown");
        QTest::newRow("empty shows all") << "" << 0x7dfu << false << true;
        QTest::newRow("blanks show all") << "  , " << 0x0u << false << true;
        QTest::newRow("one id: it") << "7df" << 0x7dfu << false << true;
        QTest::newRow("one id: not another") << "7df" << 0x7e0u << false << false;
        QTest::newRow("upper case, 0x prefix") << "0X7DF" << 0x7dfu << false << true;
        QTest::newRow("range: first") << "100-1ff" << 0x100u << false << true;
        QTest::newRow("range: last") << "100-1ff" << 0x1ffu << false << true;
        QTest::newRow("range: below") << "100-1ff" << 0xffu << false << false;
        QTest::newRow("range: above") << "100-1ff" << 0x200u << false << false;
        QTest::newRow("range of one") << "123-123" << 0x123u << false << true;
        QTest::newRow("list with commas") << "100,200, 300" << 0x200u << false << true;
        QTest::newRow("list: not listed") << "100 200 300" << 0x250u << false << false;
        // With only hiding terms, ids that no term names stay shown; a showing term makes unnamed
        // ids hidden.
        QTest::newRow("only hidden: others shown") << "!7e8" << 0x7dfu << false << true;
        QTest::newRow("only hidden: it hidden") << "!7e8" << 0x7e8u << false << false;
        QTest::newRow("hidden range inside shown one") << "700-7ff !7e0-7ef" << 0x7e8u << false << false;
        QTest::newRow("shown beside hidden range") << "700-7ff !7e0-7ef" << 0x7dfu << false << true;
        QTest::newRow("hiding wins whatever the order") << "!7e8 7e8" << 0x7e8u << false << false;
        QTest::newRow("29-bit id") << "18fef100" << 0x18fef100u << true << true;
        QTest::newRow("29-bit range") << "18fe0000-18feffff" << 0x18fef100u << true << true;
        QTest::newRow("number, not text: 07df is 7df") << "07df" << 0x7dfu << false << true;
        // Eight digits are the extended id, as candump writes it.
        QTest::newRow("8 digits: the extended id") << "00000100" << 0x100u << true << true;
        // Digit count matters as well as value: 00000100 matches 0x100 only as an extended id,
        // while 100 matches both kinds.
        QTest::newRow("8 digits: not the standard id") << "00000100" << 0x100u << false << false;
        QTest::newRow("3 digits: the standard id") << "100" << 0x100u << false << true;
        QTest::newRow("3 digits: the extended id too") << "100" << 0x100u << true << true;
        QTest::newRow("hiding the extended one only") << "!00000100" << 0x100u << false << true;
    }

    void accepts()
    {
        QFETCH(QString, text);
        QFETCH(uint, id);
        QFETCH(bool, extended);
        QFETCH(bool, shown);
        // Starts non-empty so that the comparison below fails if parse leaves the string untouched
        // on success.
        QString error = QStringLiteral("stale");
        const CanIdFilter filter = CanIdFilter::parse(text, &error);
        QCOMPARE(error, QString());
        QCOMPARE(filter.accepts(id, extended), shown);
    }

    void badTermsAreIgnored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("showsAll");
        QTest::newRow("not hex") << "7dg" << "Ignored, not an id or range: 7dg" << true;
        // A backwards range is dropped whole, not swapped; 7ff survives, so the filter no longer
        // shows all.
        QTest::newRow("range runs backwards, rest applies")
            << "7ff 200-100" << "Ignored, not an id or range: 200-100" << false;
        QTest::newRow("open range") << "100-" << "Ignored, not an id or range: 100-" << true;
        QTest::newRow("lone dash") << "-" << "Ignored, not an id or range: -" << true;
        QTest::newRow("lone bang") << "!" << "Ignored, not an id or range: !" << true;
        QTest::newRow("nine digits, rest applies")
            << "123456789 7ff" << "Ignored, not an id or range: 123456789" << false;
        // Bad terms share one message, in text order and separated by spaces.
        QTest::newRow("two bad terms") << "+7df 7ff 0x" << "Ignored, not an id or range: +7df 0x" << false;
    }

    void badTermsAreIgnored()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(bool, showsAll);
        QString said;
        const CanIdFilter filter = CanIdFilter::parse(text, &said);
        QCOMPARE(said, error);
        QCOMPARE(filter.showsAll(), showsAll);
        // The good term, where there is one, still picks its id.
        QVERIFY(filter.accepts(0x7ff));
        // No good term covers 0x100, so it passes only when no term survived. For 200-100 this
        // also catches a swapped range.
        QCOMPARE(filter.accepts(0x100), showsAll);
    }

    void showsAll()
    {
        QVERIFY(CanIdFilter::parse(QString()).showsAll());
        QVERIFY(!CanIdFilter::parse(QStringLiteral("1")).showsAll());
        // One hiding term is enough to end the shows-all state.
        QVERIFY(!CanIdFilter::parse(QStringLiteral("!1")).showsAll());
    }
};

// These tests need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(CanIdFilterTest)
#include "canidfilter_test.moc"
