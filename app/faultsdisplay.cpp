/*
 * Shows a device's faults in a table, one row for each. The refresh button only calls
 * requestFaults; the rows change later, when faultGetFaultsResp is handed the answer and writes
 * the table again from row 0.
 */
#include "faultsdisplay.h"
#include "ui_faultsdisplay.h"

#include "commandssender.h"
#include "faultdictionary.h"

#include <QTableWidgetItem>

namespace {

// Used as table column indexes, so the order must match the columns of the form.
enum Column { TypeColumn, ModeColumn, CategoryColumn, FaultIdColumn, ComponentIdColumn, DescriptionColumn };

} // namespace

// The lambda keeps a reference to sender, which must therefore outlive its use by this window.
FaultsDisplay::FaultsDisplay(CommandsSender& sender, QWidget* parent)
    : FaultsDisplay([&sender] { sender.sendFaultGetFaultsReq(); }, parent)
{
}

FaultsDisplay::FaultsDisplay(std::function<void()> requestFaults, QWidget* parent)
    : QWidget(parent), ui(new Ui::FaultsDisplay), requestFaults(std::move(requestFaults))
{
    ui->setupUi(this);
}

FaultsDisplay::~FaultsDisplay()
{
    delete ui;
}

QString FaultsDisplay::typeText(std::uint8_t type)
{
    return type == 1 ? QStringLiteral("Warning") : QStringLiteral("Fault");
}

QString FaultsDisplay::modeText(std::uint8_t mode)
{
    switch (mode) {
    case 1: return QStringLiteral("Intermitten");
    case 2: return QStringLiteral("Continuous");
    case 3: return QStringLiteral("RunFault");
    case 4: return QStringLiteral("Inactive");
    default: return {};
    }
}

void FaultsDisplay::faultGetFaultsResp(std::vector<FaultItemData>&& faults)
{
    QTableWidget* table = ui->faultList;
    // Rows that remain keep their old cells until they are replaced below; an empty answer leaves
    // no rows.
    table->setRowCount(int(faults.size()));
    int row = 0;
    for (const FaultItemData& fault : faults) {
        const auto put = [&](int column, const QString& text) {
            table->setItem(row, column, new QTableWidgetItem(text));
        };
        put(TypeColumn, typeText(fault.type));
        const QString mode = modeText(fault.mode);
        // An unknown mode must remove the cell, or the mode from the previous answer would stay in
        // a reused row. takeItem returns null for an empty cell, which delete accepts.
        if (mode.isEmpty())
            delete table->takeItem(row, ModeColumn);
        else
            put(ModeColumn, mode);
        put(CategoryColumn, QString::number(fault.category));
        put(FaultIdColumn, QString::number(fault.faultId));
        put(ComponentIdColumn, QString::number(fault.componentId));
        put(DescriptionColumn, QString::fromStdString(getFaultDescription(fault.category, fault.faultId)));
        ++row;
    }
}

void FaultsDisplay::on_refreshButton_clicked()
{
    requestFaults();
}
