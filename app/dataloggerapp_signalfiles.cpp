#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::on_saveCanSignals_clicked() {}
void DataLoggerApp::on_loadCanSignals_clicked() {}
