#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::writeConfiguration(unsigned int, unsigned int) {}
void DataLoggerApp::readConfiguration(unsigned int, unsigned int, const std::string&) {}
void DataLoggerApp::eraseConfiguration(unsigned int, unsigned int) {}
void DataLoggerApp::writeCalibration(unsigned int, unsigned int) {}
