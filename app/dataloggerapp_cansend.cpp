#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "canpayloadtext.h"

void DataLoggerApp::on_canMsgSend_clicked()
{
    const bool fd = ui->canMsgMode->currentIndex() == 1;
    const bool extended = ui->canMsgType->currentIndex() == 1;
    const std::string payload = canPayloadFromText(ui->canMsgData->text());
    commandsSender.sendCanSendMessage(ui->canNetId->value(), unsigned(ui->canMsgId->value()), payload,
                                      extended, fd);
}
