#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "candumpviewmodel.h"
#include "candumpwindow.h"
#include "faultsdisplay.h"
#include "portsource.h"

#include <QFileDialog>
#include <QTimer>

DataLoggerApp::DataLoggerApp(PortSource& ports, QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui::DataLoggerApp),
      ports(ports),
      comPort(&ports),
      commandsSender(comPort),
      responseReceiver(nullptr, this, this, nullptr, nullptr, this, this, this, nullptr),
      faultsDisplay(std::make_unique<FaultsDisplay>(commandsSender, nullptr)),
      settings(QStringLiteral("Vornaqtel"), QStringLiteral("DataLogger")),
      candumpModel(std::make_unique<CandumpViewModel>()),
      candumpWindow(std::make_unique<CandumpWindow>(candumpModel.get(), nullptr))
{
    for (int i = 0; i < 128; ++i)
        channelLabels.append(QStringLiteral("x"));
    qRegisterMetaType<std::string>("std::string");
    ui->setupUi(this);
}

DataLoggerApp::~DataLoggerApp()
{
    delete ui;
}

void DataLoggerApp::readPort(std::string payload)
{
    responseReceiver.decodeResponse(payload);
}

QString DataLoggerApp::chooseFile(const QString& caption, const QString& filter, bool save)
{
    if (fileChooser)
        return fileChooser(caption, filter, save);
    return save ? QFileDialog::getSaveFileName(this, caption, QString(), filter)
                : QFileDialog::getOpenFileName(this, caption, QString(), filter);
}

void DataLoggerApp::restoreSettings() {}

void DataLoggerApp::on_widget_2_customContextMenuRequested(const QPoint&) {}
