#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "signalcells.h"
#include "regularfile.h"
#include "signaldefinitionfile.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

// The texts a loaded row starts with. The multiplexer value goes in without
// its "0x"; the change handler then writes it in its normal form.
QString loadedCellText(const CanSignalData& signal, int column)
{
    if (column == MuxValueColumn)
        return QString::number(qulonglong(signal.muxValue), 16);
    // Six digits would round the stored factor when the cell is read back.
    if (column == MultiplierColumn)
        return exactGeneralText(signal.multiplier);
    if (column == AddColumn)
        return exactGeneralText(signal.add);
    return signalCellText(signal, column);
}

} // namespace

void DataLoggerApp::on_saveCanSignals_clicked()
{
    const QString path = chooseFile(tr("Open log file"), tr("CSV Files (*.csv)"), true);
    if (path.isEmpty())
        return;
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                         && writeSignalDefinitions(file, canSignals) && file.flush();
    file.close();
    // Said once: a silent failure would leave the user believing the signals saved.
    if (!written)
        emit addLog(tr("Could not save signals to %1").arg(path));
}

void DataLoggerApp::on_loadCanSignals_clicked()
{
    const QString path = chooseFile(tr("Open log file"), tr("CSV Files (*.csv)"), false);
    if (path.isEmpty())
        return;
    const QString notReadable = notReadableFileReason(path);
    if (!notReadable.isEmpty()) {
        emit addLog(tr("%1 is %2, not a file: not opened").arg(path, notReadable));
        return;
    }
    if (!imports)
        imports = new ImportController(this);
    if (imports->isRunning())
        return; // a second request while the window waits for an import
    // Read on the import's thread, so a slow network file cannot hold the
    // window; the thread may outlive an abandoned read, hence shared.
    const auto readBack = std::make_shared<SignalDefinitionsRead>();
    const ImportController::Outcome outcome
        = imports->run(QFileInfo(path).fileName(), [path, readBack](const ImportController::Worker&) {
              // An unreadable file reads as an empty one; a FIFO without a writer too.
              const std::unique_ptr<QIODevice> file = openForReading(path, [] { return false; });
              *readBack = readSignalDefinitions(*file);
              file->close();
          });
    if (outcome != ImportController::Outcome::Finished) {
        emit addLog(outcome == ImportController::Outcome::OutOfMemory
                        ? tr("%1 was not loaded: not enough memory").arg(path)
                        : tr("Loading %1 cancelled").arg(path));
        return;
    }
    const SignalDefinitionsRead& read = *readBack;

    for (const CanSignalData& signal : read.definitions) {
        addCanSignalGraph();
        canSignals.append(signal);
        const int row = canGraphs.size() - 1;
        ui->canTraceFrames->setRowCount(canGraphs.size());
        // Each cell raises the change handler, which finds its value unchanged.
        for (int column = 0; column < SignalColumnCount; ++column)
            ui->canTraceFrames->setItem(row, column, new QTableWidgetItem(loadedCellText(signal, column)));
        if (signal.idKind != CanIdKind::Any)
            showAsDbcRow(row);
    }

    const int skipped = read.shortLines + read.overlongLines;
    if (read.limitReached)
        emit addLog(tr("Loaded the first %1 signals of %2; the rest was not read")
                        .arg(read.definitions.size()).arg(path));
    else if (skipped > 0)
        emit addLog(tr("Skipped %1 unreadable lines of %2").arg(skipped).arg(path));
}
