#pragma once

#include "derivedevaluator.h"
#include "derivedseries.h"
#include "showncurve.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class DerivedGraph;
class PlotStore;
class QCPGraph;
class QCustomPlot;
class QTimer;

// The derived channels of the window: their definitions, one curve and one
// plot store each. Values are worked out live as logger rows arrive (imports
// add rows the same way) and over everything stored when a definition is
// added or edited, or when the names or signal curves it reads change.
//
// A derived channel has a sample at each logger row (and, where it reads CAN
// signal rows, at each of their samples); every input takes its sample at or
// before that time. Logger samples folded into envelopes are no inputs: a
// definition worked out anew has no values where its channels are folded.
class DerivedChannels : public QObject
{
    Q_OBJECT

public:
    struct Sources
    {
        // The channel labels and signal row labels names may use.
        std::function<DerivedNames()> names;
        // The samples of CAN signal row `row`, or null.
        std::function<std::unique_ptr<SampledSeries>(int row)> signalSeries;
        // Changes whenever the curve of signal row `row` is drawn anew.
        std::function<quint64(int row)> signalRevision;
        // The budget of one derived channel's store.
        std::function<qint64()> budgetBytes;
    };

    DerivedChannels(QCustomPlot* plot, std::shared_ptr<const PlotStore> channels, Sources sources,
                    QObject* parent = nullptr);
    ~DerivedChannels() override;

    int count() const { return int(channels.size()); }
    QString definition(int index) const;
    QString name(int index) const;
    QCPGraph* graph(int index) const;
    // Why the definition has no curve (empty when it has one).
    QString problem(int index) const;
    QStringList definitions() const;
    // Whether the curve is drawn (and read out, exported) as a channel's box says for it.
    bool isShown(int index) const;
    void setShown(int index, bool shown);
    QList<bool> shownFlags() const;

    // Nothing changes where the text does not parse: the answer says why.
    QString add(const QString& definition);
    QString replace(int index, const QString& definition);
    void remove(int index);
    // Stored definitions: kept also where their names are not known yet.
    // `shown` as shownFlags() gave it; missing entries are shown.
    void restore(const QStringList& definitions, const QList<bool>& shown = {});

    // One logger row, as the plot store was given it.
    void rowAdded(double x, const qint32* values, int count);
    // Binds the names anew and recomputes what reads changed inputs.
    void refresh();

    // The curves with samples, as the readout, cursors and export take them.
    void appendShownCurves(std::vector<ShownCurve>& curves) const;

signals:
    // The list or a curve changed.
    void changed();

private:
    struct Channel;

    std::unique_ptr<Channel> makeChannel(const QString& definition);
    void bind(Channel& channel);
    void recompute(Channel& channel);
    std::vector<quint64> signalRevisions(const Channel& channel) const;

    QCustomPlot* plot;
    std::shared_ptr<const PlotStore> channelStore;
    Sources sources;
    DerivedNames names;
    std::vector<std::unique_ptr<Channel>> channels;
    QTimer* refreshTimer;
};
