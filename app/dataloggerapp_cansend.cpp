#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::on_canMsgSend_clicked() {}
