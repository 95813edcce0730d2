#include "statusthrottle.h"

#include <QtTest>

class StatusThrottleTest : public QObject
{
    Q_OBJECT
private slots:
    void firstAtOnceThenNewestPerInterval()
    {
        StatusThrottle throttle(30);
        QSignalSpy shown(&throttle, &StatusThrottle::show);
        throttle.post([] { return QStringLiteral("a"); });
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown[0][0].toString(), QStringLiteral("a"));

        for (const char* text : {"b", "c", "d"})
            throttle.post([text] { return QString::fromLatin1(text); });
        QCOMPARE(shown.count(), 1);
        QVERIFY(shown.wait(1000));
        QCOMPARE(shown.count(), 2);
        QCOMPARE(shown[1][0].toString(), QStringLiteral("d"));

        // Nothing held: the interval ends quietly, the next text goes at once.
        QTRY_VERIFY(!throttle.isWaiting());
        QCOMPARE(shown.count(), 2);
        throttle.post([] { return QStringLiteral("e"); });
        QCOMPARE(shown.count(), 3);
    }

    void newerTextElsewhereDropsTheHeldOne()
    {
        StatusThrottle throttle(30);
        QSignalSpy shown(&throttle, &StatusThrottle::show);
        // Like the window: the throttle's own output reaches supersede too.
        connect(&throttle, &StatusThrottle::show, &throttle, &StatusThrottle::supersede);
        throttle.post([] { return QStringLiteral("frame 1"); });
        throttle.post([] { return QStringLiteral("frame 2"); });
        QVERIFY(throttle.isHolding());
        throttle.supersede(); // "Candump started" shown by someone else
        QVERIFY(!throttle.isHolding());
        QTRY_VERIFY(!throttle.isWaiting());
        QCOMPARE(shown.count(), 1);

        // Frames after the other text are newer again and do show.
        throttle.post([] { return QStringLiteral("frame 3"); });
        throttle.post([] { return QStringLiteral("frame 4"); });
        QVERIFY(shown.wait(1000));
        QCOMPARE(shown.last()[0].toString(), QStringLiteral("frame 4"));
    }
};

QTEST_GUILESS_MAIN(StatusThrottleTest)
#include "statusthrottle_test.moc"
