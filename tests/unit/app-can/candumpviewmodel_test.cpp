#include "candumpviewmodel.h"
#include "candumpwindow.h"

#include <QColor>
#include <QTableView>
#include <QtTest>

namespace {

std::string bytes(const char* hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    return std::string(b.constData(), std::size_t(b.size()));
}

QString cellText(const CandumpViewModel& model, int row, int column)
{
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

int cellRed(const CandumpViewModel& model, int row, int column)
{
    return model.data(model.index(row, column), Qt::ForegroundRole).value<QColor>().red();
}

QString rowHeader(const CandumpViewModel& model, int row)
{
    return model.headerData(row, Qt::Vertical).toString();
}

} // namespace

class CandumpViewModelTest : public QObject
{
    Q_OBJECT
private slots:
    void columnsTitlesAndAlignment()
    {
        CandumpViewModel model;
        model.updateFrame(1, 0, 0x10, false, false, false, bytes("01"));
        QCOMPARE(model.columnCount(), 11);
        const QStringList titles{"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "DLC", "CAN", "Time"};
        for (int c = 0; c < 11; ++c) {
            QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), titles[c]);
            const int alignment = model.data(model.index(0, c), Qt::TextAlignmentRole).toInt();
            QCOMPARE(alignment, c < 8 ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter));
        }
        QVERIFY(!model.headerData(11, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        QVERIFY(!model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
        QVERIFY(!model.data(model.index(0, 11), Qt::DisplayRole).isValid());
        for (int c = 8; c < 11; ++c)
            QCOMPARE(model.data(model.index(0, c), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));

        // Edits are accepted and dropped.
        QVERIFY(model.setData(model.index(0, 0), QStringLiteral("ff")));
        QCOMPARE(cellText(model, 0, 0), QStringLiteral("01"));
    }

    void rowHeaders_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("header");
        QTest::newRow("padded to three") << 0x7 << "0x007";
        QTest::newRow("three digits") << 0x7df << "0x7df";
        QTest::newRow("wider keeps all digits") << 0x1234 << "0x1234";
        QTest::newRow("extended") << 0x18fef100 << "0x18fef100";
    }

    void rowHeaders()
    {
        QFETCH(int, id);
        QFETCH(QString, header);
        CandumpViewModel model;
        model.updateFrame(1, 0, id, id > 0x7ff, false, false, bytes("00"));
        QCOMPARE(rowHeader(model, 0), header);
        QVERIFY(!model.headerData(1, Qt::Vertical).isValid());
    }

    void rowsOrderedByIdentifierNotArrival()
    {
        CandumpViewModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        for (const int id : {0x300, 0x100, 0x200, 0x18fef100, 0x7})
            model.updateFrame(1, 0, id, false, false, false, bytes("00"));
        QCOMPARE(model.rowCount(), 5);
        const QStringList expected{"0x007", "0x100", "0x200", "0x300", "0x18fef100"};
        for (int r = 0; r < 5; ++r)
            QCOMPARE(rowHeader(model, r), expected[r]);
        // Each new identifier is inserted at its sorted place.
        const QList<int> positions{0, 0, 1, 3, 0};
        QCOMPARE(inserted.count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(inserted[i][1].toInt(), positions[i]);
            QCOMPARE(inserted[i][2].toInt(), positions[i]);
        }
    }

    void fade_data()
    {
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<int>("red");
        QTest::newRow("new byte is pure red") << 0 << 255;
        QTest::newRow("1.0 s") << 1000 << 170;
        QTest::newRow("1.5 s") << 1500 << 127;
        QTest::newRow("3.0 s") << 3000 << 0;
        QTest::newRow("beyond 3 s") << 10000 << 0;
        QTest::newRow("device time went back") << -1000 << 255;
    }

    void fade()
    {
        // The fade runs on device time: another identifier's frame moves it on.
        QFETCH(int, laterMs);
        QFETCH(int, red);
        CandumpViewModel model;
        model.updateFrame(1, 0, 0x100, false, false, false, bytes("11223344"));
        model.updateFrame(1, laterMs, 0x200, false, false, false, bytes("00"));
        for (int c = 0; c < 8; ++c)
            QCOMPARE(cellRed(model, 0, c), red);
        QCOMPARE(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>().alpha(), 255);
        QCOMPARE(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>().green(), 0);
    }

    void rewrittenByteKeepsItsChangeTime()
    {
        CandumpViewModel model;
        model.updateFrame(1, 0, 0x100, false, false, false, bytes("1122"));
        model.updateFrame(1, 1500, 0x100, false, false, false, bytes("1133"));
        QCOMPARE(cellRed(model, 0, 0), 127);
        QCOMPARE(cellRed(model, 0, 1), 255);
        QCOMPARE(cellText(model, 0, 1), QStringLiteral("33"));
    }

    void shorterThenLongerFrame()
    {
        CandumpViewModel model;
        model.updateFrame(1, 0, 0x100, false, false, false, bytes("112233"));
        model.updateFrame(1, 1000, 0x100, false, false, false, bytes("44"));
        QCOMPARE(cellText(model, 0, 0), QStringLiteral("44"));
        QCOMPARE(cellText(model, 0, 1), QString());
        QCOMPARE(cellText(model, 0, 2), QString());
        QCOMPARE(cellText(model, 0, 8), QStringLiteral("1"));

        // The older bytes come back; only the one that differs turns red.
        model.updateFrame(1, 2000, 0x100, false, false, false, bytes("442299"));
        QCOMPARE(cellText(model, 0, 1), QStringLiteral("22"));
        QCOMPARE(cellText(model, 0, 2), QStringLiteral("99"));
        QCOMPARE(cellRed(model, 0, 0), 170);
        QCOMPARE(cellRed(model, 0, 1), 85);
        QCOMPARE(cellRed(model, 0, 2), 255);
        QCOMPARE(cellText(model, 0, 8), QStringLiteral("3"));
    }

    void sameIdentifierOnTwoBusesIsOneRow()
    {
        CandumpViewModel model;
        model.updateFrame(1, 0, 0x123, false, false, false, bytes("01"));
        model.updateFrame(2, 10, 0x123, false, false, false, bytes("02"));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(cellText(model, 0, 9), QStringLiteral("CAN2"));
        QCOMPARE(cellText(model, 0, 0), QStringLiteral("02"));
    }

    void longFdFrameShowsLengthAndFirstEightBytes()
    {
        CandumpViewModel model;
        std::string payload;
        for (int i = 0; i < 64; ++i)
            payload.push_back(char(i + 0xa0));
        model.updateFrame(1, 12345, 0x123, false, true, true, payload);
        QCOMPARE(cellText(model, 0, 8), QStringLiteral("64"));
        QCOMPARE(cellText(model, 0, 0), QStringLiteral("a0"));
        QCOMPARE(cellText(model, 0, 7), QStringLiteral("a7"));
        QCOMPARE(cellText(model, 0, 10), QStringLiteral("12.345"));
        QCOMPARE(cellText(model, 0, 9), QStringLiteral("CAN1"));

        // A payload beyond 64 bytes is cut to what the record holds.
        payload.append(16, '\x01');
        model.updateFrame(1, 12346, 0x123, false, true, true, payload);
        QCOMPARE(cellText(model, 0, 8), QStringLiteral("64"));
    }

    void emptyFrame()
    {
        CandumpViewModel model;
        model.updateFrame(1, 0, 0x7f, false, false, false, std::string());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(cellText(model, 0, 0), QString());
        QCOMPARE(cellText(model, 0, 8), QStringLiteral("0"));
        QCOMPARE(cellText(model, 0, 10), QStringLiteral("0.000"));
    }

    void changedRowsAreAnnouncedWithTheColourRefresh()
    {
        CandumpViewModel model;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.refreshColours();
        QCOMPARE(changed.count(), 0);

        for (const int id : {0x100, 0x200, 0x300, 0x400})
            model.updateFrame(1, 0, id, false, false, false, bytes("00"));
        // The data is there at once; the announcement waits for the refresh.
        model.updateFrame(1, 5, 0x200, false, false, false, bytes("01"));
        model.updateFrame(1, 6, 0x300, false, false, false, bytes("02"));
        QCOMPARE(cellText(model, 1, 0), QStringLiteral("01"));
        QCOMPARE(changed.count(), 0);
        // A new identifier before them moves their rows down.
        model.updateFrame(1, 7, 0x050, false, false, false, bytes("03"));

        const auto check = [&](int signal, int firstRow, int lastRow, const QVector<int>& roles) {
            QCOMPARE(changed[signal][0].value<QModelIndex>(), model.index(firstRow, 0));
            QCOMPARE(changed[signal][1].value<QModelIndex>(), model.index(lastRow, 10));
            QCOMPARE(changed[signal][2].value<QVector<int>>(), roles);
        };
        model.refreshColours();
        QCOMPARE(changed.count(), 2);
        check(0, 2, 3, {Qt::DisplayRole, Qt::ForegroundRole});
        check(1, 0, 4, {Qt::ForegroundRole});

        // No frame since: the colours cannot have moved, nothing to repaint.
        model.refreshColours();
        QCOMPARE(changed.count(), 2);

        // The model's own timer drives the refresh.
        model.updateFrame(1, 8, 0x400, false, false, false, bytes("04"));
        QVERIFY(changed.wait(500));
        QCOMPARE(changed.count(), 4);
        check(2, 4, 4, {Qt::DisplayRole, Qt::ForegroundRole});
        check(3, 0, 4, {Qt::ForegroundRole});
    }

    void windowShowsTheModel()
    {
        CandumpViewModel model;
        CandumpWindow window(&model);
        QCOMPARE(window.objectName(), QStringLiteral("CandumpWindow"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(window.size(), QSize(868, 550));
        QVERIFY(!window.isVisible());
        auto view = window.findChild<QTableView*>(QStringLiteral("tableView"));
        QVERIFY(view);
        QCOMPARE(view->model(), &model);
    }
};

QTEST_MAIN(CandumpViewModelTest)
#include "candumpviewmodel_test.moc"
