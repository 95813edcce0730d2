/*
 * Builds serialised device::Response messages and feeds them to the window without a device. Each
 * builder fills one part of the message and returns its bytes; deliverResponse passes such bytes
 * to readPort and spins the event loop until no response is in flight.
 */
#include "responsepayloads.h"

#include "dataloggerapp.h"
#include "windowfixture.h"

#include "device.pb.h"

namespace e2e {

std::string loggerStartedPayload()
{
    device::Response response;
    // The mutable_ call alone marks the field as present, so the answer is recognisable although
    // nothing is set in it.
    response.mutable_logger_started();
    return response.SerializeAsString();
}

std::string loggerDataPayload(quint32 number, quint32 timestamp, const std::vector<int>& values)
{
    device::Response response;
    auto* data = response.mutable_logger_data();
    data->set_number(number);
    data->set_timestamp(timestamp);
    for (int value : values)
        data->add_values(value);
    return response.SerializeAsString();
}

std::string candumpStartPayload()
{
    device::Response response;
    response.mutable_candump_start();
    return response.SerializeAsString();
}

std::string candumpFramePayload(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data)
{
    device::Response response;
    auto* frame = response.mutable_candump_frame();
    // The casts wrap negative arguments: -1 would be sent as 4294967295.
    frame->set_bus(quint32(bus));
    frame->set_time(quint32(time));
    frame->set_id(quint32(id));
    frame->set_extended(extended);
    frame->set_fd(fd);
    frame->set_brs(brs);
    frame->set_data(data);
    return response.SerializeAsString();
}

std::string readConfigurationPayload(quint32 first, quint32 blockNumber, const std::string& payload)
{
    device::Response response;
    auto* read = response.mutable_read_configuration();
    read->set_first(first);
    read->set_block_number(blockNumber);
    read->set_payload(payload);
    return response.SerializeAsString();
}

bool deliverResponse(DataLoggerApp& window, const std::string& payload)
{
    window.readPort(payload);
    // The count isn't tied to this payload, so true also means that responses handed over earlier
    // are done.
    return waitFor([&window] { return window.responsesInFlight() == 0; });
}

} // namespace e2e
