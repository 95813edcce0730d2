#include "faultsdisplay.h"

#include "commandssender.h"

FaultsDisplay::FaultsDisplay(CommandsSender& sender, QWidget* parent) : QWidget(parent), ui(nullptr), sender(sender) {}
FaultsDisplay::~FaultsDisplay() = default;
void FaultsDisplay::faultGetFaultsResp(std::vector<FaultItemData>&&) {}
void FaultsDisplay::on_refreshButton_clicked() { sender.sendFaultGetFaultsReq(); }
