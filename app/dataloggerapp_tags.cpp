#include "dataloggerapp.h"
#include "devicelink.h"
#include "ui_dataloggerapp.h"

#include "axistag.h"
#include "datalogwriter.h"

#include <QKeyEvent>

#include <qcustomplot.h>

namespace {

QString tagTextForKey(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_S: return QStringLiteral("Engine stall");
    case Qt::Key_L: return QStringLiteral("Lost drive");
    case Qt::Key_H: return QStringLiteral("Hard shift");
    case Qt::Key_P: return QStringLiteral("Prefill");
    case Qt::Key_T: return QStringLiteral("Clutch slip");
    case Qt::Key_W: return QStringLiteral("Wheel lock");
    case Qt::Key_K: return QStringLiteral("Diff knock");
    case Qt::Key_X: return QStringLiteral("Disregard");
    case Qt::Key_F1: return QStringLiteral("Very Light");
    case Qt::Key_F2: return QStringLiteral("Light");
    case Qt::Key_F3: return QStringLiteral("Medium");
    case Qt::Key_F4: return QStringLiteral("Very Hard");
    case Qt::Key_Up: return QStringLiteral("High");
    case Qt::Key_Down: return QStringLiteral("Low");
    default: break;
    }
    // Pressing 5 gives the tag "5". Keys outside the table and the digits end as an empty string,
    // which adds no tag.
    if (event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9)
        return event.text();
    return QString();
}

} // namespace

void DataLoggerApp::keyPressEvent(QKeyEvent* event)
{
    const QString text = tagTextForKey(*event);
    // A digit key tags even if its event carries no text.
    const bool digit = event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9;
    if (!text.isEmpty() || digit)
        addTag(text);
}

void DataLoggerApp::addTag(QString text)
{
    // A tag in a running data log sits where the link wrote it (the newest
    // sample drawn lags behind the file), against the plot's origin, as the
    // samples are; without a file, at the newest sample drawn.
    const DeviceLink::TagStamp written = deviceLink->writeTag(text);
    drawTag(text, written.written ? timeAxis.tagX(written.stamp, written.first) : timeAxis.newestX());
}

void DataLoggerApp::drawTag(const QString& text, double x)
{
    auto* tag = new AxisTag(plot->xAxis);
    tag->setText(text);
    tag->updatePosition(x);
    markAcrossPanes(tag, x);
    requestReplot();
}
