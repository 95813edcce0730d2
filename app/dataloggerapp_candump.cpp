#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::on_candump_clicked() {}
void DataLoggerApp::on_candump_clicked(bool) {}
void DataLoggerApp::candumpStart() {}
void DataLoggerApp::candumpStop() {}
void DataLoggerApp::candump(int, int, int, bool, bool, bool, const std::string&) {}
