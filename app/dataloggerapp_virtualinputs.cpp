#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::setUpVirtualInputs() {}
void DataLoggerApp::on_virtualInput_sliderMoved(int) {}
