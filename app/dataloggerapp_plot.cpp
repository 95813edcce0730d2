#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::setUpPlot() {}
void DataLoggerApp::restorePanelFlag(const QString&, QCheckBox*, QWidget*) {}
void DataLoggerApp::updateAddonsContainer() {}
void DataLoggerApp::requestReplot() {}
void DataLoggerApp::seriesVisible_stateChanged(int) {}
void DataLoggerApp::on_mapTuner_clicked() {}
void DataLoggerApp::on_dataSelectorShow_stateChanged(int) {}
void DataLoggerApp::on_virtualInputsShow_stateChanged(int) {}
void DataLoggerApp::on_canMsg_stateChanged(int) {}
void DataLoggerApp::on_splitter_splitterMoved(int, int) {}
void DataLoggerApp::on_splitter_2_splitterMoved(int, int) {}
