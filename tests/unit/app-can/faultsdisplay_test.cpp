/*
 * Feeds fault lists straight into FaultsDisplay::faultGetFaultsResp and reads the result back from
 * its table, with a port that is never opened here. Each test gets a new chain of ComPort,
 * CommandsSender and FaultsDisplay from init, and cleanup takes it down in reverse. The tests
 * cover the form's fixed properties, the texts for type and mode, and the row count as lists of
 * different length replace each other.
 */
#include "commandssender.h"
#include "comport.h"
#include "faultsdisplay.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

FaultItemData fault(int type, int mode, int category, int faultId, int componentId)
{
    // The empty braces zero whatever is not set below. The casts wrap larger arguments: type and
    // mode hold up to 255, the other three up to 65535.
    FaultItemData f{};
    f.type = std::uint8_t(type);
    f.mode = std::uint8_t(mode);
    f.category = std::uint16_t(category);
    f.faultId = std::uint16_t(faultId);
    f.componentId = std::uint16_t(componentId);
    return f;
}

QString cell(QTableWidget* table, int row, int column)
{
    // A cell without an item reads as empty text, so callers cannot tell it from an item whose
    // text is empty.
    QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

class FaultsDisplayTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The order is fixed: the sender is built on the port and the display on the sender.
        comPort = std::make_unique<ComPort>();
        sender = std::make_unique<CommandsSender>(*comPort);
        display = std::make_unique<FaultsDisplay>(*sender);
        // Found by object name, so renaming the table in the form makes each test fail here. The
        // display owns the table; this pointer is valid only until cleanup.
        table = display->findChild<QTableWidget*>(QStringLiteral("faultList"));
        QVERIFY(table);
    }

    void cleanup()
    {
        // Reverse of init, so that no object outlives the one it was given by reference.
        display.reset();
        sender.reset();
        comPort.reset();
    }

    void form()
    {
        QCOMPARE(display->windowTitle(), QStringLiteral("Form"));
        QCOMPARE(display->size(), QSize(661, 300));
        QCOMPARE(table->columnCount(), 6);
        QCOMPARE(table->rowCount(), 0);
        QVERIFY(!table->wordWrap());
        QCOMPARE(table->horizontalHeader()->defaultSectionSize(), 106);
        const QStringList headers{"Type", "Mode", "Category", "Fault ID", "Component ID", "Fault Description"};
        for (int c = 0; c < 6; ++c)
            QCOMPARE(table->horizontalHeaderItem(c)->text(), headers[c]);
        auto refresh = display->findChild<QPushButton*>(QStringLiteral("refreshButton"));
        QVERIFY(refresh);
        QCOMPARE(refresh->text(), QStringLiteral("Refresh"));
        // Sending on a closed port is dropped, never a crash.
        refresh->click();
    }

    // Type 1 alone reads as a warning, any other tested value as a fault. Modes 1 to 4 have a
    // text; 0, 5 and 255 give an empty one.
    void typeAndModeTexts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typeText");
        QTest::addColumn<QString>("modeText");
        QTest::newRow("warning, intermittent") << 1 << 1 << "Warning" << "Intermitten";
        QTest::newRow("warning, continuous") << 1 << 2 << "Warning" << "Continuous";
        QTest::newRow("type 0, run fault") << 0 << 3 << "Fault" << "RunFault";
        QTest::newRow("type 2, inactive") << 2 << 4 << "Fault" << "Inactive";
        QTest::newRow("type 255, mode 0") << 255 << 0 << "Fault" << "";
        QTest::newRow("mode 5") << 1 << 5 << "Warning" << "";
        QTest::newRow("mode 255") << 1 << 255 << "Warning" << "";
    }

    void typeAndModeTexts()
    {
        QFETCH(int, type);
        QFETCH(int, mode);
        QFETCH(QString, typeText);
        QFETCH(QString, modeText);
        // A mode is shown in the row first, so an empty mode must clear it.
        display->faultGetFaultsResp({fault(1, 2, 0, 0, 0)});
        // Proves that the cell held a text before; without it, the empty texts expected below
        // could come from a cell that was never filled.
        QCOMPARE(cell(table, 0, 1), QStringLiteral("Continuous"));

        // 65535 is the largest 16-bit category and would show as -1 if it were read as signed.
        display->faultGetFaultsResp({fault(type, mode, 65535, 17, 300)});
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(cell(table, 0, 0), typeText);
        QCOMPARE(cell(table, 0, 1), modeText);
        QCOMPARE(cell(table, 0, 2), QStringLiteral("65535"));
        QCOMPARE(cell(table, 0, 3), QStringLiteral("17"));
        QCOMPARE(cell(table, 0, 4), QStringLiteral("300"));
        QCOMPARE(cell(table, 0, 5), QString());
    }

    // Goes from five rows to three to none, so rows left over from a longer list would be noticed.
    void rowCountFollowsTheLatestList()
    {
        std::vector<FaultItemData> five;
        for (int i = 0; i < 5; ++i)
            five.push_back(fault(0, 1, i, 100 + i, 200 + i));
        display->faultGetFaultsResp(std::move(five));
        QCOMPARE(table->rowCount(), 5);
        // Shown in the order sent.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(cell(table, i, 3), QString::number(100 + i));

        display->faultGetFaultsResp({fault(1, 4, 9, 8, 7), fault(0, 3, 6, 5, 4), fault(0, 2, 3, 2, 1)});
        QCOMPARE(table->rowCount(), 3);
        // Row 2 held mode 1 and component 202 in the list of five; both cells must now show the
        // new fault.
        QCOMPARE(cell(table, 2, 1), QStringLiteral("Continuous"));
        QCOMPARE(cell(table, 2, 4), QStringLiteral("1"));

        display->faultGetFaultsResp({});
        QCOMPARE(table->rowCount(), 0);
    }

private:
    // Declared in the order of construction, since members are destroyed from the last to the
    // first.
    std::unique_ptr<ComPort> comPort;
    std::unique_ptr<CommandsSender> sender;
    std::unique_ptr<FaultsDisplay> display;
    QTableWidget* table = nullptr;
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(FaultsDisplayTest)
#include "faultsdisplay_test.moc"
