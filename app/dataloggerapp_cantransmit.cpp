#include "dataloggerapp.h"

#include "devicelink.h"

#include "candumpwindow.h"
#include "cantransmitlist.h"

namespace {

const QString kTransmitListKey = QStringLiteral("can/transmitList");

} // namespace

// The transmit list goes out through the same request as the one-shot form
// and is written to the settings at every change.
void DataLoggerApp::setUpCanTransmitList()
{
    CanTransmitList* list = candumpWindow->transmitList();
    list->setSender([this](const CanSendRequest& request, bool extended, bool fd) {
        deviceLink->sendCan(request.bus, request.id, request.payload, extended, fd);
    });
    // Restored switched off: nothing goes on a vehicle bus before the user
    // says so in this session.
    QVector<CanTransmitEntry> entries = canTransmitEntriesFromVariant(settings.value(kTransmitListKey));
    for (CanTransmitEntry& entry : entries)
        entry.enabled = false;
    list->setEntries(entries);
    connect(list, &CanTransmitList::entriesChanged, this,
            [this, list] { settings.setValue(kTransmitListKey, canTransmitEntriesToVariant(list->entries())); });
}
