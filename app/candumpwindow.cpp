#include "candumpwindow.h"

CandumpWindow::CandumpWindow(QAbstractTableModel*, QWidget* parent) : QWidget(parent), ui(nullptr) {}
CandumpWindow::~CandumpWindow() = default;
