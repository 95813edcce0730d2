#pragma once

#include "commandsresponsereceiver.h"

#include <functional>
#include <string>
#include <vector>

// Stands in for the response interfaces of a window on another thread: each
// operation becomes one call, kept with its arguments, that `post` hands on;
// whoever runs the calls later (in the order they came) runs the real
// operations. Targets may be null: those answers are dropped, as the decoder
// drops them.
class ResponseRelay : public IDataLoggerCommandsResponse,
                      public IConfigCommandsResponse,
                      public IControlerAdaptationResponse,
                      public ICandumpResponse,
                      public IFaultServiceCommandsResponse
{
public:
    using Call = std::function<void()>;
    using Post = std::function<void(Call&& call)>;

    struct Targets
    {
        IDataLoggerCommandsResponse* dataLogger = nullptr;
        IConfigCommandsResponse* config = nullptr;
        IControlerAdaptationResponse* adaptation = nullptr;
        ICandumpResponse* candump = nullptr;
        IFaultServiceCommandsResponse* faults = nullptr;
    };

    ResponseRelay(Targets targets, Post post);

    void loggerStarted() override;
    void loggerDataReceived(unsigned int number, unsigned int timestamp, std::vector<int>&& values) override;
    void loggerStopped() override;

    void writeConfiguration(unsigned int block, unsigned int result) override;
    void readConfiguration(unsigned int first, unsigned int blockNumber, const std::string& payload) override;
    void eraseConfiguration(unsigned int block, unsigned int result) override;
    void writeCalibration(unsigned int size, unsigned int result) override;

    void adaptationStart() override;
    void adaptationStatus(AdaptationStatus status) override;

    void candumpStart() override;
    void candumpStop() override;
    void candump(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data) override;

    void faultGetFaultCountResp(int active, int total) override;
    void faultGetFaultsResp(std::vector<FaultItemData>&& faults) override;
    void faultCleanFaultsResp() override;

private:
    template <typename Target, typename Function>
    void relay(Target* target, Function&& function)
    {
        if (target)
            m_post([target, function = std::forward<Function>(function)]() mutable { function(*target); });
    }

    Targets m_targets;
    Post m_post;
};
