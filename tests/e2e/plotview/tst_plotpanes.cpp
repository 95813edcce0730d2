// Stacked panes on one time axis: aligned plotting areas whatever the value
// labels, a drag in one pane moving all, each curve drawn in its own pane
// at its samples, the layout kept over a restart.
#include "channelcolours.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <qcustomplot.h>

using e2e::WindowFixture;

namespace {

constexpr int kSamples = 2000;

// Engine speed in the millions (wide labels) on channel 0, a 0/1 flag on channel 1.
void feedRun(DataLoggerApp& window)
{
    window.loggerStarted();
    for (int i = 0; i < kSamples; ++i)
        window.loggerDataReceived(unsigned(i), unsigned(5000 + 10 * i), {4000000 + 3000 * (i % 1000), (i / 250) % 2});
}

// Picks `text` from the context menu the channel's box opens on a right click.
void moveByContextMenu(QCheckBox* box, const QString& text)
{
    bool picked = false;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                picked = true;
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, box->rect().center(), box->mapToGlobal(box->rect().center()));
    QApplication::sendEvent(box, &event);
    QVERIFY(picked);
}

QAction* panesAction(WindowFixture& fixture, const char* name)
{
    return fixture.window().findChild<QAction*>(QLatin1String(name));
}

bool nearColour(const QImage& image, int x, int y, QColor colour)
{
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = image.pixelColor(x + dx, y + dy);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue()) < 60)
                return true;
        }
    }
    return false;
}

} // namespace

class PlotPanesTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { e2e::resetUserState(); }
    void panesShareOneTimeAxis();
    void layoutIsKeptByChannelNumber();
};

void PlotPanesTest::panesShareOneTimeAxis()
{
    WindowFixture fixture(false);
    fixture.window().resize(1366, 768);
    QCustomPlot* plot = fixture.plot();
    feedRun(fixture.window());
    fixture.channelBox(0)->setChecked(true);
    fixture.channelBox(1)->setChecked(true);
    moveByContextMenu(fixture.channelBox(1), QStringLiteral("Move to a new pane"));
    QCPGraph* flag = plot->graph(1);
    QCOMPARE(plot->axisRectCount(), 2);
    QCPAxisRect* second = plot->axisRect(1);
    QCOMPARE(flag->valueAxis()->axisRect(), second);
    panesAction(fixture, "actionFitAll")->trigger();
    plot->replot();

    // One value axis each: the flag fills its pane, engine speed its own.
    QVERIFY2(second->axis(QCPAxis::atLeft)->range().size() < 2, qPrintable(QString::number(second->axis(QCPAxis::atLeft)->range().size())));
    QVERIFY(plot->yAxis->range().lower > 3000000);
    // Aligned to the pixel although the labels differ by six digits.
    QCOMPARE(second->rect().left(), plot->axisRect()->rect().left());
    QCOMPARE(second->rect().right(), plot->axisRect()->rect().right());
    QCOMPARE(second->axis(QCPAxis::atBottom)->range(), plot->xAxis->range());

    // Each curve where its samples are, in its own pane.
    plot->setNotAntialiasedElements(QCP::aeAll); // the pen's own colour on every pixel
    const QImage image = plot->toPixmap().toImage();
    const QColor colour = flag->pen().color();
    for (int i = 100; i < kSamples; i += 250) {
        const double t = (10.0 * i) / 1000.0;
        const int x = int(second->axis(QCPAxis::atBottom)->coordToPixel(t));
        const int y = int(second->axis(QCPAxis::atLeft)->coordToPixel((i / 250) % 2));
        QVERIFY2(second->rect().contains(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        QVERIFY2(nearColour(image, x, y, colour), qPrintable(QStringLiteral("sample %1 not drawn at %2,%3: %4 there, pen %5").arg(i).arg(x).arg(y).arg(image.pixelColor(x, y).name(), colour.name())));
    }

    // A drag in the lower pane moves the time axis of both.
    const QCPRange before = plot->xAxis->range();
    const QPoint from = second->rect().center();
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 10; ++step) {
        QMouseEvent move(QEvent::MouseMove, from + QPoint(15 * step, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &move);
    }
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, from + QPoint(150, 0));
    QVERIFY(plot->xAxis->range().lower < before.lower);
    QCOMPARE(second->axis(QCPAxis::atBottom)->range(), plot->xAxis->range());
    QCOMPARE(plot->xAxis->range().size(), before.size());
}

void PlotPanesTest::layoutIsKeptByChannelNumber()
{
    {
        WindowFixture fixture(false);
        panesAction(fixture, "actionEqualPanes3")->trigger();
        moveByContextMenu(fixture.channelBox(5), QStringLiteral("Move to pane 3"));
        QCOMPARE(fixture.plot()->axisRectCount(), 3);
        moveByContextMenu(fixture.channelBox(7), QStringLiteral("Draw as steps"));
        QCOMPARE(fixture.plot()->graph(7)->lineStyle(), QCPGraph::lsStepLeft);
    }
    WindowFixture fixture(false);
    QCustomPlot* plot = fixture.plot();
    QCOMPARE(plot->axisRectCount(), 3);
    QCOMPARE(plot->graph(5)->valueAxis()->axisRect(), plot->axisRect(2));
    QCOMPARE(plot->graph(4)->valueAxis()->axisRect(), plot->axisRect(0));
    QCOMPARE(plot->graph(7)->lineStyle(), QCPGraph::lsStepLeft);
    QCOMPARE(plot->graph(6)->lineStyle(), QCPGraph::lsLine);
    // One pane again: every curve back in it.
    panesAction(fixture, "actionEqualPanes1")->trigger();
    QCOMPARE(plot->axisRectCount(), 1);
    QCOMPARE(plot->graph(5)->valueAxis(), plot->yAxis);
}

QTEST_MAIN(PlotPanesTest)
#include "tst_plotpanes.moc"
