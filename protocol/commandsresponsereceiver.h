#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One fault as the device reports it; the 32-bit wire values are narrowed.
struct FaultItemData
{
    std::uint8_t type;          // 1 = warning, anything else = fault
    std::uint8_t mode;          // 1..4
    std::uint16_t category;     // first key of the fault dictionary
    std::uint16_t componentId;
    std::uint16_t faultId;      // second key of the fault dictionary
};

class IBootloaderCommandsResponse
{
public:
    virtual ~IBootloaderCommandsResponse() = default;
    virtual void bootloaderResp3(int value) = 0;
    virtual void bootloaderResp4(int value) = 0;
    virtual void bootloaderResp5() = 0;
};

class IDataLoggerCommandsResponse
{
public:
    virtual ~IDataLoggerCommandsResponse() = default;
    virtual void loggerStarted() = 0;
    virtual void loggerDataReceived(unsigned int number, unsigned int timestamp, std::vector<int>&& values) = 0;
    virtual void loggerStopped() = 0;
};

class IConfigCommandsResponse
{
public:
    virtual ~IConfigCommandsResponse() = default;
    virtual void writeConfiguration(unsigned int block, unsigned int result) = 0;
    virtual void readConfiguration(unsigned int first, unsigned int blockNumber, const std::string& payload) = 0;
    virtual void eraseConfiguration(unsigned int block, unsigned int result) = 0;
    virtual void writeCalibration(unsigned int size, unsigned int result) = 0;
};

class IPidTunerCommandsResponse
{
public:
    virtual ~IPidTunerCommandsResponse() = default;
    virtual void pidTunerConnected() {}
    virtual void pidTunerStart(int result) = 0;
    virtual void pidTunerSetPid(int result) = 0;
    virtual void pidTunerGetPid(int pid, int p, int i, int d, int min, int max) = 0;
    virtual void pidTunerReset(int result) = 0;
};

class IMapTuningCommandsResponse
{
public:
    enum MapAxis { MapAxisX = 0, MapAxisY = 1 };
    enum MapCommandResult { Ok = 0, Busy = 1, Failed = 2, OutOfRange = 3 };

    virtual void mapTuningStart(unsigned int map) = 0;
    virtual void mapTuningMapDetails(unsigned int map, unsigned int width, unsigned int height) = 0;
    virtual void mapTuningGetMapLabel(unsigned int map, MapAxis axis, unsigned int index, int value, MapCommandResult result) = 0;
    virtual void mapTuningSetMapLabel(unsigned int map, MapAxis axis, unsigned int index, MapCommandResult result) = 0;
    virtual void mapTuningGetMapValue(unsigned int map, unsigned int x, unsigned int y, int value, MapCommandResult result) = 0;
    virtual void mapTuningSetMapValue(unsigned int map, unsigned int x, unsigned int y, MapCommandResult result) = 0;
    virtual void mapTuningMap(unsigned int map, std::vector<int>&& xLabels, std::vector<int>&& yLabels, std::vector<int>&& values) = 0;
    virtual void mapTuningGetLastGetValue(unsigned int map, int x, int y, int value) = 0;

protected:
    ~IMapTuningCommandsResponse() = default;
};

class IControlerAdaptationResponse
{
public:
    enum AdaptationStatus { Idle = 0, Busy = 1 };

    virtual void adaptationStart() = 0;
    virtual void adaptationStatus(AdaptationStatus status) = 0;
    virtual ~IControlerAdaptationResponse() = default;
};

class ICandumpResponse
{
public:
    virtual void candumpStart() = 0;
    virtual void candumpStop() = 0;
    virtual void candump(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data) = 0;

protected:
    ~ICandumpResponse() = default;
};

class IFaultServiceCommandsResponse
{
public:
    virtual ~IFaultServiceCommandsResponse() = default;
    virtual void faultGetFaultCountResp(int active, int total) = 0;
    virtual void faultGetFaultsResp(std::vector<FaultItemData>&& faults) = 0;
    virtual void faultCleanFaultsResp() = 0;
};

class IScopeCommandsResponse
{
public:
    virtual ~IScopeCommandsResponse() = default;
    virtual void scopeStarted() {}
    virtual void scopeDataReceived(int channel, int number, int timestamp, std::vector<int>&& values) = 0;
};

// Far above the largest answer the device gives (a configuration block, a
// tuning map); a longer frame on the link is noise read as a length.
constexpr std::uint32_t kMaxResponseLength = 64u * 1024u;

// True when `payload` parses as a Response (perhaps of a case this tool does
// not know: newer firmware), and when it is one of the known cases.
bool isResponse(const std::string& payload);
bool isKnownResponse(const std::string& payload);

// Decodes one Response payload at a time and calls one operation of the
// interface of its service. Unparsable payloads, unknown cases and answers
// for interfaces nobody set are dropped silently. Never throws.
class CommandsResponseReceiver
{
public:
    CommandsResponseReceiver(IBootloaderCommandsResponse* bootloader,
                             IDataLoggerCommandsResponse* dataLogger,
                             IConfigCommandsResponse* config,
                             IPidTunerCommandsResponse* pidTuner,
                             IMapTuningCommandsResponse* mapTuning,
                             IControlerAdaptationResponse* adaptation,
                             ICandumpResponse* candump,
                             IFaultServiceCommandsResponse* faults,
                             IScopeCommandsResponse* scope);

    void setDataLoggerCommandsResponse(IDataLoggerCommandsResponse* dataLogger);

    void decodeResponse(const std::string& payload);

private:
    IBootloaderCommandsResponse* m_bootloader;
    IDataLoggerCommandsResponse* m_dataLogger;
    IConfigCommandsResponse* m_config;
    IPidTunerCommandsResponse* m_pidTuner;
    IMapTuningCommandsResponse* m_mapTuning;
    IControlerAdaptationResponse* m_adaptation;
    ICandumpResponse* m_candump;
    IFaultServiceCommandsResponse* m_faults;
    IScopeCommandsResponse* m_scope;
};
