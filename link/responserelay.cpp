/*
 * Turns each device answer into a call that runs later on the real receiver. An operation picks
 * its target from m_targets and hands relay() a lambda holding the arguments; relay() joins target
 * and lambda into one callable for m_post, or does nothing when the target is null. The target's
 * method runs only when that callable is run, so the lambda must own its arguments.
 */
#include "responserelay.h"

#include <utility>

// The target pointers are stored unowned and copied into the posted calls, so a target has to
// outlive the calls still waiting for it.
ResponseRelay::ResponseRelay(Targets targets, Post post) : m_targets(targets), m_post(std::move(post)) {}

void ResponseRelay::loggerStarted()
{
    relay(m_targets.dataLogger, [](IDataLoggerCommandsResponse& t) { t.loggerStarted(); });
}

void ResponseRelay::loggerDataReceived(unsigned int number, unsigned int timestamp, std::vector<int>&& values)
{
    // The samples move into the lambda and on into the target, without a copy here. mutable is
    // needed because moving out changes the capture; a second run of the same call would find the
    // vector already moved from.
    relay(m_targets.dataLogger, [number, timestamp, values = std::move(values)](IDataLoggerCommandsResponse& t) mutable {
        t.loggerDataReceived(number, timestamp, std::move(values));
    });
}

void ResponseRelay::loggerStopped()
{
    relay(m_targets.dataLogger, [](IDataLoggerCommandsResponse& t) { t.loggerStopped(); });
}

void ResponseRelay::writeConfiguration(unsigned int block, unsigned int result)
{
    relay(m_targets.config, [block, result](IConfigCommandsResponse& t) { t.writeConfiguration(block, result); });
}

void ResponseRelay::readConfiguration(unsigned int first, unsigned int blockNumber, const std::string& payload)
{
    // payload is captured by value: the caller's string may be gone by the time the call runs.
    relay(m_targets.config, [first, blockNumber, payload](IConfigCommandsResponse& t) {
        t.readConfiguration(first, blockNumber, payload);
    });
}

void ResponseRelay::eraseConfiguration(unsigned int block, unsigned int result)
{
    relay(m_targets.config, [block, result](IConfigCommandsResponse& t) { t.eraseConfiguration(block, result); });
}

void ResponseRelay::writeCalibration(unsigned int size, unsigned int result)
{
    relay(m_targets.config, [size, result](IConfigCommandsResponse& t) { t.writeCalibration(size, result); });
}

void ResponseRelay::adaptationStart()
{
    relay(m_targets.adaptation, [](IControlerAdaptationResponse& t) { t.adaptationStart(); });
}

void ResponseRelay::adaptationStatus(AdaptationStatus status)
{
    relay(m_targets.adaptation, [status](IControlerAdaptationResponse& t) { t.adaptationStatus(status); });
}

void ResponseRelay::candumpStart()
{
    relay(m_targets.candump, [](ICandumpResponse& t) { t.candumpStart(); });
}

void ResponseRelay::candumpStop()
{
    relay(m_targets.candump, [](ICandumpResponse& t) { t.candumpStop(); });
}

void ResponseRelay::candump(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data)
{
    relay(m_targets.candump, [bus, time, id, extended, fd, brs, data](ICandumpResponse& t) {
        t.candump(bus, time, id, extended, fd, brs, data);
    });
}

void ResponseRelay::faultGetFaultCountResp(int active, int total)
{
    relay(m_targets.faults, [active, total](IFaultServiceCommandsResponse& t) { t.faultGetFaultCountResp(active, total); });
}

void ResponseRelay::faultGetFaultsResp(std::vector<FaultItemData>&& faults)
{
    relay(m_targets.faults, [faults = std::move(faults)](IFaultServiceCommandsResponse& t) mutable {
        t.faultGetFaultsResp(std::move(faults));
    });
}

void ResponseRelay::faultCleanFaultsResp()
{
    relay(m_targets.faults, [](IFaultServiceCommandsResponse& t) { t.faultCleanFaultsResp(); });
}
