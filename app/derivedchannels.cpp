/*
 * Turns definition texts into curves: a text is parsed against the current names, its evaluator
 * steps through the input samples, and the results go into a store that a graph draws. New and
 * edited texts pass through bind(), which parses and recomputes from stored data; rowAdded() then
 * carries on with the same evaluator, row by row. A timer runs refresh(), which compares names and
 * signal revisions with those last used and recomputes the channels affected. The plot owns the
 * graphs, while the stores are shared between channel and graph.
 */
#include "derivedchannels.h"

#include "channelcolours.h"
#include "curvelegenditem.h"
#include "derivedgraph.h"
#include "derivedstoreseries.h"
#include "derivedvalue.h"
#include "plotstore.h"

#include <QTimer>

#include <qcustomplot.h>

#include <cmath>

namespace {

// Labels change on an import or a configuration readback, signal curves when
// their row is edited: looked at this often.
constexpr int kRefreshMs = 300;

} // namespace

// The state of one definition. Its text is kept even when it does not parse; then the evaluator is
// null and the store empty. The vectors run parallel to the expression's inputs, one entry per
// slot.
struct DerivedChannels::Channel
{
    QString text;
    DerivedExpression expression;
    std::unique_ptr<DerivedEvaluator> evaluator;
    std::shared_ptr<PlotStore> store;
    DerivedGraph* graph = nullptr; // owned by the plot
    // Buffer for the input values of one step, reused from row to row.
    std::vector<double> inputs;
    std::vector<std::unique_ptr<SampledSeries>> signalSeries; // per slot, null for channels
    // Point into signalSeries, so both are rebuilt together in recompute().
    std::vector<HeldInput> held;
    // As of the last recompute(); refresh() compares them with the current ones.
    std::vector<quint64> signalRevisions;
};

DerivedChannels::DerivedChannels(QCustomPlot* plot, std::shared_ptr<const PlotStore> channels, Sources sources,
                                 QObject* parent)
    : QObject(parent), plot(plot), channelStore(std::move(channels)), sources(std::move(sources)),
      refreshTimer(new QTimer(this))
{
    // Through this->sources, as the parameter has been moved from. The names are asked for at
    // once, so that function must already work during construction.
    names = this->sources.names();
    connect(refreshTimer, &QTimer::timeout, this, &DerivedChannels::refresh);
    refreshTimer->start(kRefreshMs);
}

// Defined here, where Channel is complete: the header only declares it, and destroying its
// unique_ptrs needs the full type.
DerivedChannels::~DerivedChannels() = default;

QString DerivedChannels::definition(int index) const
{
    // at() throws on a bad index, also on a negative one, which the cast turns into a huge number.
    return channels.at(std::size_t(index))->text;
}

QCPGraph* DerivedChannels::graph(int index) const
{
    return channels.at(std::size_t(index))->graph;
}

QString DerivedChannels::name(int index) const
{
    const Channel& c = *channels.at(std::size_t(index));
    if (c.expression.isValid())
        return c.expression.name();
    // A text that does not parse is still listed by what stands before its '=': "power = u *"
    // gives "power". With nothing there, the whole text serves as the name.
    const QString left = c.text.section(QLatin1Char('='), 0, 0).simplified();
    return left.isEmpty() ? c.text : left;
}

QString DerivedChannels::problem(int index) const
{
    const Channel& c = *channels.at(std::size_t(index));
    return c.expression.isValid() ? QString() : c.expression.error().text();
}

QStringList DerivedChannels::definitions() const
{
    QStringList texts;
    for (const auto& c : channels)
        texts.append(c->text);
    return texts;
}

// Makes the channel with its graph but no values; bind() has to follow before it has an
// expression.
std::unique_ptr<DerivedChannels::Channel> DerivedChannels::makeChannel(const QString& definition)
{
    auto channel = std::make_unique<Channel>();
    channel->text = definition.trimmed();
    channel->store = std::make_shared<PlotStore>(sources.budgetBytes());
    // Owned by the plot, which it joins.
    channel->graph = new DerivedGraph(plot->xAxis, plot->yAxis, channel->store);
    // The new graph is already counted, so its own position, graphCount() - 1, picks the colour.
    channel->graph->setPen(QPen(canSignalColour(plot->graphCount() - 1)));
    return channel;
}

QString DerivedChannels::add(const QString& definition)
{
    refresh(); // against the names as they are now
    // Parsed before makeChannel(), so that a faulty text leaves no graph behind in the plot.
    const DerivedExpression parsed = DerivedExpression::parse(definition.trimmed(), names);
    if (!parsed.isValid())
        return parsed.error().text();
    channels.push_back(makeChannel(definition));
    bind(*channels.back());
    emit changed();
    return QString();
}

QString DerivedChannels::replace(int index, const QString& definition)
{
    refresh();
    const DerivedExpression parsed = DerivedExpression::parse(definition.trimmed(), names);
    if (!parsed.isValid())
        return parsed.error().text();
    // The channel keeps its graph, and with it its colour and visibility; only text and values
    // change.
    Channel& channel = *channels.at(std::size_t(index));
    channel.text = definition.trimmed();
    bind(channel);
    emit changed();
    return QString();
}

void DerivedChannels::remove(int index)
{
    QCPGraph* graph = channels.at(std::size_t(index))->graph;
    // Legend entries point at their graph: none may outlive it.
    for (int i = plot->legend->itemCount() - 1; i >= 0; --i) {
        auto* entry = qobject_cast<CurveLegendItem*>(plot->legend->item(i));
        if (entry && entry->graph() == graph)
            plot->legend->removeItem(i);
    }
    // This deletes the graph, so the channel's pointer is stale until the channel goes in the next
    // step.
    plot->removeGraph(graph);
    channels.erase(channels.begin() + index);
    emit changed();
}

void DerivedChannels::restore(const QStringList& definitions, const QList<bool>& shown)
{
    for (int i = 0; i < definitions.size(); ++i) {
        if (definitions[i].trimmed().isEmpty())
            continue;
        channels.push_back(makeChannel(definitions[i]));
        // Flags are looked up by position in the given list, so skipped blank definitions do not
        // shift them: for "a", "", "b" the flag of "b" is the third.
        channels.back()->graph->setVisible(shown.value(i, true));
        bind(*channels.back());
    }
    emit changed();
}

bool DerivedChannels::isShown(int index) const
{
    return channels.at(std::size_t(index))->graph->visible();
}

void DerivedChannels::setShown(int index, bool shown)
{
    channels.at(std::size_t(index))->graph->setVisible(shown);
    emit changed();
}

QList<bool> DerivedChannels::shownFlags() const
{
    QList<bool> flags;
    for (const auto& c : channels)
        flags.append(c->graph->visible());
    return flags;
}

void DerivedChannels::bind(Channel& channel)
{
    channel.expression = DerivedExpression::parse(channel.text, names);
    recompute(channel);
}

// Works out all values anew from the stored inputs. Everything the old expression left is dropped
// first, so an invalid definition ends with an empty store and no evaluator.
void DerivedChannels::recompute(Channel& channel)
{
    channel.store = std::make_shared<PlotStore>(sources.budgetBytes());
    // The graph shares the store and would go on drawing the old one if it were not told.
    channel.graph->setStore(channel.store);
    channel.graph->setName(channel.expression.isValid() ? channel.expression.name() : QString());
    channel.signalSeries.clear();
    channel.held.clear();
    channel.evaluator.reset();
    channel.signalRevisions.clear();
    if (!channel.expression.isValid())
        return;
    const std::vector<DerivedInput>& inputs = channel.expression.inputs();
    channel.inputs.assign(inputs.size(), std::nan(""));
    // Needed only while computing: rowAdded() takes channel values from the row itself. The raw
    // pointers in series rely on these lasting until the function returns.
    std::vector<std::unique_ptr<SampledSeries>> channelInputSeries;
    std::vector<const SampledSeries*> series;
    for (const DerivedInput& in : inputs) {
        if (in.kind == DerivedInput::Channel) {
            channelInputSeries.push_back(std::make_unique<ExactChannelSeries>(channelStore, in.index));
            series.push_back(channelInputSeries.back().get());
            // The null keeps later signals at their own slot: with a channel in slot 0 and a
            // signal in slot 1, the signal's series is signalSeries[1].
            channel.signalSeries.push_back(nullptr);
        } else {
            std::unique_ptr<SampledSeries> signal = sources.signalSeries(in.index);
            // A signal row without a curve gets an empty series, so its slot still has something
            // to read.
            if (!signal)
                signal = std::make_unique<VectorSeries>();
            series.push_back(signal.get());
            // Moving the unique_ptr leaves the series where it is, so the pointer just put into
            // series stays valid.
            channel.signalSeries.push_back(std::move(signal));
        }
    }
    for (const auto& signal : channel.signalSeries)
        channel.held.emplace_back(signal.get());
    channel.signalRevisions = signalRevisions(channel);
    channel.evaluator = std::make_unique<DerivedEvaluator>(channel.expression);
    PlotStore& store = *channel.store;
    const auto keep = [&store](double x, double value) {
        const DerivedWords words = derivedWords(value);
        const qint32 row[2] = {words.high, words.low};
        store.addRow(x, row, 2);
    };
    if (channel.expression.readsSignals()) {
        evaluateAligned(channel.expression, *channel.evaluator, series, keep);
        return;
    }
    // Channels only: one step per stored row, as rowAdded steps live, so
    // rows that share a time give the same values both ways.
    channelStore->flush();
    const qint64 rows = channelStore->rowCount();
    for (qint64 row = 0; row < rows; ++row) {
        for (std::size_t slot = 0; slot < series.size(); ++slot)
            channel.inputs[slot] = series[slot]->valueAt(std::size_t(row));
        const double x = channelStore->rowX(row);
        const double value = channel.evaluator->step(x, channel.inputs.data());
        // A NaN result is left out, so the store has no sample for that row.
        if (!std::isnan(value))
            keep(x, value);
    }
}

std::vector<quint64> DerivedChannels::signalRevisions(const Channel& channel) const
{
    std::vector<quint64> revisions;
    // Channels get 0, which never differs, so only signal curves can trigger a recompute here.
    for (const DerivedInput& in : channel.expression.inputs())
        revisions.push_back(in.kind == DerivedInput::Signal ? sources.signalRevision(in.index) : 0);
    return revisions;
}

// Hidden channels are worked out too, so showing one later needs no recompute.
void DerivedChannels::rowAdded(double x, const qint32* values, int count)
{
    for (const auto& c : channels) {
        Channel& channel = *c;
        // Signal rows alone have their own times: they are worked out when their curves are.
        if (!channel.evaluator || (channel.expression.readsSignals() && !channel.expression.readsChannels()))
            continue;
        channelInputs(channel.expression, values, count, channel.inputs.data());
        // Signal slots are filled after the channel values, each with what its held series gives
        // for this row's time.
        for (std::size_t slot = 0; slot < channel.held.size(); ++slot) {
            if (channel.signalSeries[slot])
                channel.inputs[slot] = channel.held[slot].at(x);
        }
        const double value = channel.evaluator->step(x, channel.inputs.data());
        if (std::isnan(value))
            continue;
        const DerivedWords words = derivedWords(value);
        const qint32 row[2] = {words.high, words.low};
        channel.store->addRow(x, row, 2);
    }
}

void DerivedChannels::refresh()
{
    const DerivedNames now = sources.names();
    const bool renamed = now.channels != names.channels || now.signalRows != names.signalRows;
    names = now;
    bool any = false;
    for (const auto& c : channels) {
        Channel& channel = *c;
        if (renamed) {
            const DerivedExpression again = DerivedExpression::parse(channel.text, names);
            // A rename recomputes only what it touches. Inputs are compared as well as validity,
            // since the same text can now resolve to another channel; the error message is
            // compared so that problem() stays current. Needless recomputing would lose values
            // whose logger samples have since been folded.
            if (again.isValid() != channel.expression.isValid() || again.inputs() != channel.expression.inputs()
                || again.error().message != channel.expression.error().message) {
                channel.expression = again;
                recompute(channel);
                any = true;
                // recompute() has just recorded the current revisions, so the check below has
                // nothing to add.
                continue;
            }
        }
        if (channel.expression.readsSignals() && signalRevisions(channel) != channel.signalRevisions) {
            recompute(channel);
            any = true;
        }
    }
    if (any)
        emit changed();
}

void DerivedChannels::appendShownCurves(std::vector<ShownCurve>& curves) const
{
    for (const auto& c : channels) {
        // The empty store also rules out definitions that do not parse, so a curve always has a
        // valid expression to take its label from.
        if (!c->graph->visible() || c->store->isEmpty())
            continue;
        ShownCurve curve;
        curve.label = c->expression.name();
        curve.graph = c->graph;
        curve.series = std::make_unique<DerivedStoreSeries>(c->store);
        curves.push_back(std::move(curve));
    }
}
