#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "dbcfile.h"
#include "dbcloader.h"
#include "dbcpickerdialog.h"
#include "dbcsignals.h"
#include "signalcells.h"
#include "signaldefinitionfile.h"

#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The layout under `root` that holds `widget` itself.
QLayout* layoutHolding(QLayout* root, QWidget* widget)
{
    if (!root)
        return nullptr;
    if (root->indexOf(widget) >= 0)
        return root;
    for (int i = 0; i < root->count(); ++i)
        if (QLayout* found = layoutHolding(root->itemAt(i)->layout(), widget))
            return found;
    return nullptr;
}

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
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

void DataLoggerApp::setUpDbcLoading()
{
    QWidget* panel = ui->loadCanSignals->parentWidget();
    auto* button = new QPushButton(tr("Load DBC"), panel);
    button->setObjectName(QStringLiteral("loadCanDbc"));
    button->setToolTip(tr("Adds one signal row per signal of a DBC file, shown off"));
    QLayout* layout = layoutHolding(panel ? panel->layout() : nullptr, ui->loadCanSignals);
    if (auto* box = qobject_cast<QBoxLayout*>(layout))
        box->insertWidget(box->indexOf(ui->loadCanSignals) + 1, button);
    else if (panel && panel->layout())
        panel->layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, &DataLoggerApp::loadCanDbc);
}

void DataLoggerApp::loadCanDbc()
{
    if (isLoadingDbc())
        return;
    const QString path = chooseFile(tr("Load DBC file"), tr("DBC Files (*.dbc);;All Files (*)"), false);
    if (path.isEmpty())
        return;
    auto* loader = new DbcLoader(path, this);
    connect(loader, &DbcLoader::loaded, this,
            [this, loader, path](std::shared_ptr<const DbcFile> dbc, const QString& openError) {
                loader->deleteLater();
                loader->setParent(nullptr); // no longer loading
                loader->setObjectName(QString());
                addDbcRows(path, dbc, openError);
            });
    loader->setObjectName(QStringLiteral("dbcLoader"));
    loader->start();
}

bool DataLoggerApp::isLoadingDbc() const
{
    return findChild<DbcLoader*>(QStringLiteral("dbcLoader"), Qt::FindDirectChildrenOnly) != nullptr;
}

void DataLoggerApp::addDbcRows(const QString& path, const std::shared_ptr<const DbcFile>& file,
                               const QString& openError)
{
    const QString fileName = QFileInfo(path).fileName();
    if (!openError.isEmpty()) {
        emit addLog(tr("Could not read %1: %2").arg(fileName, openError));
        return;
    }
    const DbcFile& dbc = *file;
    if (!dbc.error.isEmpty()) {
        emit addLog(tr("No signals loaded: %1 is %2").arg(fileName, dbc.error));
        return;
    }
    const QStringList messages = chooseDbcMessages(fileName, file);
    if (messages.isEmpty())
        return;
    const DbcSignalRows read = dbcSignalRows(dbc, messages);
    for (const QString& skipped : read.skipped)
        printTrace(tr("%1: skipped %2").arg(fileName, skipped));
    for (const QString& problem : dbcProblemTexts(dbc, kMaxDbcProblems))
        printTrace(tr("%1: %2").arg(fileName, problem));

    // Every row is a plot graph as well: as many as a signal file may add.
    const int count = qMin(read.rows.size(), kMaxSignalDefinitions);
    {
        // Rows arrive shown off and with their exact numbers; the change
        // handler would only log each cell and round the factors.
        const QSignalBlocker blocker(ui->canTraceFrames);
        const int first = canSignals.size();
        ui->canTraceFrames->setRowCount(first + count);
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
        }
    }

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
    emit addLog(text);
}

void DataLoggerApp::showAsDbcRow(int row)
{
    QTableWidgetItem* item = ui->canTraceFrames->item(row, ShowColumn);
    if (!item)
        return;
    const bool visible = canSignals.at(row).visible;
    {
        const QSignalBlocker blocker(ui->canTraceFrames);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(visible ? Qt::Checked : Qt::Unchecked);
    }
    if (visible)
        recomputeCanSignal(row);
}

QStringList DataLoggerApp::chooseDbcMessages(const QString& fileName, const std::shared_ptr<const DbcFile>& file)
{
    const DbcFile& dbc = *file;
    if (dbc.messages.size() <= 1) {
        QStringList names;
        for (const DbcMessage& message : dbc.messages)
            names << message.name;
        return names;
    }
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
