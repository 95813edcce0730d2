#pragma once

#include <QWidget>

#include <functional>

class QAbstractTableModel;
class QAction;
class CandumpViewModel;
class CanTraceModel;
class CanTransmitList;
class QTimer;
struct CanbusFrameData;

namespace Ui {
class CandumpWindow;
}

// Top-level window showing the live CAN table; closing it only hides it.
// Over the live table model it offers the id filter, pause, bus merging,
// a statistics reset, sorting, copying and saving rows, the bits and the
// decoded signals of the selected row, a tab with the frame trace and one
// with the transmit list.
class CandumpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CandumpWindow(QAbstractTableModel* model, QWidget* parent = nullptr);
    ~CandumpWindow() override;

    CanTraceModel* traceModel() const { return trace; }
    // The periodic messages of the "Transmit" tab.
    CanTransmitList* transmitList() const { return transmit; }
    // Lines of decoded signal values for a row's latest frame; shown beside
    // the bit view of the selected row.
    void setSignalDecoder(std::function<QStringList(const CanbusFrameData&)> decoder);
    // Shown as a button beside "Save CSV…"; its shortcut works in this window.
    void setExportAction(QAction* action);

private:
    void sizeColumns();
    void connectControls(CandumpViewModel* model);
    void showSelection();
    void updateAgeTimer();
    QList<int> selectedRows() const;
    void copySelectedRows();
    void saveCsv();

    Ui::CandumpWindow* ui;
    CandumpViewModel* liveModel = nullptr;
    CanTraceModel* trace = nullptr;
    CanTransmitList* transmit = nullptr;
    QTimer* ageTimer = nullptr;
    bool rowsInSight = false;
    std::function<QStringList(const CanbusFrameData&)> decodeSignals;
};
