#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QString>

#include <functional>

class QCPAxis;
class QCPAxisRect;
class QCPGraph;
class QCPMarginGroup;
class QCPRange;
class QCustomPlot;
class QSettings;

// The plot's panes, one above the other, each with its own value axis, all
// on one time axis: a change of time range in any pane goes to every pane,
// and a margin group keeps their plotting areas aligned to the pixel
// whatever the width of their value labels. Pane 0 is the plot's own axis
// rect; every graph belongs to one pane. Only the bottom pane labels the
// time axis; the others keep its ticks and grid, and the height.
//
// Any curve can be put in a pane with moveGraph(graph, pane); addPane()
// makes a pane for it first.
class PlotPanes : public QObject
{
    Q_OBJECT

public:
    explicit PlotPanes(QCustomPlot* plot, QObject* parent = nullptr);

    int count() const { return int(panes.size()); }
    QCPAxisRect* pane(int index) const { return panes.value(index); }
    QCPAxis* valueAxis(int index) const;
    // The pane that holds `graph`'s value axis; 0 when none does.
    int paneOf(const QCPGraph* graph) const;
    // A new pane at the bottom, on the current time range; its index.
    int addPane();
    // Its graphs go to pane 0; pane 0 itself stays.
    void removePane(int index);
    // Exactly `n` panes (at least one), of equal height; graphs of panes
    // that go move to pane 0.
    void setPaneCount(int n);
    void moveGraph(QCPGraph* graph, int index);
    // Each pane but the first fitted to its shown graphs over x0..x1.
    void fitValueAxes(double x0, double x1);
    // The pane under a pixel; -1 outside every pane.
    int paneAt(const QPoint& pixel) const;

    // The gap between pane `i` and pane `i + 1` under a pixel: i; else -1.
    int boundaryAt(const QPoint& pixel) const;
    // Boundary `i` put at height `y`; the panes around it share their height anew.
    void moveBoundary(int boundary, int y);

    // The layout by channel number: pane count, heights and each channel's pane.
    void save(QSettings& settings, const std::function<QCPGraph*(int)>& channelGraph, int channels) const;
    void restore(QSettings& settings, const std::function<QCPGraph*(int)>& channelGraph, int channels);

signals:
    void layoutChanged();

protected:
    // Dragging the gap between two panes sets their heights.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int rowOf(int index) const;
    void shareTimeRange(const QCPRange& range);
    QList<QCPGraph*> graphsIn(int index) const;
    void labelBottomTimeAxisOnly();
    void shareHeights();

    QCustomPlot* plot;
    QCPMarginGroup* margins;
    QList<QCPAxisRect*> panes;
    // Each pane's share of the plotting height, margins aside.
    QList<double> weights;
    QString timeLabel;
    int timePadding = 0;
    QMargins outerMargins;
    bool sharing = false;
    int draggedBoundary = -1;
};
