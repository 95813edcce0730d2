#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "canpayloadtext.h"
#include "cansendcheck.h"

#include <QComboBox>

namespace {

bool extendedType(const Ui::DataLoggerApp& ui)
{
    return ui.canMsgType->currentIndex() == 1;
}

} // namespace

void DataLoggerApp::setUpCanSend()
{
    ui->canMsgId->setRange(0, int(canIdMax(extendedType(*ui))));
    connect(ui->canMsgType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        const unsigned typed = unsigned(ui->canMsgId->value());
        const unsigned limit = canIdMax(extendedType(*ui));
        ui->canMsgId->setMaximum(int(limit));
        // The box has just cut the id: say so, it is not the one typed.
        if (typed > limit)
            emit addLog(QStringLiteral("MSG ID 0x%1 is beyond a standard id, now 0x%2")
                            .arg(typed, 0, 16)
                            .arg(unsigned(ui->canMsgId->value()), 0, 16));
    });
}

void DataLoggerApp::on_canMsgSend_clicked()
{
    const bool fd = ui->canMsgMode->currentIndex() == 1;
    const bool extended = extendedType(*ui);
    const std::string payload = canPayloadFromText(ui->canMsgData->text());
    ui->canMsgId->interpretText();
    const unsigned id = unsigned(ui->canMsgId->value());
    const QString refusal = canSendRefusal(id, extended, payload.size(), fd);
    if (!refusal.isEmpty()) {
        emit addLog(refusal);
        return;
    }
    commandsSender.sendCanSendMessage(ui->canNetId->value(), id, payload, extended, fd);
}
