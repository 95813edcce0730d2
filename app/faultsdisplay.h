#pragma once

#include "commandsresponsereceiver.h"

#include <QWidget>

#include <vector>

class CommandsSender;

namespace Ui {
class FaultsDisplay;
}

// Top-level window with the device's fault list, refreshed on request.
class FaultsDisplay : public QWidget
{
    Q_OBJECT
public:
    explicit FaultsDisplay(CommandsSender& sender, QWidget* parent = nullptr);
    ~FaultsDisplay() override;

    void faultGetFaultsResp(std::vector<FaultItemData>&& faults);

private slots:
    void on_refreshButton_clicked();

private:
    Ui::FaultsDisplay* ui;
    CommandsSender& sender;
};
