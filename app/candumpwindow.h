#pragma once

#include <QWidget>

class QAbstractTableModel;

namespace Ui {
class CandumpWindow;
}

// Top-level window showing the live CAN table; closing it only hides it.
class CandumpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CandumpWindow(QAbstractTableModel* model, QWidget* parent = nullptr);
    ~CandumpWindow() override;

private:
    Ui::CandumpWindow* ui;
};
