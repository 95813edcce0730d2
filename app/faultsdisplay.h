#pragma once

#include "commandsresponsereceiver.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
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
    // `requestFaults` asks the device for its list; the answer comes back
    // through faultGetFaultsResp.
    explicit FaultsDisplay(std::function<void()> requestFaults, QWidget* parent = nullptr);
    ~FaultsDisplay() override;

    void faultGetFaultsResp(std::vector<FaultItemData>&& faults);

    // "Warning" for type 1, "Fault" otherwise.
    static QString typeText(std::uint8_t type);
    // Empty for a mode outside 1..4.
    static QString modeText(std::uint8_t mode);

private slots:
    void on_refreshButton_clicked();

private:
    Ui::FaultsDisplay* ui;
    std::function<void()> requestFaults;
};
