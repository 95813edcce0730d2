#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::on_actionOpen_with_Timestamp_triggered(bool) {}
