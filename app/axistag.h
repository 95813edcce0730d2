#pragma once

#include <QBrush>
#include <QObject>
#include <QPen>
#include <QPointer>
#include <QString>

class QCPAxis;
class QCPItemLine;
class QCPItemText;
class QCPItemTracer;

// An event mark standing on an axis: a short arrow whose head touches the
// axis line and a text box at its other end. Its QObject parent is the axis.
class AxisTag : public QObject
{
    Q_OBJECT
public:
    explicit AxisTag(QCPAxis* parentAxis);
    ~AxisTag() override;

    void setPen(const QPen& pen);
    void setBrush(const QBrush& brush);
    void setText(const QString& text);

    QString text() const;

    void updatePosition(double value);

private:
    QCPAxis* axis;
    // The plot may delete items on its own; guarded pointers notice.
    QPointer<QCPItemTracer> tracer;
    QPointer<QCPItemLine> arrow;
    QPointer<QCPItemText> label;
};
