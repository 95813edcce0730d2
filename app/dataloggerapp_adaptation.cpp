#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::on_calibrationStart_clicked() {}
void DataLoggerApp::adaptationStart() {}
void DataLoggerApp::adaptationStatus(AdaptationStatus) {}
