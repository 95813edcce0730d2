/*
 * Passes fault requests to the device link and its answers to the status button or the faults
 * display.
 */
#include "dataloggerapp.h"

#include "devicelink.h"
#include "ui_dataloggerapp.h"

#include "faultsdisplay.h"

void DataLoggerApp::on_faultStatus_clicked()
{
    faultsDisplay->show();
}

void DataLoggerApp::on_faultTimer_tieout()
{
    deviceLink->requestFaultCount();
}

void DataLoggerApp::faultGetFaultCountResp(int active, int total)
{
    ui->faultStatus->setText(QStringLiteral("Faults: %1/%2").arg(active).arg(total));
}

void DataLoggerApp::faultGetFaultsResp(std::vector<FaultItemData>&& faults)
{
    // A named rvalue reference counts as an lvalue, so the list has to be moved again to avoid a
    // copy.
    faultsDisplay->faultGetFaultsResp(std::move(faults));
}

// The window never asks the device to clear its faults.
void DataLoggerApp::faultCleanFaultsResp() {}
