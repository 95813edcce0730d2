/*
 * Fixes the colours of channel graphs and CAN signal graphs, and the channel count that belongs to
 * a selection index. A CAN signal takes the channel rule's colour for 128 + n unless one of the
 * 128 channels already has it, so the tests compare the two functions with each other as well as
 * with fixed values. The count test passes its result on to loggerChannelList and checks the
 * channel numbers it returns.
 */
#include "channelcolours.h"
#include "loggerchannels.h"

#include <QTest>

class ChannelRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void colourRule_data();
    void colourRule();
    void colourComponentsStayInRange();
    void canSignalColours_data();
    void canSignalColours();
    void canSignalColoursNeverRepeatAChannel();
    void channelCount_data();
    void channelCount();
};

void ChannelRulesTest::colourRule_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("0") << 0 << QColor(100, 164, 156);
    QTest::newRow("1") << 1 << QColor(129, 196, 184);
    QTest::newRow("2") << 2 << QColor(156, 194, 198);
    QTest::newRow("3") << 3 << QColor(178, 159, 197);
    QTest::newRow("127") << 127 << QColor(139, 199, 190);
}

void ChannelRulesTest::colourRule()
{
    QFETCH(int, index);
    QFETCH(QColor, colour);
    QCOMPARE(channelColour(index), colour);
    QCOMPARE(channelColour(index).alpha(), 255);
}

void ChannelRulesTest::colourComponentsStayInRange()
{
    // Goes far past the 128 channels because CAN signals use the same rule with larger indices.
    for (int i = 0; i < 1000; ++i) {
        const QColor colour = channelColour(i);
        // The message names the index, which a failure inside a loop would otherwise not show.
        for (int component : {colour.red(), colour.green(), colour.blue()})
            QVERIFY2(component >= 0 && component <= 200, qPrintable(QString::number(i)));
    }
}

void ChannelRulesTest::canSignalColours_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QColor>("colour");
    // Graph 128 on: the channel rule with i = 128 + n while no channel has the colour.
    QTest::newRow("first") << 0 << QColor(164, 186, 199);
    // n = 1 stands for graph 129 and n = 3 for graph 131.
    QTest::newRow("second") << 1 << QColor(184, 142, 193);
    QTest::newRow("fourth") << 3 << QColor(199, 31, 139);
}

void ChannelRulesTest::canSignalColours()
{
    QFETCH(int, n);
    QFETCH(QColor, colour);
    QCOMPARE(canSignalColour(n), colour);
}

void ChannelRulesTest::canSignalColoursNeverRepeatAChannel()
{
    // Graph 377 (n = 249) would repeat a channel colour; the rule passes over it.
    for (int n = 0; n < 600; ++n) {
        // Covers graphs 128 to 727, each against all 128 channel colours.
        const QColor colour = canSignalColour(n);
        for (int channel = 0; channel < 128; ++channel)
            QVERIFY2(colour != channelColour(channel), qPrintable(QStringLiteral("%1 %2").arg(n).arg(channel)));
    }
    // 128 + 249 is 377, where the plain rule's colour is already taken; getting that colour here
    // would mean the check for repeats is gone.
    QVERIFY(canSignalColour(249) != channelColour(128 + 249));
}

void ChannelRulesTest::channelCount_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    // Indices 0 to 3 give (index + 1) * 32. Any other index tested, below or above, falls back to
    // 64, the count of index 1.
    QTest::newRow("0") << 0 << 32;
    QTest::newRow("1") << 1 << 64;
    QTest::newRow("2") << 2 << 96;
    QTest::newRow("3") << 3 << 128;
    QTest::newRow("no selection") << -1 << 64;
    QTest::newRow("4") << 4 << 64;
}

void ChannelRulesTest::channelCount()
{
    QFETCH(int, index);
    QFETCH(int, count);
    QCOMPARE(channelCountForIndex(index), count);
    const std::vector<unsigned int> channels = loggerChannelList(count);
    // Comes before the loop, as a failed comparison leaves the function and so keeps the indexing
    // below in range.
    QCOMPARE(int(channels.size()), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(channels[std::size_t(i)], unsigned(i));
}

QTEST_APPLESS_MAIN(ChannelRulesTest)
#include "tst_channelrules.moc"
