/*
 * Ties three plot items into a chain: the tracer follows a value on the axis, the arrow's head is
 * anchored to the tracer, and the label sits on the arrow's tail. Moving the tracer in
 * updatePosition therefore carries the rest along. The other setters touch only the look and first
 * check the guarded pointers, so they do nothing once an item is gone.
 */
#include "axistag.h"

#include <qcustomplot.h>

AxisTag::AxisTag(QCPAxis* parentAxis) : QObject(parentAxis), axis(parentAxis)
{
    QCustomPlot* plot = axis->parentPlot();

    // An invisible anchor: x on the axis, y at the bottom edge of the axis rect.
    tracer = new QCPItemTracer(plot);
    tracer->setVisible(false);
    tracer->position->setTypeX(QCPItemPosition::ptPlotCoords);
    tracer->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    tracer->position->setAxes(axis, nullptr);
    tracer->position->setAxisRect(axis->axisRect());
    tracer->position->setCoords(0, 1.0);

    arrow = new QCPItemLine(plot);
    arrow->setLayer(QStringLiteral("overlay"));
    arrow->setClipToAxisRect(false);
    arrow->setHead(QCPLineEnding(QCPLineEnding::esSpikeArrow, 8, 10, false));
    arrow->end->setParentAnchor(tracer->position);
    // The tail hangs on the head, so its coordinates are a pixel offset from it: (0, -25) keeps it
    // 25 pixels above at any zoom.
    arrow->start->setParentAnchor(arrow->end);
    arrow->start->setCoords(0, -25);

    label = new QCPItemText(plot);
    label->setLayer(QStringLiteral("overlay"));
    label->setRotation(-90);
    label->setClipToAxisRect(false);
    label->setPadding(QMargins(0, 0, 0, 0));
    label->setBrush(QBrush(Qt::white));
    label->setPen(QPen(Qt::blue));
    label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignBottom);
    label->position->setParentAnchor(arrow->start);
}

AxisTag::~AxisTag()
{
    if (tracer)
        tracer->parentPlot()->removeItem(tracer);
    if (arrow)
        arrow->parentPlot()->removeItem(arrow);
    if (label)
        label->parentPlot()->removeItem(label);
}

void AxisTag::setPen(const QPen& pen)
{
    if (arrow)
        arrow->setPen(pen);
    if (label)
        label->setPen(pen);
}

void AxisTag::setBrush(const QBrush& brush)
{
    if (label)
        label->setBrush(brush);
}

void AxisTag::setText(const QString& text)
{
    if (label)
        label->setText(text);
}

QString AxisTag::text() const
{
    return label ? label->text() : QString();
}

void AxisTag::updatePosition(double value)
{
    if (tracer)
        tracer->position->setCoords(value, 1.0);
    // The head is moved away from the axis rect by the axis's own offset, so the tag meets the
    // right line when several axes share a side.
    if (arrow && axis)
        arrow->end->setCoords(0, axis->offset());
}
