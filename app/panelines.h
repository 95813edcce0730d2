#pragma once

#include <QList>
#include <QObject>
#include <QPen>
#include <QPointer>

class PlotPanes;
class QCPItemStraightLine;
class QCPLayer;

// A vertical line at one time drawn in every pane, clipped to each, that
// follows panes as they come and go: a cursor or a tag reads the same
// moment across all curves.
class PaneLines : public QObject
{
    Q_OBJECT

public:
    PaneLines(PlotPanes* panes, QCPLayer* layer, const QPen& pen, QObject* parent);
    ~PaneLines() override;

    void setTime(double time);
    double time() const { return at; }

private:
    void followPanes();

    QPointer<PlotPanes> panes;
    QCPLayer* layer;
    QPen pen;
    double at = 0;
    // The plot may delete items on its own; guarded pointers notice.
    QList<QPointer<QCPItemStraightLine>> lines;
};
