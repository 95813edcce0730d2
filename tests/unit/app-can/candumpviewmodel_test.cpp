/*
 * Feeds CAN frames to CandumpViewModel::updateFrame() and reads the results back through the
 * ordinary model interface, then repeats the exercise through CandumpWindow, CanTraceModel and the
 * text export. Two clocks matter throughout: the device time given with a frame drives the red
 * fade and the periods, while the host clock, replaceable with setClock(), drives age, greying and
 * live re-sorting. Cell values can be read right after updateFrame(), but dataChanged waits for
 * refreshColours(), called by a test or by the model's own timer. Inserted rows are announced at
 * once. Spies are therefore cleared after a refresh that flushes the setup.
 */
#include "candumpviewmodel.h"
#include "candumpwindow.h"
#include "candumpcelldelegate.h"
#include "canbitview.h"
#include "cantabletext.h"
#include "cantracemodel.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

namespace {

// Builds the payload with an explicit length, so zero bytes survive: bytes("0000") is two bytes
// long, where a conversion from a plain C string would stop at the first zero and give none.
std::string bytes(const char* hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    return std::string(b.constData(), std::size_t(b.size()));
}

// An invalid QVariant turns into an empty string here, so a blank cell and a cell without a value
// look alike. Tests that must tell them apart call isValid() on data() themselves.
QString cellText(const CandumpViewModel& model, int row, int column)
{
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

// The fade runs from pure red to black, so the red channel alone tells how old a byte's last
// change is: 255 is new and 0 is fully faded.
int cellRed(const CandumpViewModel& model, int row, int column)
{
    return model.data(model.index(row, column), Qt::ForegroundRole).value<QColor>().red();
}

QString rowHeader(const CandumpViewModel& model, int row)
{
    return model.headerData(row, Qt::Vertical).toString();
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot named x_data() with x(), calling x()
// once for each row the data slot adds. Each test builds its own model, so no frames carry over.
class CandumpViewModelTest : public QObject
{
    Q_OBJECT
private slots:
    void columnsTitlesAndAlignment()
    {
        CandumpViewModel model;
        model.updateFrame(1, 0, 0x10, false, false, false, bytes("01"));
        // The order of this list fixes the bare column numbers used further down: 0 to 7 are
        // payload bytes, 8 is DLC, 9 CAN, 10 Time, and 11 to 15 run from Count to Jitter. Moving a
        // column means changing those tests too.
        const QStringList titles{"B0",        "B1",     "B2",     "B3",        "B4",    "B5",   "B6",
                                 "B7",        "DLC",    "CAN",    "Time",      "Count", "Period ms",
                                 "Min ms",    "Max ms", "Jitter ms", "Last ms", "Hz", "Age s",  "Type",  "Buses",
                                 "B8-B63"};
        QCOMPARE(model.columnCount(), titles.size());
        const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
        const int right = int(Qt::AlignRight | Qt::AlignVCenter);
        for (int c = 0; c < titles.size(); ++c) {
            QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), titles[c]);
            const int alignment = model.data(model.index(0, c), Qt::TextAlignmentRole).toInt();
            // Bytes are centred and the numeric columns 11 (Count) to 18 (Age s) are
            // right-aligned. DLC, CAN, Time, Type, Buses and the FD bytes stay left-aligned.
            QCOMPARE(alignment, c < 8 ? int(Qt::AlignCenter) : c >= 11 && c <= 18 ? right : left);
        }
        QVERIFY(!model.headerData(titles.size(), Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        QVERIFY(!model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
        QVERIFY(!model.data(model.index(0, titles.size()), Qt::DisplayRole).isValid());
        // The range includes the last column, the bytes past B7: a one-byte frame has none, so
        // that column is black as well even though B0 has just changed.
        for (int c = 8; c < titles.size(); ++c)
            QCOMPARE(model.data(model.index(0, c), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        // A live row has no background of its own.
        QVERIFY(!model.data(model.index(0, 0), Qt::BackgroundRole).isValid());

        // Edits are accepted and dropped.
        QVERIFY(model.setData(model.index(0, 0), QStringLiteral("ff")));
        QCOMPARE(cellText(model, 0, 0), QStringLiteral("01"));
    }

    // The padding is a minimum width chosen by the frame kind, three digits for standard and eight
    // for extended. It never cuts: 0x1234 is wider than three digits and stays whole.
    void rowHeaders_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QString>("header");
        QTest::newRow("padded to three") << 0x7 << false << "0x007";
        QTest::newRow("three digits") << 0x7df << false << "0x7df";
        QTest::newRow("standard wider keeps all digits") << 0x1234 << false << "0x1234";
        QTest::newRow("extended") << 0x18fef100 << true << "0x18fef100";
        QTest::newRow("small extended id in 8 digits") << 0x300 << true << "0x00000300";
    }

    // The model holds one row, so the vertical header of section 1 must be invalid rather than a
    // made-up identifier.
    void rowHeaders()
    {
        QFETCH(int, id);
        QFETCH(bool, extended);
        QFETCH(QString, header);
        CandumpViewModel model;
        model.updateFrame(1, 0, id, extended, false, false, bytes("00"));
        QCOMPARE(rowHeader(model, 0), header);
        QVERIFY(!model.headerData(1, Qt::Vertical).isValid());
    }

    // Identifiers arrive out of order on purpose. The sort is numeric, not textual: as text,
    // "0x18fef100" would come before "0x200".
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
            // Arguments 1 and 2 of rowsInserted are the first and last new row. They are equal
            // because one identifier adds one row.
            QCOMPARE(inserted[i][1].toInt(), positions[i]);
            QCOMPARE(inserted[i][2].toInt(), positions[i]);
        }
    }

    // The values follow a straight line over 3000 ms, 255 * (3000 - age) / 3000, with the fraction
    // cut off: 1000 ms gives 170, and 1500 ms gives 127.5, shown as 127. Ages outside 0 to 3000 ms
    // are held at the ends.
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
        // The payload has four bytes, yet B4 to B7 are checked as well. Their cells carry the same
        // colour as the others, so the first frame starts the fade for all eight byte columns of
        // its row.
        for (int c = 0; c < 8; ++c)
            QCOMPARE(cellRed(model, 0, c), red);
        QCOMPARE(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>().alpha(), 255);
        QCOMPARE(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>().green(), 0);
    }

    // The change time belongs to the byte, not to the frame. B0 arrives as 11 twice and is 1500 ms
    // old at the end, while B1 goes from 22 to 33 and starts again at full red.
    void rewrittenByteKeepsItsChangeTime()
    {
        CandumpViewModel model;
        model.updateFrame(1, 0, 0x100, false, false, false, bytes("1122"));
        model.updateFrame(1, 1500, 0x100, false, false, false, bytes("1133"));
        QCOMPARE(cellRed(model, 0, 0), 127);
        QCOMPARE(cellRed(model, 0, 1), 255);
        QCOMPARE(cellText(model, 0, 1), QStringLiteral("33"));
    }

    // A shorter frame blanks the cells it doesn't fill, but the record keeps the old bytes and
    // their change times. They serve as the comparison when a longer frame follows.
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
        // At 2000 ms B0 changed 1000 ms ago (170). B1 is 22 again, as it was at 0, so it is 2000
        // ms old (85). B2 went from the remembered 33 to 99 and is new (255).
        QCOMPARE(cellRed(model, 0, 0), 170);
        QCOMPARE(cellRed(model, 0, 1), 85);
        QCOMPARE(cellRed(model, 0, 2), 255);
        QCOMPARE(cellText(model, 0, 8), QStringLiteral("3"));
    }

    void sameIdentifierOnTwoBusesIsTwoRowsUnlessMerged()
    {
        CandumpViewModel model;
        // 30 ms on each bus, 15 ms apart: each row keeps its own period.
        for (int t = 0; t < 300; t += 30) {
            model.updateFrame(2, t + 15, 0x123, false, false, false, bytes("02"));
            model.updateFrame(1, t, 0x123, false, false, false, bytes("01"));
        }
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(cellText(model, 0, 9), QStringLiteral("CAN1"));
        QCOMPARE(cellText(model, 1, 9), QStringLiteral("CAN2"));
        for (int r = 0; r < 2; ++r) {
            QCOMPARE(rowHeader(model, r), QStringLiteral("0x123"));
            QCOMPARE(cellText(model, r, CandumpViewModel::kPeriodColumn), QStringLiteral("30.0"));
            QCOMPARE(cellText(model, r, CandumpViewModel::kCountColumn), QStringLiteral("10"));
        }

        // Merged: one row, starting anew, showing the bus of the latest frame.
        model.setMergeBuses(true);
        QCOMPARE(model.rowCount(), 0);
        model.updateFrame(1, 0, 0x123, false, false, false, bytes("01"));
        model.updateFrame(2, 10, 0x123, false, false, false, bytes("02"));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(cellText(model, 0, 9), QStringLiteral("CAN2"));
        QCOMPARE(cellText(model, 0, 0), QStringLiteral("02"));
        QCOMPARE(cellText(model, 0, CandumpViewModel::kBusesColumn), QStringLiteral("1 2"));
    }

    void longFdFrameShowsLengthAndFirstEightBytes()
    {
        CandumpViewModel model;
        std::string payload;
        // Values run from 0xa0 to 0xdf, so each byte has its top bit set. Formatting one as a
        // signed char would sign-extend it and show more than two digits.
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

    // A frame without data still creates a row. DLC then says 0 while the byte cells stay blank,
    // so an empty payload is distinguishable from a zero byte, which would show as 00.
    void emptyFrame()
    {
        CandumpViewModel model;
        model.updateFrame(1, 0, 0x7f, false, false, false, std::string());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(cellText(model, 0, 0), QString());
        QCOMPARE(cellText(model, 0, 8), QStringLiteral("0"));
        QCOMPARE(cellText(model, 0, 10), QStringLiteral("0.000"));
    }

    // Covers which cells a refresh announces, step by step on one model: nothing without frames,
    // changed and fading cells after frames, statistics alone once nothing fades, and nothing for
    // rows out of sight. Each step builds on the device time left by the one before, so the order
    // of the blocks matters.
    void changedCellsAreAnnouncedWithTheColourRefresh()
    {
        CandumpViewModel model;
        // A still host clock: nothing turns stale.
        model.setClock([] { return qint64(0); });
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.refreshColours();
        QCOMPARE(changed.count(), 0);

        for (const int id : {0x100, 0x200, 0x300, 0x400})
            model.updateFrame(1, 0, id, false, false, false, bytes("0000"));
        // Flushes the announcements for the four new rows, so that what follows counts only later
        // changes.
        model.refreshColours();
        changed.clear();
        // Four seconds on: every byte has faded; the new ones are red.
        model.updateFrame(1, 4000, 0x200, false, false, false, bytes("0001"));
        model.updateFrame(1, 4000, 0x300, false, false, false, bytes("0000"));
        QCOMPARE(cellText(model, 1, 1), QStringLiteral("01"));
        // updateFrame() has already changed what data() returns but has emitted nothing. Repaints
        // are collected until the refresh, which bounds their number when frames come in fast.
        QCOMPARE(changed.count(), 0);

        model.refreshColours();
        // Expands each dataChanged rectangle into its cells, so the checks hold no matter how the
        // model groups neighbouring cells into signals.
        const auto announcedCells = [&] {
            QSet<QPair<int, int>> cells;
            for (const QList<QVariant>& signal : changed) {
                const QModelIndex first = signal[0].value<QModelIndex>();
                const QModelIndex last = signal[1].value<QModelIndex>();
                for (int r = first.row(); r <= last.row(); ++r)
                    for (int c = first.column(); c <= last.column(); ++c)
                        cells.insert({r, c});
            }
            return cells;
        };
        const QSet<QPair<int, int>> cells = announcedCells();
        // The changed byte, the statistics of both rows and the bytes that
        // were still fading; never the age, never a row without a frame.
        QVERIFY(cells.contains({1, 1}));
        QVERIFY(cells.contains({1, CandumpViewModel::kCountColumn}));
        QVERIFY(cells.contains({2, CandumpViewModel::kTimeColumn}));
        // Rows 0 and 3 received no frame. They may appear solely through their byte columns, whose
        // colour moved because the frames of the other two rows advanced device time from 0 to
        // 4000.
        for (const auto& cell : cells) {
            QVERIFY(cell.second != CandumpViewModel::kAgeColumn);
            QVERIFY(cell.first == 0 || cell.first == 1 || cell.first == 2 || cell.first == 3);
            if (cell.first == 0 || cell.first == 3)
                QVERIFY(cell.second < CandumpViewModel::kByteColumns); // their last fade step
        }

        // No frame since: the colours cannot have moved, nothing to repaint.
        changed.clear();
        // The fade depends on device time, and that moves only with a frame, so a second refresh
        // at the same time has nothing to announce.
        model.refreshColours();
        QCOMPARE(changed.count(), 0);
        // Nothing fading any more: a frame that changes nothing repaints its
        // statistics only.
        model.updateFrame(1, 9000, 0x100, false, false, false, bytes("0000"));
        model.refreshColours();
        changed.clear();
        model.updateFrame(1, 9010, 0x100, false, false, false, bytes("0000"));
        model.refreshColours();
        for (const QList<QVariant>& signal : changed) {
            QCOMPARE(signal[0].value<QModelIndex>().row(), 0);
            QVERIFY(signal[0].value<QModelIndex>().column() >= CandumpViewModel::kByteColumns);
        }
        QVERIFY(!changed.isEmpty());

        // Rows out of the view's sight are not announced; none while hidden.
        model.setRowsInSight(1, 2);
        changed.clear();
        for (const int id : {0x100, 0x200, 0x300, 0x400})
            model.updateFrame(1, 9500, id, false, false, false, bytes("0102"));
        model.refreshColours();
        QVERIFY(!changed.isEmpty());
        for (const auto& cell : announcedCells())
            QVERIFY(cell.first == 1 || cell.first == 2);
        // A last row before the first means no row is in sight. Frames are still recorded, as the
        // cell text read below shows, but no signal is sent.
        model.setRowsInSight(0, -1);
        changed.clear();
        model.updateFrame(1, 9600, 0x200, false, false, false, bytes("0304"));
        model.refreshColours();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(cellText(model, 1, 0), QStringLiteral("03"));

        // The model's own timer drives the refresh.
        model.setRowsInSight(0, 3);
        changed.clear();
        model.updateFrame(1, 9620, 0x400, false, false, false, bytes("04"));
        QVERIFY(changed.wait(500));
    }

    void statistics_data()
    {
        QTest::addColumn<QList<int>>("timesMs");
        QTest::addColumn<QStringList>("cells"); // Count, Period, Min, Max, Jitter
        // A period needs two frames, so all period cells are blank after the first one. Zeros
        // there would read as a measured value.
        QTest::newRow("one frame: no period yet") << QList<int>{100} << QStringList{"1", "", "", "", ""};
        QTest::newRow("steady 10 ms") << QList<int>{0, 10, 20, 30} << QStringList{"4", "10.0", "10", "10", "0.0"};
        // Periods 10, 10, 30: mean 16.7, spread sqrt(800/9).
        QTest::newRow("one late frame") << QList<int>{0, 10, 20, 50} << QStringList{"4", "16.7", "10", "30", "9.4"};
        // The periods are 5, 15, 5, 15 with a mean of 10, each 5 away from it. Jitter is the root
        // mean square over all n periods, giving 5.0; dividing by n - 1 would give 5.8.
        QTest::newRow("alternating 5 and 15") << QList<int>{0, 5, 20, 25, 40}
                                              << QStringList{"5", "10.0", "5", "15", "5.0"};
        // A device restart: the backward step is no period, the next counts again.
        QTest::newRow("device time goes back") << QList<int>{1000, 1010, 500, 510}
                                               << QStringList{"4", "10.0", "10", "10", "0.0"};
        // A step of 0 does count as a period, unlike a negative one, so the cells show zeros
        // instead of staying blank.
        QTest::newRow("same millisecond") << QList<int>{5, 5} << QStringList{"2", "0.0", "0", "0", "0.0"};
        QTest::newRow("negative device times") << QList<int>{-20, -10, 0}
                                               << QStringList{"3", "10.0", "10", "10", "0.0"};
        // The step is 4294967295 ms, more than an int can hold, so the difference has to be taken
        // in a wider type. The mean shows it in full, while the minimum and maximum are capped at
        // 2147483647.
        QTest::newRow("whole int range")
            << QList<int>{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}
            << QStringList{"2", "4294967295.0", "2147483647", "2147483647", "0.0"};
    }

    void statistics()
    {
        QFETCH(QList<int>, timesMs);
        QFETCH(QStringList, cells);
        CandumpViewModel model;
        for (const int t : timesMs) {
            model.updateFrame(1, t, 0x100, false, false, false, bytes("00"));
            // Another id between, which must not disturb the periods of 0x100.
            model.updateFrame(2, t, 0x200, false, false, false, bytes("00"));
        }
        QCOMPARE(model.rowCount(), 2);
        QStringList shown;
        // Count, Period, Min, Max and Jitter. Row 0 is 0x100, because it sorts before the
        // interleaved 0x200.
        for (int c = 11; c <= 15; ++c)
            shown << cellText(model, 0, c);
        QCOMPARE(shown, cells);
    }

    // Steps a hand-driven host clock through fresh, stale and live again. Device time barely moves
    // here, which shows that greying does not depend on it.
    void ageAndStaleRowsFollowTheHostClock()
    {
        // The lambda reads this variable by reference, so assigning to it moves the model's clock.
        // It is declared before the model and therefore outlives it.
        qint64 clockMs = 1000;
        CandumpViewModel model;
        model.setClock([&] { return clockMs; });
        model.setStaleAfterMs(5000);
        model.updateFrame(1, 0, 0x100, false, false, false, bytes("00"));
        model.updateFrame(1, 0, 0x200, false, false, false, bytes("00"));
        QCOMPARE(cellText(model, 0, CandumpViewModel::kAgeColumn), QStringLiteral("0.0"));
        model.refreshColours();

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        clockMs = 3500;
        model.updateFrame(1, 10, 0x200, false, false, false, bytes("00"));
        // 0x100 was last received at 1000 and the clock reads 3500, hence 2.5 s. 0x200 has just
        // arrived.
        QCOMPARE(cellText(model, 0, CandumpViewModel::kAgeColumn), QStringLiteral("2.5"));
        QCOMPARE(cellText(model, 1, CandumpViewModel::kAgeColumn), QStringLiteral("0.0"));

        // Exactly the limit is not stale yet; a millisecond more is.
        clockMs = 6000;
        QVERIFY(!model.data(model.index(0, 3), Qt::BackgroundRole).isValid());
        model.refreshColours();
        // Picks out whole-row repaints by their shape, from column 0 to the one before Age.
        // Ordinary statistics or fade updates cover fewer columns and are skipped.
        const auto backgroundAnnouncements = [&] {
            QList<QPair<int, int>> rows;
            // A row turning stale or live is repainted whole.
            for (const QList<QVariant>& signal : changed)
                if (signal[0].value<QModelIndex>().column() == 0
                    && signal[1].value<QModelIndex>().column() == CandumpViewModel::kAgeColumn - 1)
                    rows.append({signal[0].value<QModelIndex>().row(), signal[1].value<QModelIndex>().row()});
            return rows;
        };
        QVERIFY(backgroundAnnouncements().isEmpty());
        clockMs = 6001;
        model.refreshColours();
        // At 6001 row 0 has been silent for 5001 ms, over the 5000 ms limit. Row 1 was heard at
        // 3500, only 2501 ms ago, and stays live.
        QCOMPARE(backgroundAnnouncements(), (QList<QPair<int, int>>{{0, 0}}));
        for (int c = 0; c < model.columnCount(); ++c)
            QCOMPARE(model.data(model.index(0, c), Qt::BackgroundRole).value<QColor>(), QColor(0xd8, 0xd8, 0xd8));
        QVERIFY(!model.data(model.index(1, 0), Qt::BackgroundRole).isValid());
        // Greyed, not removed; the bytes keep their own colour rule.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(cellText(model, 0, 0), QStringLiteral("00"));

        // Announced once, not at every refresh.
        model.refreshColours();
        // The spy has not been cleared since it was created, so a total of 1 proves that the
        // second refresh added nothing.
        QCOMPARE(backgroundAnnouncements().size(), 1);

        // A frame brings it back.
        model.updateFrame(1, 20, 0x100, false, false, false, bytes("00"));
        QVERIFY(!model.data(model.index(0, 0), Qt::BackgroundRole).isValid());
        QCOMPARE(cellText(model, 0, CandumpViewModel::kAgeColumn), QStringLiteral("0.0"));

        // A shorter limit greys the other row at the next refresh.
        model.refreshColours();
        model.setStaleAfterMs(1000);
        model.refreshColours();
        // Row 1 has been silent for 2501 ms, past the new 1000 ms limit, while row 0 was heard at
        // the current clock value and is not affected.
        QCOMPARE(backgroundAnnouncements().last(), (QPair<int, int>{1, 1}));
        QVERIFY(model.data(model.index(1, 0), Qt::BackgroundRole).isValid());
    }

    // Runs on the real host clock and the model's own timer. The refresh stops once nothing can
    // change without a new frame, and each frame has to start it again; otherwise the fade or the
    // greying would hang halfway.
    void idleRefreshSleepsAndTheNextFrameFinishesTheFade()
    {
        CandumpViewModel model;
        model.setStaleAfterMs(200);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.updateFrame(1, 0, 0x100, false, false, false, bytes("11"));
        QVERIFY(model.isRefreshScheduled());
        // True when a signal covers row 0 and the given column and also lists the given role.
        // Checking the role separates a background change from a mere colour step in the same
        // cell.
        const auto announced = [&](int column, int role) {
            for (const QList<QVariant>& signal : changed) {
                const auto from = signal[0].value<QModelIndex>();
                const auto to = signal[1].value<QModelIndex>();
                if (from.row() <= 0 && to.row() >= 0 && from.column() <= column && to.column() >= column
                    && signal[2].value<QVector<int>>().contains(role))
                    return true;
            }
            return false;
        };
        // Without another frame the row still turns grey on time, then
        // nothing is left to refresh.
        QTRY_VERIFY_WITH_TIMEOUT(announced(3, Qt::BackgroundRole), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRefreshScheduled(), 1000);
        // The fade runs on device time, which stood still meanwhile.
        QCOMPARE(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>().red(), 255);

        // The next frame, of another id, moves device time past the fade:
        // the faded bytes of the first row are announced.
        changed.clear();
        // Device time jumps from 0 to 4000, past the 3000 ms fade. Row 0 gets no frame of its own,
        // yet its cells have to be repainted to reach black.
        model.updateFrame(1, 4000, 0x200, false, false, false, bytes("22"));
        QVERIFY(model.isRefreshScheduled());
        QTRY_VERIFY_WITH_TIMEOUT(announced(0, Qt::ForegroundRole), 1000);
        QCOMPARE(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>().red(), 0);

        // A paused view schedules nothing until it resumes.
        model.setPaused(true);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRefreshScheduled(), 1000);
        // Resuming schedules a refresh by itself, without waiting for a frame, since rows may have
        // aged or changed during the pause.
        model.setPaused(false);
        QVERIFY(model.isRefreshScheduled());
    }

    // A row is identified by number, by standard or extended, and by bus. FD and bit rate
    // switching are not part of that: the last frame is FD but lands in the row of the earlier
    // extended 0x100, giving Count 2 and the type of the latest frame.
    void standardAndExtendedIdsOfOneNumberAreTwoRows()
    {
        CandumpViewModel model;
        model.updateFrame(1, 0, 0x100, true, false, false, bytes("ee"));
        model.updateFrame(1, 1, 0x100, false, false, false, bytes("55"));
        model.updateFrame(2, 2, 0x0ff, true, true, true, bytes("01"));
        model.updateFrame(1, 3, 0x100, true, true, false, bytes("ef"));
        QCOMPARE(model.rowCount(), 3);
        // By id, the standard one first.
        const QStringList headersExpected{"0x000000ff", "0x100", "0x00000100"};
        const QStringList types{"ext FD BRS", "std", "ext FD"};
        const QStringList firstBytes{"01", "55", "ef"};
        const QStringList counts{"1", "1", "2"};
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(rowHeader(model, r), headersExpected[r]);
            QCOMPARE(cellText(model, r, CandumpViewModel::kTypeColumn), types[r]);
            QCOMPARE(cellText(model, r, 0), firstBytes[r]);
            QCOMPARE(cellText(model, r, 11), counts[r]);
        }
    }

    void busesColumnListsEveryBusOfTheId()
    {
        CandumpViewModel model;
        model.setMergeBuses(true);
        // Buses arrive as 2, 0, 1, 2 but are listed in ascending order without repeats, while the
        // CAN column follows the latest frame.
        model.updateFrame(2, 0, 0x123, false, false, false, bytes("01"));
        QCOMPARE(cellText(model, 0, CandumpViewModel::kBusesColumn), QStringLiteral("2"));
        model.updateFrame(0, 1, 0x123, false, false, false, bytes("01"));
        model.updateFrame(1, 2, 0x123, false, false, false, bytes("01"));
        model.updateFrame(2, 3, 0x123, false, false, false, bytes("01"));
        QCOMPARE(cellText(model, 0, CandumpViewModel::kBusesColumn), QStringLiteral("0 1 2"));
        QCOMPARE(cellText(model, 0, 9), QStringLiteral("CAN2"));
        // A bus number outside 0..31 still shows in "CAN" and breaks nothing.
        model.updateFrame(-1, 4, 0x123, false, false, false, bytes("01"));
        model.updateFrame(40, 5, 0x123, false, false, false, bytes("01"));
        QCOMPARE(cellText(model, 0, 9), QStringLiteral("CAN40"));
        QCOMPARE(cellText(model, 0, CandumpViewModel::kBusesColumn), QStringLiteral("0 1 2"));
    }

    void fdBytesPastB7_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("text");
        QTest::newRow("classic 8 bytes") << QByteArray::fromHex("0001020304050607") << "";
        QTest::newRow("FD 12 bytes") << QByteArray::fromHex("000102030405060708090a0b") << "08 09 0a 0b";
        QByteArray full;
        QString fullText;
        // Bytes go 0x00, 0x03 and so on up to 0xbd, so no two are equal and a shifted column would
        // show. The expected text starts at byte 8 with "18", then " 1b".
        for (int i = 0; i < 64; ++i) {
            full.append(char(i * 3));
            if (i >= 8)
                fullText += QStringLiteral("%1%2").arg(i > 8 ? " " : "").arg(i * 3 & 0xff, 2, 16, QLatin1Char('0'));
        }
        QTest::newRow("FD 64 bytes") << full << fullText;
    }

    void fdBytesPastB7()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, text);
        CandumpViewModel model;
        // toStdString() on a QByteArray keeps its length, which matters because these payloads
        // start with a zero byte.
        model.updateFrame(1, 0, 0x321, false, true, true, payload.toStdString());
        QCOMPARE(cellText(model, 0, CandumpViewModel::kFdBytesColumn), text);
        QCOMPARE(cellText(model, 0, 8), QString::number(payload.size()));
        // Reads byte 7 unconditionally, so every data row needs at least eight bytes. The uchar
        // cast keeps values from 0x80 up from turning negative.
        QCOMPARE(cellText(model, 0, 7), QStringLiteral("%1").arg(uchar(payload[7]), 2, 16, QLatin1Char('0')));
    }

    // All bytes past B7 share one cell, whose foreground colour follows the youngest change among
    // them. Changing byte 15 alone brings the cell back to 255, while B0, unchanged for 3000 ms,
    // has faded to 0.
    void fdBytesColumnFadesWithItsLatestChange()
    {
        CandumpViewModel model;
        const QByteArray first = QByteArray::fromHex("00000000000000001111111111111111");
        model.updateFrame(1, 0, 0x654, false, true, false, first.toStdString());
        model.updateFrame(1, 1500, 0x654, false, true, false, first.toStdString());
        QCOMPARE(cellRed(model, 0, CandumpViewModel::kFdBytesColumn), 127);
        QByteArray second = first;
        second[15] = char(0x22);
        model.updateFrame(1, 3000, 0x654, false, true, false, second.toStdString());
        QCOMPARE(cellRed(model, 0, CandumpViewModel::kFdBytesColumn), 255);
        QCOMPARE(cellRed(model, 0, 0), 0);
        // A shorter frame leaves no bytes past B7: black, no text.
        model.updateFrame(1, 3001, 0x654, false, true, false, bytes("01"));
        QCOMPARE(cellText(model, 0, CandumpViewModel::kFdBytesColumn), QString());
        QCOMPARE(model.data(model.index(0, CandumpViewModel::kFdBytesColumn), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    }

    // Filtering works on the shown rows alone. Records of hidden identifiers go on counting, so
    // the row numbers in signals have to be shown positions rather than positions among all
    // records.
    void filterHidesRowsButKeepsCounting()
    {
        CandumpViewModel model;
        model.setClock([] { return qint64(0); });
        for (const int id : {0x100, 0x200, 0x300, 0x7e8})
            model.updateFrame(1, 0, id, false, false, false, bytes("00"));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.refreshColours();
        changed.clear();

        // Terms are hexadecimal. 0x100 lies outside the range 200 to 7ff, and 0x7e8 lies inside
        // but is taken out by the exclusion, which leaves 0x200 and 0x300.
        model.setIdFilter(CanIdFilter::parse(QStringLiteral("200-7ff !7e8")));
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(rowHeader(model, 0), QStringLiteral("0x200"));
        QCOMPARE(rowHeader(model, 1), QStringLiteral("0x300"));

        // A hidden id is recorded; a shown one is announced at its shown row.
        model.updateFrame(1, 10, 0x100, false, false, false, bytes("01"));
        model.updateFrame(1, 10, 0x300, false, false, false, bytes("01"));
        model.refreshColours();
        // 0x300 is the third record but the second shown row. The signal has to cover shown row 1
        // from column 0, and the loop below makes sure that no signal names a row beyond the two
        // shown.
        QVERIFY(std::any_of(changed.begin(), changed.end(), [&](const QList<QVariant>& signal) {
            const QModelIndex first = signal[0].value<QModelIndex>();
            return first.column() == 0 && first.row() <= 1 && signal[1].value<QModelIndex>().row() >= 1;
        }));
        for (const QList<QVariant>& signal : changed)
            QVERIFY(signal[1].value<QModelIndex>().row() <= 1);

        // New ids: only the accepted one enters, at its sorted shown place.
        model.updateFrame(1, 20, 0x050, false, false, false, bytes("02"));
        model.updateFrame(1, 20, 0x250, false, false, false, bytes("02"));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first()[1].toInt(), 1);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(rowHeader(model, 1), QStringLiteral("0x250"));

        // Clearing the filter brings every row back with all its frames.
        model.setIdFilter(CanIdFilter());
        QCOMPARE(model.rowCount(), 6);
        const QStringList ids{"0x050", "0x100", "0x200", "0x250", "0x300", "0x7e8"};
        for (int r = 0; r < 6; ++r)
            QCOMPARE(rowHeader(model, r), ids[r]);
        // 0x100 was hidden when its second frame came at 10 ms. Count, payload and period all
        // include that frame.
        QCOMPARE(cellText(model, 1, 11), QStringLiteral("2"));
        QCOMPARE(cellText(model, 1, 0), QStringLiteral("01"));
        QCOMPARE(cellText(model, 1, 12), QStringLiteral("10.0"));
    }

    // Pause freezes what is shown, not what is recorded. Text, colours, ages and rows stay at the
    // moment of pausing, and resuming swaps in the live records with everything received
    // meanwhile.
    void pausedViewHoldsWhatItShowed()
    {
        qint64 clockMs = 0;
        CandumpViewModel model;
        model.setClock([&] { return clockMs; });
        model.updateFrame(1, 0, 0x100, false, false, false, bytes("11"));
        model.updateFrame(1, 0, 0x300, false, false, false, bytes("33"));

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setPaused(true);
        QVERIFY(model.isPaused());
        // Pausing may itself announce cells, so the spy is emptied before the silent stretch
        // begins.
        changed.clear();
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        clockMs = 1500;
        model.updateFrame(1, 1500, 0x100, false, false, false, bytes("12"));
        // A new identifier during the pause must not add a row. It shows up at its sorted place
        // after resuming.
        model.updateFrame(2, 1500, 0x200, false, false, false, bytes("22"));
        model.refreshColours();
        QVERIFY(changed.isEmpty());
        QVERIFY(inserted.isEmpty());
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(rowHeader(model, 1), QStringLiteral("0x300"));
        QCOMPARE(cellText(model, 0, 0), QStringLiteral("11"));
        QCOMPARE(cellText(model, 0, 11), QStringLiteral("1"));
        // The host clock has moved on to 1500, yet the age stays at its value from the pause.
        // Otherwise held rows would slowly turn grey.
        QCOMPARE(cellText(model, 0, CandumpViewModel::kAgeColumn), QStringLiteral("0.0"));
        QCOMPARE(cellRed(model, 0, 0), 255); // the fade stands still too
        QCOMPARE(cellText(model, 0, 10), QStringLiteral("0.000"));

        // A filter set while paused applies to the held rows.
        model.setIdFilter(CanIdFilter::parse(QStringLiteral("300")));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(cellText(model, 0, 0), QStringLiteral("33"));
        model.setIdFilter(CanIdFilter());

        // Resume shows everything recorded meanwhile.
        model.setPaused(false);
        QVERIFY(!model.isPaused());
        // Two filter changes during the pause and the resume itself make three resets.
        QCOMPARE(reset.count(), 3);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(rowHeader(model, 1), QStringLiteral("0x200"));
        QCOMPARE(cellText(model, 0, 0), QStringLiteral("12"));
        QCOMPARE(cellText(model, 0, 11), QStringLiteral("2"));
        // The period spans the pause, from the frame at 0 to the one at 1500, because the
        // statistics kept running.
        QCOMPARE(cellText(model, 0, 12), QStringLiteral("1500.0"));
        // 0x300 is now row 2, since 0x200 came in before it. Its byte last changed at 0 and device
        // time is 1500, half way through the fade.
        QCOMPARE(cellRed(model, 2, 0), 127);
        QCOMPARE(cellText(model, 2, CandumpViewModel::kAgeColumn), QStringLiteral("1.5"));

        // Live again: frames are announced.
        model.updateFrame(1, 1600, 0x300, false, false, false, bytes("34"));
        model.refreshColours();
        QVERIFY(!changed.isEmpty());
    }

    // Building the window does not show it; that is left to the caller. The table works on the
    // very model passed in, with no proxy between, so view rows are model rows.
    void windowShowsTheModel()
    {
        CandumpViewModel model;
        CandumpWindow window(&model);
        QCOMPARE(window.objectName(), QStringLiteral("CandumpWindow"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Live CAN frames, one row per id"));
        QVERIFY(!window.isVisible());
        auto view = window.findChild<QTableView*>(QStringLiteral("tableView"));
        QVERIFY(view);
        QCOMPARE(view->model(), &model);
    }

    void firstSizeShowsEveryColumn()
    {
        CandumpViewModel model;
        std::string payload;
        for (int i = 0; i < 64; ++i)
            payload.push_back(char(0xa0 + i));
        // Uses long values where width matters: an eight-digit identifier, a two-digit bus, the
        // longest type text and a time of 1234567.890 s. A narrow column would cut one of them.
        model.updateFrame(10, 1234567890, 0x18fef100, true, true, true, payload);
        for (int t = 0; t < 3; ++t)
            model.updateFrame(1, 1234567890 + t * 10000, 0x7df, false, false, false, bytes("0102"));
        CandumpWindow window(&model);
        window.show();
        // Column positions and the viewport width are final only after the window has been laid
        // out and exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* view = window.findChild<QTableView*>(QStringLiteral("tableView"));
        const QFontMetrics metrics = view->fontMetrics();
        // All 56 bytes past B7 have room in their column, which starts in
        // sight; the table scrolls sideways to its end.
        const int fdColumn = CandumpViewModel::kFdBytesColumn;
        QVERIFY(metrics.horizontalAdvance(cellText(model, 0, fdColumn)) < view->columnWidth(fdColumn));
        QVERIFY(view->columnViewportPosition(fdColumn) < view->viewport()->width());
        for (int c = 0; c < fdColumn; ++c) {
            const int start = view->columnViewportPosition(c);
            // Each column before the FD bytes has to lie wholly inside the viewport, so that none
            // needs scrolling at first.
            QVERIFY2(start >= 0 && start + view->columnWidth(c) <= view->viewport()->width(), qPrintable(QString::number(c)));
            // Every text but the long tail of FD bytes fits its cell, on
            // every row (the periods are on the row seen three times).
            for (int r = 0; r < model.rowCount() && c != CandumpViewModel::kFdBytesColumn; ++r) {
                const QString text = cellText(model, r, c);
                QVERIFY2(metrics.horizontalAdvance(text) < view->columnWidth(c), qPrintable(text));
            }
        }
        QVERIFY(view->verticalHeader()->width() > metrics.horizontalAdvance(QStringLiteral("0x18fef100")));
    }

    // Checks actual pixels, since a delegate could ignore the roles the model returns. The second
    // frame moves device time to 5000 and comes at host time 10000, so row 0 is both faded and
    // stale while row 1 is new.
    void cellsAreDrawnInTheirColours()
    {
        qint64 clockMs = 0;
        CandumpViewModel model;
        model.setClock([&] { return clockMs; });
        model.updateFrame(1, 0, 0x100, false, false, false, bytes("8888888888888888"));
        clockMs = 10000;
        model.updateFrame(1, 5000, 0x200, false, false, false, bytes("8888888888888888"));
        CandumpWindow window(&model);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* view = window.findChild<QTableView*>(QStringLiteral("tableView"));
        const QImage image = view->viewport()->grab().toImage();
        const auto cellPixels = [&](int row, int column) {
            // One pixel is trimmed on each side to keep grid lines out. The first pixel is then
            // the top left corner of the cell, expected to show background and no text.
            const QRect cell = view->visualRect(model.index(row, column)).adjusted(1, 1, -1, -1);
            QList<QColor> pixels;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    pixels.append(image.pixelColor(x, y));
            return pixels;
        };
        // Row 0 went silent 10 s ago: grey behind; its bytes have faded to black.
        const QList<QColor> stale = cellPixels(0, 2);
        QCOMPARE(stale.first(), QColor(0xd8, 0xd8, 0xd8));
        // Dark pixels prove that the text is there at all. The next check alone would also pass on
        // an empty cell.
        QVERIFY(std::any_of(stale.begin(), stale.end(), [](const QColor& c) { return c.value() < 0x60; }));
        QVERIFY(std::none_of(stale.begin(), stale.end(), [](const QColor& c) { return c.red() > c.green() + 60; }));
        // Row 1 is live and its bytes are new: the base colour behind, red text.
        const QList<QColor> fresh = cellPixels(1, 2);
        QCOMPARE(fresh.first(), view->palette().color(QPalette::Base));
        // Anti-aliasing blends glyph edges with the background, so one clearly red pixel is enough
        // and no exact colour is required.
        QVERIFY(std::any_of(fresh.begin(), fresh.end(), [](const QColor& c) {
            return c.red() > 150 && c.green() < 80 && c.blue() < 80;
        }));
    }

    void windowControlsDriveTheModel()
    {
        CandumpViewModel model;
        for (const int id : {0x100, 0x200, 0x7e8})
            model.updateFrame(1, 0, id, false, false, false, bytes("00"));
        CandumpWindow window(&model);
        auto* filter = window.findChild<QLineEdit*>(QStringLiteral("idFilter"));
        auto* status = window.findChild<QLabel*>(QStringLiteral("filterStatus"));
        auto* pause = window.findChild<QPushButton*>(QStringLiteral("pause"));
        auto* stale = window.findChild<QSpinBox*>(QStringLiteral("staleSeconds"));
        QVERIFY(filter && status && pause && stale);

        // keyClicks() enters one character at a time, and the filter is applied while typing. An
        // exclusion alone accepts all other identifiers, hence two rows.
        QTest::keyClicks(filter, QStringLiteral("!7e8"));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(status->text(), QString());
        // Half typed: the term is named and left out, the rest applies.
        QTest::keyClicks(filter, QStringLiteral(" 1-"));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(status->text(), QStringLiteral("Ignored, not an id or range: 1-"));
        // Completes the half-typed term to 1-1ff. Together with !7e8 it leaves just 0x100, and the
        // message disappears.
        QTest::keyClicks(filter, QStringLiteral("1ff"));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(status->text(), QString());

        QCOMPARE(pause->text(), QStringLiteral("Pause"));
        pause->click();
        QVERIFY(model.isPaused());
        QCOMPARE(pause->text(), QStringLiteral("Resume"));
        pause->click();
        QVERIFY(!model.isPaused());
        QCOMPARE(pause->text(), QStringLiteral("Pause"));

        // The grey limit reaches the model.
        qint64 clockMs = 0;
        model.setClock([&] { return clockMs; });
        model.updateFrame(1, 1, 0x100, false, false, false, bytes("00"));
        clockMs = 2500;
        QVERIFY(!model.data(model.index(0, 0), Qt::BackgroundRole).isValid());
        // The control counts seconds and the model milliseconds. 2500 ms of silence is within the
        // limit in force so far, but beyond the 2000 ms that 2 stands for.
        stale->setValue(2);
        QVERIFY(model.data(model.index(0, 0), Qt::BackgroundRole).isValid());
    }
    // When device time jumps back, change times from before the jump would lie in the future and
    // leave each byte at full red. The ages are carried over instead and continue from the new
    // time.
    void restartKeepsTheFadeAndStartsNoPeriod()
    {
        CandumpViewModel model;
        // An hour of uptime, then the device restarts and counts from 0.
        model.updateFrame(1, 3600000, 0x100, false, false, false, bytes("1122"));
        model.updateFrame(1, 3601500, 0x100, false, false, false, bytes("1133"));
        model.updateFrame(1, 100, 0x100, false, false, false, bytes("1133"));
        // Unchanged bytes keep the ages they had, not full red for an hour.
        QCOMPARE(cellRed(model, 0, 0), 127);
        QCOMPARE(cellRed(model, 0, 1), 255);
        model.updateFrame(1, 1600, 0x100, false, false, false, bytes("1133"));
        // Another 1500 ms on the restarted clock takes B0 to 3000 ms, fully faded, and B1 to 1500
        // ms.
        QCOMPARE(cellRed(model, 0, 0), 0);
        QCOMPARE(cellRed(model, 0, 1), 127);
        QCOMPARE(cellText(model, 0, CandumpViewModel::kTimeColumn), QStringLiteral("1.600"));
        // The backward step is no period; the next one is.
        QCOMPARE(cellText(model, 0, CandumpViewModel::kCountColumn), QStringLiteral("4"));
        // Both forward steps are 1500 ms: 3600000 to 3601500 and 100 to 1600. The jump back
        // between them leaves no trace in the maximum or the last period.
        QCOMPARE(cellText(model, 0, CandumpViewModel::kMaxPeriodColumn), QStringLiteral("1500"));
        QCOMPARE(cellText(model, 0, CandumpViewModel::kLastPeriodColumn), QStringLiteral("1500"));
    }

    void resetStartsTheStatisticsWindowAnew()
    {
        CandumpViewModel model;
        int t = 0;
        for (int i = 0; i < 100; ++i, t += 10)
            model.updateFrame(1, t, 0x100, false, false, false, bytes("01"));
        // An 80 s silence.
        t += 80000;
        model.updateFrame(1, t, 0x100, false, false, false, bytes("01"));
        QCOMPARE(cellText(model, 0, CandumpViewModel::kMaxPeriodColumn), QStringLiteral("80010"));
        QCOMPARE(cellText(model, 0, CandumpViewModel::kLastPeriodColumn), QStringLiteral("80010"));

        // Clears counts and periods but keeps the row, its payload and the time of its last frame.
        // The long silence must no longer show in the maximum.
        model.resetStatistics();
        QCOMPARE(cellText(model, 0, CandumpViewModel::kCountColumn), QStringLiteral("0"));
        QCOMPARE(cellText(model, 0, CandumpViewModel::kPeriodColumn), QString());
        QCOMPARE(cellText(model, 0, CandumpViewModel::kHzColumn), QString());
        // The payload stays.
        QCOMPARE(cellText(model, 0, 0), QStringLiteral("01"));
        for (int i = 0; i < 5; ++i)
            model.updateFrame(1, t += 10, 0x100, false, false, false, bytes("01"));
        const QStringList cells{cellText(model, 0, CandumpViewModel::kCountColumn),
                                cellText(model, 0, CandumpViewModel::kPeriodColumn),
                                cellText(model, 0, CandumpViewModel::kMinPeriodColumn),
                                cellText(model, 0, CandumpViewModel::kMaxPeriodColumn),
                                cellText(model, 0, CandumpViewModel::kLastPeriodColumn),
                                cellText(model, 0, CandumpViewModel::kHzColumn)};
        // The first frame after the reset counts its period from the one before.
        QCOMPARE(cells, (QStringList{"5", "10.0", "10", "10", "10", "100.0"}));
    }

    void sortsByAnyColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("rows");
        // Ids 0x300 (3 frames, 20 ms), 0x100 (2, 50 ms), 0x00000200 ext (1).
        QTest::newRow("id order") << -1 << int(Qt::AscendingOrder)
                                  << QStringList{"0x100", "0x00000200", "0x300"};
        QTest::newRow("id order, descending") << -1 << int(Qt::DescendingOrder)
                                              << QStringList{"0x300", "0x00000200", "0x100"};
        QTest::newRow("count, descending") << int(CandumpViewModel::kCountColumn) << int(Qt::DescendingOrder)
                                           << QStringList{"0x300", "0x100", "0x00000200"};
        // 0x200 has a single frame and so no period. The missing value sorts before every number
        // in ascending order.
        QTest::newRow("period") << int(CandumpViewModel::kPeriodColumn) << int(Qt::AscendingOrder)
                                << QStringList{"0x00000200", "0x300", "0x100"};
        QTest::newRow("B0") << 0 << int(Qt::AscendingOrder) << QStringList{"0x00000200", "0x300", "0x100"};
        // "ext" comes before "std" when descending. The two standard rows tie and stay in
        // ascending identifier order, so the direction does not turn the tie-break round.
        QTest::newRow("type") << int(CandumpViewModel::kTypeColumn) << int(Qt::DescendingOrder)
                              << QStringList{"0x00000200", "0x100", "0x300"};
    }

    void sortsByAnyColumn()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, rows);
        qint64 clockMs = 0;
        CandumpViewModel model;
        model.setClock([&] { return clockMs; });
        for (int t : {0, 20, 40})
            model.updateFrame(1, t, 0x300, false, false, false, bytes("05"));
        for (int t : {0, 50})
            model.updateFrame(1, t, 0x100, false, false, false, bytes("09"));
        // Sent as extended, which is why its header reads 0x00000200 in the expected lists, in
        // contrast to the two standard identifiers.
        model.updateFrame(1, 60, 0x200, true, false, false, bytes("01"));
        model.sort(column, Qt::SortOrder(order));
        QStringList shown;
        for (int r = 0; r < model.rowCount(); ++r)
            shown << rowHeader(model, r);
        QCOMPARE(shown, rows);
    }

    // Re-sorting is held back so rows don't jump about while frames pour in. When it happens,
    // persistent indexes have to move with their rows, or a selection would end up on another
    // identifier.
    void liveSortFollowsTheValuesAndKeepsTheSelection()
    {
        qint64 clockMs = 0;
        CandumpViewModel model;
        model.setClock([&] { return clockMs; });
        model.updateFrame(1, 0, 0x100, false, false, false, bytes("01"));
        model.updateFrame(1, 0, 0x200, false, false, false, bytes("01"));
        model.sort(CandumpViewModel::kCountColumn, Qt::DescendingOrder);
        // Stands in for a selected row. With both counts at 1, the tie puts 0x200 at row 1.
        const QPersistentModelIndex held = model.index(1, 0);
        QCOMPARE(rowHeader(model, 1), QStringLiteral("0x200"));
        for (int t = 1; t <= 3; ++t)
            model.updateFrame(1, t, 0x200, false, false, false, bytes("01"));
        // Not re-sorted at every frame, but within a second.
        model.refreshColours();
        // 0x200 now has four frames against one, but the host clock has not moved since the sort,
        // so the old order stands.
        QCOMPARE(rowHeader(model, 0), QStringLiteral("0x100"));
        clockMs = 1000;
        model.updateFrame(1, 4, 0x200, false, false, false, bytes("01"));
        model.refreshColours();
        QCOMPARE(rowHeader(model, 0), QStringLiteral("0x200"));
        // The persistent index has followed 0x200 from row 1 to row 0.
        QCOMPARE(held.row(), 0);
        // A new id enters at its sorted place; equal counts keep the id order.
        model.updateFrame(1, 5, 0x050, false, false, false, bytes("01"));
        // Counts are now 5, 1 and 1. 0x050 ties with 0x100 and precedes it by identifier; it gets
        // that place on arrival, without waiting for the next re-sort.
        QCOMPARE(rowHeader(model, 1), QStringLiteral("0x050"));
        QCOMPARE(rowHeader(model, 2), QStringLiteral("0x100"));
    }

    // Behind the single colour of the FD cell, each of the 64 bytes keeps its own change time.
    // byteColour() exposes that, and the delegate needs it to draw the bytes one by one.
    void everyByteHasItsOwnColour()
    {
        CandumpViewModel model;
        std::string payload(64, '\0');
        model.updateFrame(1, 0, 0x123, false, true, true, payload);
        payload[40] = 1;
        payload[63] = 2;
        model.updateFrame(1, 1500, 0x123, false, true, true, payload);
        // This pointer is read again after the next updateFrame(), so a further frame of the same
        // identifier has to update the record in place.
        const CanbusFrameData* record = model.shownRecord(0);
        QVERIFY(record);
        QCOMPARE(model.byteColour(*record, 8).red(), 127);
        QCOMPARE(model.byteColour(*record, 39).red(), 127);
        QCOMPARE(model.byteColour(*record, 40).red(), 255);
        QCOMPARE(model.byteColour(*record, 63).red(), 255);
        // The bits the last change flipped, for the bit view.
        QCOMPARE(int(record->changedBits[40]), 0x01);
        payload[40] = 0x0f;
        model.updateFrame(1, 1600, 0x123, false, true, true, payload);
        // The old value 0x01 against the new 0x0f differs in 0x0e. The mask describes the latest
        // change alone and is not added to the earlier 0x01.
        QCOMPARE(int(record->changedBits[40]), 0x0e);
        // 0x0f is 0000 1111. The upper four bits are plain, and the first changed bit after them
        // starts the highlighting.
        QVERIFY(canBitViewHtml(*record).contains(QStringLiteral("B40 0000 <b style=\"color:#d00000\">1</b>")));
        QVERIFY(!model.shownRecord(1));
    }

    void fdBytesAreDrawnByteByByte()
    {
        CandumpViewModel model;
        std::string payload(16, '\0');
        model.updateFrame(1, 0, 0x123, false, true, false, payload);
        payload[15] = 0x22;
        // 3500 ms have passed, more than the whole fade, so of the bytes past B7 only the changed
        // byte 15 can be red.
        model.updateFrame(1, 3500, 0x123, false, true, false, payload);
        CandumpWindow window(&model);
        // Wide enough to bring the FD column into the viewport, since the grabbed image contains
        // nothing that is scrolled out.
        window.resize(1800, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* view = window.findChild<QTableView*>(QStringLiteral("tableView"));
        const QImage image = view->viewport()->grab().toImage();
        const QRect cell = view->visualRect(model.index(0, CandumpViewModel::kFdBytesColumn));
        const int step = CandumpCellDelegate::fdByteStep(view->fontMetrics());
        const auto redIn = [&](int byte) {
            // Repeats the drawing layout: text begins 3 pixels into the cell and each byte takes
            // one step, with byte 8 in the first slot. Byte 15 starts at 3 + 7 * step. A change to
            // the delegate's margin has to be made here too.
            const int left = cell.left() + 3 + (byte - 8) * step;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = left; x < left + step; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.red() > 150 && c.green() < 80)
                        return true;
                }
            return false;
        };
        QVERIFY(redIn(15));
        // Byte 14 is the immediate neighbour, so this catches colour spilling over or slots off by
        // one. Byte 8 guards against colouring the whole cell.
        QVERIFY(!redIn(14));
        QVERIFY(!redIn(8));
    }

    // The trace keeps one row per frame, up to its capacity, in contrast to the one row per
    // identifier above. Odd numbers are extended 0x100 on bus 1, even ones standard 0x200 on bus
    // 0, so each row's origin can be told from its number.
    void traceKeepsTheLatestFrames()
    {
        CanTraceModel trace;
        trace.setCapacity(100);
        for (int i = 0; i < 250; ++i)
            trace.addFrame(i % 2, i, i % 2 ? 0x100 : 0x200, i % 2 == 1, false, false, bytes("0102"));
        // Added frames wait in a batch. flush() turns them into rows now, where the model's timer
        // would do it later.
        trace.flush();
        QCOMPARE(trace.rowCount(), 100);
        // Of the frames 0 to 249 the last 100 remain, so the first row is number 150 and the last
        // is 249, an odd one and therefore extended.
        QCOMPARE(trace.data(trace.index(0, CanTraceModel::TimeColumn)).toString(), QStringLiteral("0.150"));
        QCOMPARE(trace.data(trace.index(99, CanTraceModel::IdColumn)).toString(), QStringLiteral("0x00000100"));
        QCOMPARE(trace.data(trace.index(99, CanTraceModel::KindColumn)).toString(), QStringLiteral("ext"));
        QCOMPARE(trace.data(trace.index(99, CanTraceModel::BytesColumn)).toString(), QStringLiteral("01 02"));
        // More frames push the oldest rows out, a batch at a time.
        QSignalSpy removed(&trace, &QAbstractItemModel::rowsRemoved);
        for (int i = 250; i < 300; ++i)
            trace.addFrame(0, i, 0x200, false, false, false, bytes("03"));
        trace.flush();
        QCOMPARE(trace.rowCount(), 100);
        // Fifty rows go in one removal, so a view adjusts once per batch instead of once per
        // frame.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(trace.data(trace.index(0, CanTraceModel::TimeColumn)).toString(), QStringLiteral("0.200"));

        // The filter applies to what is kept; pause takes no frames.
        trace.setIdFilter(CanIdFilter::parse(QStringLiteral("00000100")));
        // Frames 200 to 299 are kept. Those from 250 on are all 0x200, so the matches are the odd
        // numbers from 201 to 249, which makes 25.
        QCOMPARE(trace.rowCount(), 25);
        trace.setPaused(true);
        // Unlike the table model, a paused trace drops what arrives. This frame matches the filter
        // and would otherwise appear after the pause ends.
        trace.addFrame(1, 400, 0x100, true, false, false, bytes("04"));
        trace.flush();
        QCOMPARE(trace.rowCount(), 25);
        trace.setPaused(false);
        trace.addFrame(1, 401, 0x100, true, true, true, bytes("05"));
        trace.flush();
        // The new frame pushes out the oldest one, number 200. That was a 0x200 already hidden by
        // the filter, so the shown count rises from 25 to 26.
        QCOMPARE(trace.rowCount(), 26);
        QCOMPARE(trace.data(trace.index(25, CanTraceModel::KindColumn)).toString(), QStringLiteral("ext FD BRS"));
    }

    // Never calls flush(), so rows can appear only through the batch timer. The wait after each
    // batch outlasts the timer, and the second round proves that it starts again from idle.
    void traceBatchesAreShownAfterAnIdleSpell()
    {
        CanTraceModel trace;
        for (int batch = 1; batch <= 2; ++batch) {
            trace.addFrame(1, batch, 0x100, false, false, false, bytes("01"));
            QTRY_COMPARE_WITH_TIMEOUT(trace.rowCount(), batch, 1000);
            QTest::qWait(2 * CanTraceModel::kBatchMs);
        }
    }

    void rowsAsTextAndCsv()
    {
        CandumpViewModel model;
        model.setMergeBuses(true);
        model.updateFrame(1, 1000, 0x7df, false, false, false, bytes("0102"));
        model.updateFrame(2, 1010, 0x7df, false, false, false, bytes("0102"));
        model.updateFrame(1, 1000, 0x18fef100, true, false, false, bytes("ff"));
        // Rows are given by their shown position: 0 is 0x7df, merged from two buses, and 1 is
        // 0x18fef100.
        const QString csv = tableText(model, {0, 1}, TableTextFormat::Csv, QStringLiteral("Id"));
        const QStringList lines = csv.split(QStringLiteral("\r\n"));
        // A header, two rows and the empty piece after the final line break, since each line ends
        // in one.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith(QStringLiteral("Id,B0,B1,B2,B3,B4,B5,B6,B7,DLC,CAN,Time,Count,")));
        // Six empty fields stand for B2 to B7, so columns stay aligned with the header. The
        // comparison stops before Age, which depends on the real clock here, and resumes with the
        // type at the line's end.
        QVERIFY(lines[1].startsWith(QStringLiteral("0x7df,01,02,,,,,,,2,CAN2,1.010,2,10.0,10,10,0.0,10,100.0,")));
        QVERIFY(lines[1].endsWith(QStringLiteral(",std,1 2,")));
        QVERIFY(lines[2].startsWith(QStringLiteral("0x18fef100,ff,")));
        QCOMPARE(lines[3], QString());
        const QString tabs = tableText(model, {1}, TableTextFormat::Tabs, QStringLiteral("Id"));
        // The tab format ends its lines with a plain line feed: one after the header and one after
        // the single row.
        QCOMPARE(tabs.count(QLatin1Char('\n')), 2);
        QVERIFY(tabs.section(QLatin1Char('\n'), 1, 1).startsWith(QStringLiteral("0x18fef100\tff\t\t")));
    }
    void windowSortsCopiesAndResets()
    {
        CandumpViewModel model;
        for (int t : {0, 10, 20})
            model.updateFrame(1, t, 0x300, false, false, false, bytes("03"));
        model.updateFrame(1, 0, 0x100, false, false, false, bytes("01"));
        CandumpWindow window(&model);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* view = window.findChild<QTableView*>(QStringLiteral("tableView"));
        QCOMPARE(rowHeader(model, 0), QStringLiteral("0x100"));

        // A click on "Count" sorts by it; a second click turns the order.
        QHeaderView* header = view->horizontalHeader();
        // Header sections have no widget of their own, so the click goes to a computed point 5
        // pixels into the Count section.
        const QPoint count(header->sectionViewportPosition(CandumpViewModel::kCountColumn) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, count);
        // Which direction the first click chooses is left open. The counts are 3 and 1, so a
        // reversed order has to change the first row.
        const QString firstOrder = rowHeader(model, 0);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, count);
        QVERIFY(rowHeader(model, 0) != firstOrder);
        QCOMPARE(QSet<QString>({rowHeader(model, 0), rowHeader(model, 1)}),
                 QSet<QString>({QStringLiteral("0x100"), QStringLiteral("0x300")}));

        // Finds 0x300 again because its row depends on the sort direction just reached.
        const int row300 = rowHeader(model, 0) == QStringLiteral("0x300") ? 0 : 1;
        // One click serves two checks: it selects the row for copying and also makes it the one
        // shown in the bit view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model.index(row300, 2)).center());
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("copyRows")), Qt::LeftButton);
        const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("Id\tB0\tB1")));
        QVERIFY(lines[1].startsWith(QStringLiteral("0x300\t03\t")));
        QVERIFY(lines[1].contains(QStringLiteral("\t3\t10.0\t10\t10\t0.0\t10\t100.0\t")));
        auto* bits = window.findChild<QLabel*>(QStringLiteral("bitView"));
        // 03 is 0000 0011. The six zero bits are plain and the highlighting starts at the first
        // set bit, so the bits set by an identifier's first frame count as changed.
        QVERIFY(bits->text().contains(QStringLiteral("B0  0000 00<b")));

        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("resetStatistics")), Qt::LeftButton);
        QCOMPARE(cellText(model, row300, CandumpViewModel::kCountColumn), QStringLiteral("0"));
        // The button clears the statistics and leaves the payload, as resetStatistics() does on
        // the model.
        QCOMPARE(cellText(model, row300, 0), QStringLiteral("03"));
    }
};

// The window tests need the QApplication this macro creates. The .moc include below belongs here
// because the test class is declared in this source and not in a header.
QTEST_MAIN(CandumpViewModelTest)
#include "candumpviewmodel_test.moc"
