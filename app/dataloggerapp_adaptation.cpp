/*
 * Passes a press of the calibration start button to the device link as an adaptation start, and
 * turns the device's answers into status log lines.
 */
#include "dataloggerapp.h"

#include "devicelink.h"
#include "ui_dataloggerapp.h"

void DataLoggerApp::on_calibrationStart_clicked()
{
    deviceLink->startAdaptation();
}

void DataLoggerApp::adaptationStart()
{
    emit addLog(QStringLiteral("Adptation start response"));
}

void DataLoggerApp::adaptationStatus(AdaptationStatus status)
{
    switch (status) {
    case Idle:
        emit addLog(QStringLiteral("Adptation Idle"));
        break;
    case Busy:
        emit addLog(QStringLiteral("Adptation Busy"));
        break;
    }
}
