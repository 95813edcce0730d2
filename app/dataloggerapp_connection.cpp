#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::on_pushButton_2_clicked() {}
void DataLoggerApp::refreshPorts() {}
