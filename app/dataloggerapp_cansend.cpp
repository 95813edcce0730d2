#include "dataloggerapp.h"

#include "devicelink.h"
#include "ui_dataloggerapp.h"

#include "cansendcheck.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

// The note beside "Send message" tells what the last press did. It stays
// until the form changes: the status line is taken over by frame texts
// within milliseconds while traffic runs, so it cannot carry a refusal.
void DataLoggerApp::setUpCanSend()
{
    const auto clearNote = [this] { ui->canSendNote->clear(); };
    for (QLineEdit* edit : {ui->canNetId, ui->canMsgId, ui->canMsgData})
        connect(edit, &QLineEdit::textEdited, this, clearNote);
    for (QComboBox* box : {ui->canMsgType, ui->canMsgMode})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, clearNote);
}

void DataLoggerApp::on_canMsgSend_clicked()
{
    const bool fd = ui->canMsgMode->currentIndex() == 1;
    const bool extended = ui->canMsgType->currentIndex() == 1;
    const CanSendRequest request =
        canSendRequest(ui->canNetId->text(), ui->canMsgId->text(), ui->canMsgData->text(), extended, fd);
    ui->canSendNote->setText(request.note);
    ui->canSendNote->setStyleSheet(request.ok ? QString() : QStringLiteral("color: #b00000"));
    if (!request.ok) {
        emit addLog(request.note);
        return;
    }
    deviceLink->sendCan(request.bus, request.id, request.payload, extended, fd);
}
