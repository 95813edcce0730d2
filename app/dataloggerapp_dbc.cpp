/*
 * Fills the CAN signal table from DBC files, reloads a file's rows in place and removes them
 * again. A click settles on a path, a loader owned by the window reads it, and a callback adds or
 * updates the rows once the read is done. A row has the same index in the table, canSignals and
 * canGraphs, so additions and removals have to touch them together. The name cell carries the
 * row's path, signal name and value names as item data, and reload, removal and the cursor readout
 * work from that data.
 */
#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "cursorreadout.h"
#include "dbcfile.h"
#include "dbcloader.h"
#include "dbcpickerdialog.h"
#include "showcodedelegate.h"

#include <qcustomplot.h>
#include "dbcsignals.h"
#include "signalcells.h"
#include "signaldefinitionfile.h"

#include <QSet>
#include <QFile>
#include <QCheckBox>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace {

// The name cell of a DBC row knows its file and its "Message.Signal".
constexpr int kDbcPathRole = Qt::UserRole + 1;
// A reload matches a row to the freshly read signal by this text, so a renamed cell still finds
// its signal.
constexpr int kDbcSignalRole = Qt::UserRole + 2;
constexpr int kDbcValueNamesRole = Qt::UserRole + 3; // QVariantMap: raw value as text -> name

// The layout under `root` that holds `widget` itself.
QLayout* layoutHolding(QLayout* root, QWidget* widget)
{
    // A widget or spacer item has no layout of its own, so the recursion below arrives here with
    // null and moves on to the next item.
    if (!root)
        return nullptr;
    // indexOf looks only at direct items and gives -1 for the rest, which is why nested layouts
    // need the recursion.
    if (root->indexOf(widget) >= 0)
        return root;
    for (int i = 0; i < root->count(); ++i)
        if (QLayout* found = layoutHolding(root->itemAt(i)->layout(), widget))
            return found;
    return nullptr;
}

// The two factors are written with their exact digits, while the other columns use the text that
// signal cells share.
QString loadedCellText(const CanSignalData& signal, int column)
{
    if (column == MultiplierColumn)
        return exactGeneralText(signal.multiplier);
    if (column == AddColumn)
        return exactGeneralText(signal.add);
    return signalCellText(signal, column);
}

void printTrace(const QString& line)
{
    // The converted bytes are a temporary that lives until the end of this statement, long enough
    // for printf. The flush after it brings the line out at once even when stdout is a pipe.
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

// Puts the three DBC buttons beside the existing load button and prepares the table's columns. The
// buttons start out as children of the panel, so they have an owner even if no layout takes them.
void DataLoggerApp::setUpDbcLoading()
{
    QWidget* panel = ui->loadCanSignals->parentWidget();
    auto* button = new QPushButton(tr("Load DBC"), panel);
    button->setObjectName(QStringLiteral("loadCanDbc"));
    button->setToolTip(tr("Adds one signal row per signal of a DBC file, shown off"));
    // The load button may sit in a layout nested inside the panel's own, and a position next to it
    // exists only in the layout that holds it directly.
    QLayout* layout = layoutHolding(panel ? panel->layout() : nullptr, ui->loadCanSignals);
    // Only a box layout can insert at a position. With another kind the button goes to the end of
    // the panel's layout.
    if (auto* box = qobject_cast<QBoxLayout*>(layout))
        box->insertWidget(box->indexOf(ui->loadCanSignals) + 1, button);
    else if (panel && panel->layout())
        panel->layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, &DataLoggerApp::loadCanDbc);
    QWidget* previous = button;
    // `previous` is captured by reference and moves on with each call, so the buttons line up as
    // Load, Reload, Remove. Without that, each new button would land directly behind Load and
    // reverse the order.
    const auto addButton = [&](const QString& text, const char* name, const QString& tip, void (DataLoggerApp::*slot)()) {
        auto* next = new QPushButton(text, panel);
        next->setObjectName(QLatin1String(name));
        next->setToolTip(tip);
        if (auto* box = qobject_cast<QBoxLayout*>(layout))
            box->insertWidget(box->indexOf(previous) + 1, next);
        else if (panel && panel->layout())
            panel->layout()->addWidget(next);
        connect(next, &QPushButton::clicked, this, slot);
        previous = next;
    };
    addButton(tr("Reload DBC"), "reloadCanDbc",
              tr("Reads the DBC of the current row again and updates its rows in place; ticks stay"),
              &DataLoggerApp::reloadCanDbc);
    addButton(tr("Remove DBC"), "removeCanDbc", tr("Removes the rows of the DBC of the current row"),
              &DataLoggerApp::removeCanDbc);

    // The name first, where a narrow window still shows it; the codes with
    // their meaning.
    QHeaderView* header = ui->canTraceFrames->horizontalHeader();
    // Moving a section changes only where the column is drawn. Logical indices such as NameColumn
    // stay valid for item() and setItem().
    header->moveSection(header->visualIndex(NameColumn), 0);
    ui->canTraceFrames->setColumnWidth(NameColumn, 260);
    // The table does not take ownership of a delegate set for a column, so the delegate gets the
    // table as its parent.
    ui->canTraceFrames->setItemDelegateForColumn(ShowColumn, new ShowCodeDelegate(ui->canTraceFrames));
    for (QCheckBox* box : channelCheckBoxes)
        connect(box, &QCheckBox::toggled, this, [this] { updateValueAxisUnit(); });
}

void DataLoggerApp::loadCanDbc()
{
    // One read at a time: a click during a running read is dropped before the file dialog opens.
    if (isLoadingDbc())
        return;
    const QString path = chooseFile(tr("Load DBC file"), tr("DBC Files (*.dbc);;All Files (*)"), false);
    if (path.isEmpty())
        return;
    // The read ends after this method has returned, so the path is captured by value.
    readDbcThen(path, [this, path](const std::shared_ptr<const DbcFile>& dbc, const QString& openError) {
        addDbcRows(path, dbc, openError);
    });
}

// Starts a read and calls `done` with its result or its open error. The loader's parent and object
// name serve as the busy flag that isLoadingDbc looks up.
void DataLoggerApp::readDbcThen(const QString& path, DbcReadDone done)
{
    auto* loader = new DbcLoader(path, this);
    connect(loader, &DbcLoader::loaded, this,
            [loader, done](std::shared_ptr<const DbcFile> dbc, const QString& openError) {
                // The loader is still emitting this signal, so it can't be deleted directly;
                // deleteLater waits for the event loop. Parent and name are dropped right away,
                // because `done` may open a dialog with an event loop of its own and the window
                // must not count as loading until that returns.
                loader->deleteLater();
                loader->setParent(nullptr); // no longer loading
                loader->setObjectName(QString());
                done(dbc, openError);
            });
    // Named before the start, so that the busy check already holds when the read begins.
    loader->setObjectName(QStringLiteral("dbcLoader"));
    loader->start();
}

bool DataLoggerApp::isLoadingDbc() const
{
    return findChild<DbcLoader*>(QStringLiteral("dbcLoader"), Qt::FindDirectChildrenOnly) != nullptr;
}

// Appends the chosen signals of a read file as new rows, unticked. An open error or a file error
// is logged and leaves the table as it was.
void DataLoggerApp::addDbcRows(const QString& path, const std::shared_ptr<const DbcFile>& file,
                               const QString& openError)
{
    const QString fileName = QFileInfo(path).fileName();
    if (!openError.isEmpty()) {
        emit addLog(tr("Could not read %1: %2").arg(fileName, openError));
        return;
    }
    // The pointer is followed only after the open error has been ruled out.
    const DbcFile& dbc = *file;
    if (!dbc.error.isEmpty()) {
        emit addLog(tr("No signals loaded: %1 is %2").arg(fileName, dbc.error));
        return;
    }
    // Empty when the picker was cancelled or the file has no messages; both end the load without a
    // log line.
    const QStringList messages = chooseDbcMessages(fileName, file);
    if (messages.isEmpty())
        return;
    const DbcSignalRows read = dbcSignalRows(dbc, messages, dbcRowOptions());
    for (const QString& skipped : read.skipped)
        printTrace(tr("%1: skipped %2").arg(fileName, skipped));
    for (const QString& problem : dbcProblemTexts(dbc, kMaxDbcProblems))
        printTrace(tr("%1: %2").arg(fileName, problem));
    for (const QString& warning : dbc.warnings)
        printTrace(tr("%1: %2").arg(fileName, warning));

    // Every row is a plot graph as well: as many as a signal file may add.
    const int count = qMin(read.rows.size(), kMaxSignalDefinitions);
    {
        // Rows arrive shown off and with their exact numbers; the change
        // handler would only log each cell and round the factors.
        const QSignalBlocker blocker(ui->canTraceFrames);
        // New rows go to the end: with 5 rows present and 3 loaded, they become rows 5 to 7, the
        // same indices their entries get in canSignals.
        const int first = canSignals.size();
        ui->canTraceFrames->setRowCount(first + count);
        // The graphs are matched to rows by index as well, so there must be exactly one for each
        // row added here.
        addCanSignalGraphs(count);
        for (int i = 0; i < count; ++i) {
            const CanSignalData& signal = read.rows[i];
            canSignals.append(signal);
            for (int column = 0; column < SignalColumnCount; ++column) {
                auto* item = new QTableWidgetItem(loadedCellText(signal, column));
                if (column == ShowColumn) {
                    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                    item->setCheckState(Qt::Unchecked);
                }
                ui->canTraceFrames->setItem(first + i, column, item);
            }
            // Comes after the inner loop, because markDbcOrigin fetches the name cell from the
            // table and does nothing if it isn't there yet.
            markDbcOrigin(first + i, path, read.qualifiedNames[i], *read.sources[i]);
        }
    }

    // The log gets one line per load, with the first skipped signal, problem and warning as
    // samples; the longer lists went to stdout above.
    QString text = tr("Loaded %1 signals of %2, shown off").arg(count).arg(fileName);
    if (count < read.rows.size())
        text += tr("; the other %1 not loaded (at most %2 at a time)")
                    .arg(read.rows.size() - count)
                    .arg(kMaxSignalDefinitions);
    if (!read.skipped.isEmpty())
        text += tr("; %1 skipped, first %2").arg(read.skipped.size()).arg(read.skipped.first());
    if (!dbc.problems.isEmpty())
        text += tr("; %1 unreadable lines skipped, first %2")
                    .arg(dbc.problems.size())
                    .arg(dbcProblemTexts(dbc, 1).first());
    if (!dbc.warnings.isEmpty())
        text += tr("; %1 warnings, first %2").arg(dbc.warnings.size()).arg(dbc.warnings.first());
    emit addLog(text);
}

// Turns the row's Show cell into a tick box that agrees with the signal's visible flag. A visible
// row is recomputed here, a hidden one is left to the caller.
void DataLoggerApp::showAsDbcRow(int row)
{
    QTableWidgetItem* item = ui->canTraceFrames->item(row, ShowColumn);
    if (!item)
        return;
    const bool visible = canSignals.at(row).visible;
    {
        // Setting flags or the check state would otherwise reach the table's change handler as if
        // the user had edited the cell.
        const QSignalBlocker blocker(ui->canTraceFrames);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(visible ? Qt::Checked : Qt::Unchecked);
    }
    if (visible)
        recomputeCanSignal(row);
}

// Decides which messages to load. The picker is asked only when there is a real choice, and an
// empty list means that nothing is to be loaded.
QStringList DataLoggerApp::chooseDbcMessages(const QString& fileName, const std::shared_ptr<const DbcFile>& file)
{
    const DbcFile& dbc = *file;
    if (dbc.messages.size() <= 1) {
        QStringList names;
        for (const DbcMessage& message : dbc.messages)
            names << message.name;
        return names;
    }
    // A chooser function, when set, takes the place of the dialog. It gets each name once in file
    // order, so messages A, B, A are offered as A, B.
    if (dbcMessageChooser) {
        QStringList names;
        QSet<QString> seen;
        for (const DbcMessage& message : dbc.messages)
            if (!seen.contains(message.name)) {
                seen.insert(message.name);
                names << message.name;
            }
        return dbcMessageChooser(names);
    }
    DbcPickerDialog dialog(fileName, file, this);
    dialog.setObjectName(QStringLiteral("dbcPicker"));
    if (dialog.exec() != QDialog::Accepted)
        return QStringList();
    return dialog.selection();
}

DbcRowOptions DataLoggerApp::dbcRowOptions() const
{
    DbcRowOptions options;
    // Grouping is on unless the setting says otherwise.
    options.j1939ByGroup = QSettings().value(QLatin1String(kDbcJ1939ByGroupKey), true).toBool();
    return options;
}

// Ties a row to the signal it came from. Loading and reloading both call this, so the tooltip and
// value names follow the file's current content.
void DataLoggerApp::markDbcOrigin(int row, const QString& path, const QString& qualifiedName, const DbcSignal& signal)
{
    QTableWidgetItem* name = ui->canTraceFrames->item(row, NameColumn);
    if (!name)
        return;
    name->setData(kDbcPathRole, path);
    name->setData(kDbcSignalRole, qualifiedName);
    name->setToolTip(dbcSignalDescription(signal));
    // A QVariantMap has text keys, so raw value 3 is stored under "3". canValueNamer has to build
    // its lookup key the same way.
    QVariantMap valueNames;
    for (auto it = signal.valueNames.cbegin(); it != signal.valueNames.cend(); ++it)
        valueNames.insert(QString::number(it.key()), it.value());
    name->setData(kDbcValueNamesRole, valueNames);
}

// Appends the value's name in brackets, as in "3 (Open)", and leaves the plain readout where there
// is no value or no name for it.
QString DataLoggerApp::namedReadoutValue(QCPGraph* graph, std::optional<double> value) const
{
    const QString text = readoutValue(value);
    const QString name = value ? canValueName(graph, *value) : QString();
    return name.isEmpty() ? text : text + QStringLiteral(" (") + name + QLatin1Char(')');
}

// Suits a single lookup. It copies the row's name table on each call, so a caller with many values
// should keep one canValueNamer instead.
QString DataLoggerApp::canValueName(QCPGraph* graph, double value) const
{
    const std::function<QString(double)> namer = canValueNamer(graph);
    return namer ? namer(value) : QString();
}

// Returns a function from plotted value to name, or an empty one if the graph has no row or the
// row has no names. It holds copies of the table and factors, so it goes on working after the row
// is changed or removed, as a long CSV export needs.
std::function<QString(double)> DataLoggerApp::canValueNamer(QCPGraph* graph) const
{
    const int row = canGraphs.indexOf(graph);
    const QTableWidgetItem* name = row < 0 ? nullptr : ui->canTraceFrames->item(row, NameColumn);
    if (!name || row >= canSignals.size())
        return {};
    const QVariantMap names = name->data(kDbcValueNamesRole).toMap();
    const double multiplier = canSignals.at(row).multiplier;
    const double add = canSignals.at(row).add;
    // A multiplier of 0 can't be undone by the division below.
    if (names.isEmpty() || multiplier == 0)
        return {};
    return [names, multiplier, add](double value) {
        // Back to the raw value the table names; only an exact one counts.
        const double raw = std::round((value - add) / multiplier);
        // With multiplier 0.5 and add 10, the value 12 gives raw 4 and 4 * 0.5 + 10 is 12 again,
        // so the name of 4 is used. The value 12.2 also rounds to 4 but doesn't come back, so it
        // gets no name. The limit stays below 2^53, up to which a double holds every whole number
        // exactly, and keeps the cast to qint64 in range.
        if (raw * multiplier + add != value || std::fabs(raw) > 9e15)
            return QString();
        return names.value(QString::number(qint64(raw))).toString();
    };
}

QString DataLoggerApp::dbcPathOfRow(int row) const
{
    // With no current row the index is -1, for which the table has no item, and the path comes
    // back empty.
    const QTableWidgetItem* name = ui->canTraceFrames->item(row, NameColumn);
    return name ? name->data(kDbcPathRole).toString() : QString();
}

// The DBC of the current row, else the one loaded last.
QString DataLoggerApp::chosenDbcPath() const
{
    const QString current = dbcPathOfRow(ui->canTraceFrames->currentRow());
    if (!current.isEmpty())
        return current;
    // Loads append at the end, so searching backwards meets the latest one first.
    for (int row = ui->canTraceFrames->rowCount() - 1; row >= 0; --row) {
        const QString path = dbcPathOfRow(row);
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

void DataLoggerApp::reloadCanDbc()
{
    const QString path = chosenDbcPath();
    if (path.isEmpty()) {
        emit addLog(tr("No DBC loaded to reload"));
        return;
    }
    if (isLoadingDbc())
        return;
    // Only the path is carried over. The rows are looked up again when the read ends, since they
    // may have moved or gone by then.
    readDbcThen(path, [this, path](const std::shared_ptr<const DbcFile>& dbc, const QString& openError) {
        updateDbcRows(path, *dbc, openError);
    });
}

// Overwrites the rows of one path with what the file holds now. If the file can't be read, or a
// signal is missing from it, the rows concerned keep their old content.
void DataLoggerApp::updateDbcRows(const QString& path, const DbcFile& dbc, const QString& openError)
{
    const QString fileName = QFileInfo(path).fileName();
    if (!openError.isEmpty() || !dbc.error.isEmpty()) {
        emit addLog(tr("Not reloaded: %1 %2").arg(fileName, openError.isEmpty() ? tr("is %1").arg(dbc.error)
                                                                                : tr("could not be read: %1").arg(openError)));
        return;
    }
    QHash<QString, int> rowOf;
    QStringList names;
    for (int row = 0; row < canSignals.size(); ++row) {
        if (dbcPathOfRow(row) != path)
            continue;
        const QString name = ui->canTraceFrames->item(row, NameColumn)->data(kDbcSignalRole).toString();
        rowOf.insert(name, row);
        names << name;
    }
    // The names passed here are the rows' own "Message.Signal" texts, not whole messages as on a
    // first load, so signals that weren't loaded before are not added.
    const DbcSignalRows read = dbcSignalRows(dbc, names, dbcRowOptions());
    int updated = 0;
    for (int i = 0; i < read.rows.size(); ++i) {
        const int row = rowOf.value(read.qualifiedNames[i], -1);
        if (row < 0)
            continue;
        CanSignalData signal = read.rows[i];
        // Reads the old tick, so it has to come before the row is overwritten. A show code of 0
        // takes the tick away even if it was set.
        signal.visible = canSignals[row].visible && signal.show != 0; // the tick stays
        canSignals[row] = signal;
        {
            const QSignalBlocker blocker(ui->canTraceFrames);
            for (int column = 0; column < SignalColumnCount; ++column)
                ui->canTraceFrames->item(row, column)->setText(loadedCellText(signal, column));
        }
        markDbcOrigin(row, path, read.qualifiedNames[i], *read.sources[i]);
        // Recomputes the row only if it is visible; the hidden case follows separately, so each
        // updated row is recomputed once.
        showAsDbcRow(row);
        if (!signal.visible)
            recomputeCanSignal(row); // clears a curve whose signal no longer decodes
        ++updated;
    }
    QString text = tr("Reloaded %1 signals of %2").arg(updated).arg(fileName);
    // With 10 rows of this file and 8 updated, 2 are reported as kept.
    const int gone = rowOf.size() - updated;
    if (gone > 0)
        text += tr("; %1 no longer in it or no longer readable, kept as they were").arg(gone);
    emit addLog(text);
}

void DataLoggerApp::removeCanDbc()
{
    const QString path = chosenDbcPath();
    if (path.isEmpty()) {
        emit addLog(tr("No DBC loaded to remove"));
        return;
    }
    int removed = 0;
    // Runs from the end, so that taking out a row doesn't shift those still to be visited.
    for (int row = canSignals.size() - 1; row >= 0; --row) {
        if (dbcPathOfRow(row) != path)
            continue;
        // removeGraph deletes the graph, so it needs the pointer before canGraphs drops it.
        plot->removeGraph(canGraphs[row]);
        canGraphs.remove(row);
        canCurves.remove(row);
        canSignals.remove(row);
        const QSignalBlocker blocker(ui->canTraceFrames);
        ui->canTraceFrames->removeRow(row);
        ++removed;
    }
    // Axis unit and plot depend on the rows that remain, so they are refreshed once after the
    // loop.
    updateValueAxisUnit();
    requestReplot();
    emit addLog(tr("Removed %1 signals of %2").arg(removed).arg(QFileInfo(path).fileName()));
}
