#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::on_faultStatus_clicked() {}
void DataLoggerApp::on_faultTimer_tieout() {}
void DataLoggerApp::faultGetFaultCountResp(int, int) {}
void DataLoggerApp::faultGetFaultsResp(std::vector<FaultItemData>&&) {}
void DataLoggerApp::faultCleanFaultsResp() {}
