#pragma once

#include <QObject>
#include <QString>

#include <functional>

class PlotPanes;
class QCPGraph;
class QCustomPlot;

// A curve dropped on a pane moves there, as the menu's move does; dropped
// anywhere else it stays where it is.
class PaneDropTarget : public QObject
{
    Q_OBJECT

public:
    using GraphOf = std::function<QCPGraph*(const QString& key)>;
    PaneDropTarget(QCustomPlot* plot, PlotPanes* panes, GraphOf graphOf, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCustomPlot* plot;
    PlotPanes* panes;
    GraphOf graphOf;
};
