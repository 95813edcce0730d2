/*
 * A single-shot timer marks the interval: post() shows at once while it is idle and otherwise
 * overwrites the held maker, which intervalEnded() shows.
 */
#include "statusthrottle.h"

StatusThrottle::StatusThrottle(int intervalMs, QObject* parent) : QObject(parent)
{
    timer.setSingleShot(true);
    timer.setInterval(intervalMs);
    connect(&timer, &QTimer::timeout, this, &StatusThrottle::intervalEnded);
}

void StatusThrottle::post(std::function<QString()> makeText)
{
    if (timer.isActive()) {
        held = std::move(makeText);
        holding = true;
        return;
    }
    timer.start();
    showing = true;
    emit show(makeText());
    showing = false;
}

void StatusThrottle::supersede()
{
    // Our own text comes back here when `show` feeds the same status line.
    if (showing)
        return;
    holding = false;
    held = nullptr;
}

void StatusThrottle::intervalEnded()
{
    if (!holding)
        return;
    holding = false;
    // Showing a held text opens a new interval, so the next post waits too; with nothing held the
    // timer stays idle.
    timer.start();
    showing = true;
    const QString text = held();
    held = nullptr;
    emit show(text);
    showing = false;
}
