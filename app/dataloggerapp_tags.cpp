#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include <QKeyEvent>

void DataLoggerApp::keyPressEvent(QKeyEvent*) {}
void DataLoggerApp::addTag(QString) {}
