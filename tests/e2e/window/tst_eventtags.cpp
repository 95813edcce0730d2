#include "responsepayloads.h"
#include "windowfixture.h"

#include "device.pb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <qcustomplot.h>

using e2e::WindowFixture;

namespace {

// Picks the slider commands out of all requests the device has received.
constexpr int kVirtualInputCase = 111;

// The texts of the tags on the plot, in the order they were placed.
QStringList tagTexts(QCustomPlot* plot)
{
    QStringList texts;
    for (int i = 0; i < plot->itemCount(); ++i) {
        // A tag also puts a line item on the plot for its arrow, so items of other types are
        // passed over.
        if (auto* text = qobject_cast<QCPItemText*>(plot->item(i)))
            texts.append(text->text());
    }
    return texts;
}

QList<QByteArray> tagLines(const QString& folder)
{
    const QStringList files = e2e::filesIn(folder, QStringLiteral("*.log"));
    // With no file or several, the result is a marker such as "<0 files>". A comparison then fails
    // and shows the count, where an empty list would look like a file without tags.
    if (files.size() != 1)
        return {"<" + QByteArray::number(files.size()) + " files>"};
    QList<QByteArray> lines;
    for (const QByteArray& line : e2e::readLines(QDir(folder).filePath(files.first()))) {
        // Data lines start with a sample number and the header with "#", so this prefix belongs to
        // tags alone.
        if (line.startsWith("$;"))
            lines.append(line);
    }
    return lines;
}

QList<QSlider*> sliders(WindowFixture& fixture)
{
    // The tests rely on the order of this list: index k is the slider labelled k + 1, which drives
    // input k.
    QList<QSlider*> found = fixture.widget<QWidget>(QStringLiteral("virtualInputsWidget"))->findChildren<QSlider*>();
    return found;
}

} // namespace

class EventTagsTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { e2e::resetUserState(); }

    void keysPlaceTags_data();
    void keysPlaceTags();
    void tagsStandAtTheLatestSampleAndLandInTheFile();
    void tagsOfARunAfterADeviceRestartStandAtTheirSamples();
    void tagWithoutAFileIsOnlyDrawn();
    void keysTakenByAFocusedWidgetMakeNoTag();
    void tagArrowTouchesTheAxis();
    void sliderPanelHasTwelveInputs();
    void sliderMoveSendsLogsAndTags();
    void tagsAtOneMillisecondFollowTheirDataLine();
};

void EventTagsTest::keysPlaceTags_data()
{
    // Key and modifiers travel as plain int and are turned back into Qt types when the event is
    // built. An empty tag column means that the key must place nothing.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("tag");
    const int none = Qt::NoModifier;
    QTest::newRow("S") << int(Qt::Key_S) << none << "s" << "Engine stall";
    // Shift changes the typed text from "s" to "S" but not the tag.
    QTest::newRow("Shift+S") << int(Qt::Key_S) << int(Qt::ShiftModifier) << "S" << "Engine stall";
    QTest::newRow("L") << int(Qt::Key_L) << none << "l" << "Lost drive";
    QTest::newRow("H") << int(Qt::Key_H) << none << "h" << "Hard shift";
    QTest::newRow("P") << int(Qt::Key_P) << none << "p" << "Prefill";
    QTest::newRow("T") << int(Qt::Key_T) << none << "t" << "Clutch slip";
    QTest::newRow("W") << int(Qt::Key_W) << none << "w" << "Wheel lock";
    QTest::newRow("K") << int(Qt::Key_K) << none << "k" << "Diff knock";
    QTest::newRow("X") << int(Qt::Key_X) << none << "x" << "Disregard";
    QTest::newRow("F1") << int(Qt::Key_F1) << none << "" << "Very Light";
    QTest::newRow("F2") << int(Qt::Key_F2) << none << "" << "Light";
    QTest::newRow("F3") << int(Qt::Key_F3) << none << "" << "Medium";
    QTest::newRow("F4") << int(Qt::Key_F4) << none << "" << "Very Hard";
    QTest::newRow("Up") << int(Qt::Key_Up) << none << "" << "High";
    QTest::newRow("Down") << int(Qt::Key_Down) << none << "" << "Low";
    QTest::newRow("0") << int(Qt::Key_0) << none << "0" << "0";
    // A digit is its own tag, and the keypad modifier makes no difference to it.
    QTest::newRow("keypad 7") << int(Qt::Key_7) << int(Qt::KeypadModifier) << "7" << "7";
    QTest::newRow("F5") << int(Qt::Key_F5) << none << "" << "";
    QTest::newRow("A") << int(Qt::Key_A) << none << "a" << "";
    QTest::newRow("Left") << int(Qt::Key_Left) << none << "" << "";
}

void EventTagsTest::keysPlaceTags()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, typed);
    QFETCH(QString, tag);
    WindowFixture fixture(false);
    // Opens the log file, without which the tag lines could not be checked.
    QVERIFY(e2e::deliverResponse(fixture.window(), e2e::loggerStartedPayload()));
    const int itemsBefore = fixture.plot()->itemCount();

    // Built by hand so that key, modifiers and typed text are exactly those of the row. sendEvent
    // returns after the window has handled the event, so the checks can follow at once.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), typed);
    QApplication::sendEvent(&fixture.window(), &press);

    if (tag.isEmpty()) {
        QCOMPARE(fixture.plot()->itemCount(), itemsBefore);
        QCOMPARE(tagLines(e2e::vornaqtelPath()), QList<QByteArray>());
    } else {
        QCOMPARE(tagTexts(fixture.plot()), QStringList({tag}));
        // No sample has arrived in this test, hence the -1.
        QCOMPARE(tagLines(e2e::vornaqtelPath()), QList<QByteArray>({"$;-1;" + tag.toUtf8()}));
    }
}

void EventTagsTest::tagsStandAtTheLatestSampleAndLandInTheFile()
{
    WindowFixture fixture(false);
    DataLoggerApp& window = fixture.window();
    QVERIFY(e2e::deliverResponse(window, e2e::loggerStartedPayload()));
    // Pressed before the first sample, so this tag gets -1 in the file and stands at 0 on the
    // plot.
    QTest::keyClick(&window, Qt::Key_H);
    QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(1, 2000, {5})));
    QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(2, 5000, {6})));
    QTest::keyClick(&window, Qt::Key_F3);
    window.addTag(QStringLiteral("Twice"));
    window.addTag(QStringLiteral("Twice"));

    QCOMPARE(tagTexts(fixture.plot()), QStringList({"Hard shift", "Medium", "Twice", "Twice"}));
    // The first sample at 2000 ms is the origin and the latest one is at 5000 ms, so the later
    // tags stand at (5000 - 2000) / 1000 = 3.0. The file keeps the device's own 5000. Equal tags
    // at the same time are not merged.
    QCOMPARE(e2e::tagTimes(fixture.plot()), QList<double>({0.0, 3.0, 3.0, 3.0}));
    QCOMPARE(tagLines(e2e::vornaqtelPath()),
             QList<QByteArray>({"$;-1;Hard shift", "$;5000;Medium", "$;5000;Twice", "$;5000;Twice"}));
    // Tags never move the axes.
    QCOMPARE(fixture.plot()->xAxis->range(), QCPRange(0, 60));
}

// The plot keeps the first run's origin; the second run's tags are drawn
// against it, as its samples are, not against that run's own first stamp.
void EventTagsTest::tagsOfARunAfterADeviceRestartStandAtTheirSamples()
{
    WindowFixture fixture(false);
    DataLoggerApp& window = fixture.window();
    QVERIFY(e2e::deliverResponse(window, e2e::loggerStartedPayload()));
    QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(1, 3000000, {5})));
    QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(2, 3004000, {6})));
    QTest::keyClick(&window, Qt::Key_H);
    // The device restarts and starts a new run: its stamps begin near zero.
    QVERIFY(e2e::deliverResponse(window, e2e::loggerStartedPayload()));
    QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(1, 10000, {7})));
    QVERIFY(e2e::deliverResponse(window, e2e::loggerDataPayload(2, 12000, {8})));
    QTest::keyClick(&window, Qt::Key_F3);

    QCOMPARE(e2e::tagTimes(fixture.plot()), QList<double>({4.0, -2988.0}));
    QList<QByteArray> written; // one file per run
    for (const QString& file : e2e::filesIn(e2e::vornaqtelPath(), QStringLiteral("*.log"))) {
        for (const QByteArray& line : e2e::readLines(QDir(e2e::vornaqtelPath()).filePath(file)))
            if (line.startsWith("$;"))
                written.append(line);
    }
    std::sort(written.begin(), written.end());
    QCOMPARE(written, QList<QByteArray>({"$;12000;Medium", "$;3004000;Hard shift"}));
}

void EventTagsTest::tagWithoutAFileIsOnlyDrawn()
{
    WindowFixture fixture(false);
    QTest::keyClick(&fixture.window(), Qt::Key_S);
    QCOMPARE(tagTexts(fixture.plot()), QStringList({"Engine stall"}));
    QVERIFY(e2e::filesIn(e2e::vornaqtelPath(), QStringLiteral("*.log")).isEmpty());
}

void EventTagsTest::keysTakenByAFocusedWidgetMakeNoTag()
{
    WindowFixture fixture(false);
    auto* rate = fixture.widget<QSpinBox>(QStringLiteral("refreshRate"));
    // Keyboard focus needs an active window, and the window system may grant it late, which is why
    // hasFocus is awaited.
    fixture.window().activateWindow();
    rate->setFocus();
    QTRY_VERIFY(rate->hasFocus());
    const int before = rate->value();
    QTest::keyClick(rate, Qt::Key_Up);
    // The spin box steps by 5 and uses up the key. Had it reached the window, Up would have placed
    // the tag "High".
    QCOMPARE(rate->value(), before + 5);
    QVERIFY(tagTexts(fixture.plot()).isEmpty());
}

void EventTagsTest::tagArrowTouchesTheAxis()
{
    WindowFixture fixture(false);
    QCustomPlot* plot = fixture.plot();
    // Moves the axis away from the edge of its rect, so an arrow tied to the edge would miss the
    // axis by 7 pixels.
    plot->xAxis->setOffset(7);
    fixture.window().addTag(QStringLiteral("Offset"));
    // Brings the layout up to date before pixel positions are read from it.
    plot->replot();
    QCPItemLine* arrow = nullptr;
    QCPItemText* label = nullptr;
    for (int i = 0; i < plot->itemCount(); ++i) {
        if (auto* line = qobject_cast<QCPItemLine*>(plot->item(i)))
            arrow = line;
        if (auto* text = qobject_cast<QCPItemText*>(plot->item(i)))
            label = text;
    }
    QVERIFY(arrow && label);
    const QPointF head = arrow->end->pixelPosition();
    const QPointF tail = arrow->start->pixelPosition();
    QCOMPARE(head.x(), plot->xAxis->coordToPixel(0));
    // Ratio 1.0 is the bottom edge of the axis rect; the axis sits 7 pixels below.
    const QRect rect = plot->axisRect()->rect();
    // Top plus height is used because QRect::bottom() is one pixel less than that.
    QCOMPARE(head.y(), double(rect.top() + rect.height() + 7));
    // Pixel y grows downwards, so the arrow starts 25 pixels above its head and points down at the
    // axis.
    QCOMPARE(tail, head - QPointF(0, 25));
    QCOMPARE(arrow->head().style(), QCPLineEnding::esSpikeArrow);
    QCOMPARE(arrow->layer()->name(), QStringLiteral("overlay"));
    QCOMPARE(label->rotation(), -90.0);
    QCOMPARE(label->position->pixelPosition(), tail);
    QCOMPARE(int(label->positionAlignment()), 0xC4);
    QCOMPARE(label->pen().color(), QColor(Qt::blue));
    QCOMPARE(label->brush().color(), QColor(Qt::white));
}

void EventTagsTest::sliderPanelHasTwelveInputs()
{
    WindowFixture fixture(false);
    const QList<QSlider*> found = sliders(fixture);
    QCOMPARE(found.size(), 12);
    const QList<QLabel*> labels = fixture.widget<QWidget>(QStringLiteral("virtualInputsWidget"))->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 12);
    for (int k = 0; k < 12; ++k) {
        QCOMPARE(found.at(k)->orientation(), Qt::Vertical);
        QCOMPARE(found.at(k)->minimum(), 0);
        QCOMPARE(found.at(k)->maximum(), 1024);
        QCOMPARE(found.at(k)->value(), 0);
        QCOMPARE(labels.at(k)->text(), QString::number(k + 1));
        QCOMPARE(labels.at(k)->alignment(), Qt::AlignCenter);
    }
    // QSlider holds a value to its range, so 5000 ends at the maximum of 1024.
    found.at(0)->setValue(5000);
    QCOMPARE(found.at(0)->value(), 1024);
}

void EventTagsTest::sliderMoveSendsLogsAndTags()
{
    WindowFixture fixture;
    QVERIFY(fixture.connectDevice());
    SimulatedDevice& device = *fixture.device();
    // Waits for the two configuration reads, which shows that the link is up before the sliders
    // move.
    QTRY_COMPARE(device.receivedCases().size(), 2);
    // A run for the tag lines; its fault polls are filtered out below.
    fixture.widget<QCheckBox>(QStringLiteral("passiveDatalogger"))->setChecked(true);
    QVERIFY(e2e::deliverResponse(fixture.window(), e2e::loggerStartedPayload()));

    // The slider labelled 3 drives input 2.
    QSlider* third = sliders(fixture).at(2);
    third->setValue(512);
    QCOMPARE(fixture.lastStatus(), QStringLiteral("Set VI 2 to 512"));
    third->setFocus();
    // The focused slider takes the key as a single step. The tag list below has no "High", so the
    // key did not go on to the window as well.
    QTest::keyClick(third, Qt::Key_Up);
    QCOMPARE(third->value(), 513);

    // Reads the device's commands anew on each call, so the QTRY comparison sees requests that
    // arrive while it waits.
    const auto sentValues = [&device] {
        QList<QPair<int, int>> sent;
        for (const QByteArray& payload : device.receivedCommands()) {
            device::Command command;
            if (command.ParseFromArray(payload.constData(), payload.size()) && command.req_case() == kVirtualInputCase)
                sent.append({command.virtual_input_set().input(), command.virtual_input_set().value()});
        }
        return sent;
    };
    QTRY_COMPARE(sentValues(), (QList<QPair<int, int>>{{2, 512}, {2, 513}}));
    QCOMPARE(tagTexts(fixture.plot()), QStringList({"VI2=512", "VI2=513"}));
    // With a connected device the log lies in that device's folder, not directly in the
    // application's folder as in the tests without one.
    const QString logs = fixture.deviceFolder() + QStringLiteral("/extLoggerLogs");
    QCOMPARE(tagLines(logs), QList<QByteArray>({"$;-1;VI2=512", "$;-1;VI2=513"}));
}

void EventTagsTest::tagsAtOneMillisecondFollowTheirDataLine()
{
    WindowFixture fixture;
    DataLoggerApp& window = fixture.window();
    auto* rate = fixture.widget<QSpinBox>(QStringLiteral("refreshRate"));
    rate->setFocus();
    rate->selectAll();
    QTest::keyClicks(rate, QStringLiteral("1"));
    QTest::keyClick(rate, Qt::Key_Enter);
    QCOMPARE(rate->value(), 1);
    auto* channels = fixture.widget<QComboBox>(QStringLiteral("channelCount"));
    channels->setFocus();
    QTest::keyClick(channels, Qt::Key_End);
    QCOMPARE(channels->currentText(), QStringLiteral("128 channels"));
    QVERIFY(fixture.connectDevice());
    fixture.widget<QPushButton>(QStringLiteral("startLogging"))->click();
    QVERIFY(fixture.waitForStatus(QStringLiteral("Received logger started"), 15000));
    window.setFocus();
    QTest::qWait(100);
    for (int i = 0; i < 24; ++i) {
        QTest::keyClick(&window, i % 2 ? Qt::Key_H : Qt::Key_S);
        // The window's thread busy: the link writes on.
        QThread::msleep(i % 3 ? 5 : 60);
        QTest::qWait(i % 3 ? 1 : 20);
    }
    fixture.widget<QPushButton>(QStringLiteral("stopLogging"))->click();

    const QString logs = QDir(fixture.deviceFolder()).filePath(QStringLiteral("extLoggerLogs"));
    const QStringList files = e2e::filesIn(logs, QStringLiteral("*.log"));
    QCOMPARE(files.size(), 1);
    // The link writes on until the device has the stop: a read may meet a
    // batch of lines half written.
    QByteArray bytes;
    QTRY_VERIFY((bytes = e2e::readWholeFile(QDir(logs).filePath(files.first()))).endsWith('\n'));
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    QByteArray lastStamp = "-1";
    QByteArray firstStamp;
    QList<double> fileTimes;
    int tags = 0;
    for (const QByteArray& line : lines.mid(1)) {
        const QList<QByteArray> fields = line.split(';');
        if (fields.first() == "$") {
            ++tags;
            QCOMPARE(fields.at(1), lastStamp);
            fileTimes.append(firstStamp.isEmpty() ? 0.0 : (fields.at(1).toLongLong() - firstStamp.toLongLong()) / 1000.0);
        } else {
            QCOMPARE(fields.size(), 128 + 3);
            lastStamp = fields.at(1);
            if (firstStamp.isEmpty())
                firstStamp = lastStamp;
        }
    }
    QCOMPARE(tags, 24);
    // Drawn where they were written.
    QCOMPARE(e2e::tagTimes(fixture.plot()), fileTimes);
}

QTEST_MAIN(EventTagsTest)
#include "tst_eventtags.moc"
