#include "candumpwindow.h"
#include "ui_candumpwindow.h"

CandumpWindow::CandumpWindow(QAbstractTableModel* model, QWidget* parent)
    : QWidget(parent), ui(new Ui::CandumpWindow)
{
    ui->setupUi(this);
    ui->tableView->setModel(model);
}

CandumpWindow::~CandumpWindow()
{
    delete ui;
}
