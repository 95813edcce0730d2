#include "candumpviewmodel.h"

CandumpViewModel::CandumpViewModel(QObject* parent) : QAbstractTableModel(parent) {}
CandumpViewModel::~CandumpViewModel() { qDeleteAll(frames); }
int CandumpViewModel::rowCount(const QModelIndex&) const { return frames.size(); }
int CandumpViewModel::columnCount(const QModelIndex&) const { return headers.size(); }
QVariant CandumpViewModel::data(const QModelIndex&, int) const { return {}; }
bool CandumpViewModel::setData(const QModelIndex&, const QVariant&, int) { return true; }
QVariant CandumpViewModel::headerData(int, Qt::Orientation, int) const { return {}; }
Qt::ItemFlags CandumpViewModel::flags(const QModelIndex& index) const { return QAbstractTableModel::flags(index); }
void CandumpViewModel::updateFrame(int, int, int, bool, bool, bool, const std::string&) {}
void CandumpViewModel::refreshColours() {}
