#include "curvedrag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

namespace {

const QString& curveMimeType()
{
    static const QString type = QStringLiteral("application/x-datalogger-curve");
    return type;
}

} // namespace

QMimeData* curveMimeData(const QString& key)
{
    auto* data = new QMimeData;
    data->setData(curveMimeType(), key.toUtf8());
    data->setText(key);
    return data;
}

QString draggedCurveKey(const QMimeData* data)
{
    return data && data->hasFormat(curveMimeType()) ? QString::fromUtf8(data->data(curveMimeType())) : QString();
}

CurveDragSource::CurveDragSource(KeyAt keyAt, QObject* parent)
    : QObject(parent),
      keyAt(std::move(keyAt)),
      runDrag([](QWidget* source, std::unique_ptr<QMimeData> data) {
          // Owned by the source; Qt deletes it once the drag ends.
          auto* drag = new QDrag(source);
          drag->setMimeData(data.release());
          drag->exec(Qt::MoveAction);
      })
{
}

void CurveDragSource::setDragRunner(DragRunner runner)
{
    runDrag = std::move(runner);
}

void CurveDragSource::watch(QWidget* widget)
{
    widget->installEventFilter(this);
}

bool CurveDragSource::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            pressed = widget;
            pressAt = mouse->pos();
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        pressed = nullptr;
        return false;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (pressed != widget || !(mouse->buttons() & Qt::LeftButton)
            || (mouse->pos() - pressAt).manhattanLength() < QApplication::startDragDistance())
            return false;
        pressed = nullptr;
        const QString key = keyAt(widget, pressAt);
        if (key.isEmpty())
            return false;
        runDrag(widget, std::unique_ptr<QMimeData>(curveMimeData(key)));
        // The release went to the drag: a pressed box must not stay down.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setDown(false);
        return true;
    }
    default:
        return false;
    }
}
