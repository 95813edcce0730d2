#pragma once

#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// A curve carried by a drag, named by its key ("channel:3", "signal:Gear").
QMimeData* curveMimeData(const QString& key);
// The key a drag carries; empty when it carries no curve.
QString draggedCurveKey(const QMimeData* data);

// Starts a drag of the curve under a press on a watched widget once the
// mouse has moved the drag distance with the button held.
class CurveDragSource : public QObject
{
    Q_OBJECT

public:
    // The key of the curve at a pixel of a watched widget; empty for none.
    using KeyAt = std::function<QString(QWidget* widget, const QPoint& at)>;
    explicit CurveDragSource(KeyAt keyAt, QObject* parent = nullptr);

    void watch(QWidget* widget);

    // What carries the drag: QDrag's own loop, or where a platform has none
    // (offscreen), whatever stands in for it.
    using DragRunner = std::function<void(QWidget* source, std::unique_ptr<QMimeData> data)>;
    void setDragRunner(DragRunner runner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyAt keyAt;
    DragRunner runDrag;
    QPointer<QWidget> pressed;
    QPoint pressAt;
};
