#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::on_addCanTrace_clicked() {}
void DataLoggerApp::on_canTraceFrames_itemChanged(QTableWidgetItem*) {}
