#pragma once

#include <QWidget>

class QAbstractTableModel;
class CandumpViewModel;

namespace Ui {
class CandumpWindow;
}

// Top-level window showing the live CAN table; closing it only hides it.
// Over the live table model it offers the id filter, pause and the time
// after which rows grey.
class CandumpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CandumpWindow(QAbstractTableModel* model, QWidget* parent = nullptr);
    ~CandumpWindow() override;

private:
    void sizeColumns();
    void connectControls(CandumpViewModel* model);

    Ui::CandumpWindow* ui;
};
