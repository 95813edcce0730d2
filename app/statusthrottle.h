#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Passes a stream of status texts on at most once per interval: the first at
// once, then, when the interval ends, the newest of those that came within
// it. Showing a status text repaints the status bar, which a saturated CAN
// bus (thousands of frames a second) cannot afford per frame.
class StatusThrottle : public QObject
{
    Q_OBJECT
public:
    explicit StatusThrottle(int intervalMs, QObject* parent = nullptr);

    // `makeText` is called only for a text that is shown: most of a busy
    // stream's texts are never built.
    void post(std::function<QString()> makeText);
    // Another text was shown meanwhile: the held one is older, drop it.
    void supersede();
    bool isHolding() const { return holding; }
    // Within an interval: a text posted now is held.
    bool isWaiting() const { return timer.isActive(); }

signals:
    void show(const QString& text);

private:
    void intervalEnded();

    QTimer timer;
    std::function<QString()> held;
    bool holding = false;
    bool showing = false;
};
