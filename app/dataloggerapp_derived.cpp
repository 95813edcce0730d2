/*
 * Connects the derived channels to the window: they get the names and samples they compute from
 * through callbacks, and new logger rows through derivedRowAdded. Their definitions and shown
 * flags are restored from the settings at setup and written back on each change.
 * appendDerivedCurves then adds their curves to those the plot shows.
 */
#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "derivedchannels.h"
#include "derivedpanel.h"
#include "plotstore.h"
#include "settingsvalues.h"

#include <QCheckBox>

#include <qcustomplot.h>

namespace {

const char* const kDerivedKey = "ui/derived/definitions";
const char* const kDerivedShownKey = "ui/derived/shown";
// A derived channel keeps one value per row where a logger row holds up to
// 128: a sixteenth of the plot's budget each keeps it exact for longer than
// the channels.
constexpr int kDerivedBudgetShare = 16;

} // namespace

void DataLoggerApp::setUpDerivedChannels()
{
    DerivedChannels::Sources sources;
    // Built afresh on each call, so renamed channels and rows are picked up. A row without a name
    // is numbered from 1: index 2 becomes "signal 3".
    sources.names = [this] {
        DerivedNames names;
        for (const QCheckBox* box : channelCheckBoxes)
            names.channels.append(box->text());
        for (int row = 0; row < canGraphs.size(); ++row) {
            const QString name = row < canSignals.size() ? canSignals.at(row).name : QString();
            names.signalRows.append(name.isEmpty() ? tr("signal %1").arg(row + 1) : name);
        }
        return names;
    };
    sources.signalSeries = [this](int row) -> std::unique_ptr<SampledSeries> {
        if (row < 0 || row >= canGraphs.size())
            return nullptr;
        return graphSeries(canGraphs.at(row));
    };
    // A cheap fingerprint of a row's samples, made from the container's address, the sample count,
    // the first key and the last value. It spares a pass over all samples; a row that doesn't
    // exist gives 0.
    sources.signalRevision = [this](int row) -> quint64 {
        if (row < 0 || row >= canGraphs.size())
            return 0;
        const auto data = canGraphs.at(row)->data();
        quint64 revision = quint64(quintptr(data.data())) * 1000003u + quint64(data->size());
        if (!data->isEmpty())
            revision = revision * 31 + qHash(data->constBegin()->key) * 17 + qHash((data->constEnd() - 1)->value);
        return revision;
    };
    // A plot budget of 64 MiB gives 4 MiB here, while 8 MiB would give half a MiB and is raised to
    // the floor of 1 MiB.
    sources.budgetBytes = [this] { return std::max<qint64>(1 << 20, plotStore->budgetBytes() / kDerivedBudgetShare); };

    derivedChannels = new DerivedChannels(plot, plotStore, std::move(sources), this);
    QList<bool> shown;
    for (const QVariant& flag : settings.value(QLatin1String(kDerivedShownKey)).toList())
        shown.append(settingIsTrue(flag));
    // Restored before `changed` is connected, so that loading the settings doesn't write them
    // straight back.
    derivedChannels->restore(settings.value(QLatin1String(kDerivedKey)).toStringList(), shown);
    connect(derivedChannels, &DerivedChannels::changed, this, [this] {
        settings.setValue(QLatin1String(kDerivedKey), derivedChannels->definitions());
        QVariantList flags;
        for (bool flag : derivedChannels->shownFlags())
            flags.append(flag);
        settings.setValue(QLatin1String(kDerivedShownKey), flags);
        scheduleShownCurvesChanged();
        requestReplot();
    });

    auto* panel = new DerivedPanel(*derivedChannels);
    QWidget* beside = ui->dataSeriesWidget;
    auto* layout = qobject_cast<QBoxLayout*>(beside->parentWidget()->layout());
    // Inserting into the layout also gives the panel its parent; without a box layout the parent
    // has to be set by hand.
    if (layout)
        layout->insertWidget(layout->indexOf(beside) + 1, panel);
    else
        panel->setParent(beside->parentWidget());
}

bool DataLoggerApp::derivedRowAdded(double x, const qint32* values, int count)
{
    // Rows may arrive before setup has created the channels. The result is true either way.
    if (derivedChannels)
        derivedChannels->rowAdded(x, values, count);
    return true;
}

void DataLoggerApp::appendDerivedCurves(std::vector<ShownCurve>& curves) const
{
    if (derivedChannels)
        derivedChannels->appendShownCurves(curves);
}
