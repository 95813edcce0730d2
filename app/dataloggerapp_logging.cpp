#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::on_startLogging_clicked() {}
void DataLoggerApp::on_stopLogging_clicked() {}
void DataLoggerApp::on_autostart_stateChanged(int) {}
void DataLoggerApp::on_channelCount_currentIndexChanged(int) {}
void DataLoggerApp::on_ping_timer() {}
void DataLoggerApp::on_refreshRate_valueChanged(int) {}
void DataLoggerApp::loggerStarted() {}
void DataLoggerApp::loggerDataReceived(unsigned int, unsigned int, std::vector<int>&&) {}
void DataLoggerApp::loggerStopped() {}
