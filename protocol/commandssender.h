/*
 * Offers the device requests as plain methods, so callers need no protobuf types; those stay in
 * commandssender.cpp. Both constructors fill the same m_transport, and each method hands it one
 * payload before returning. No method returns a result: an outcome is known only from the answer,
 * which takes a separate path.
 */
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class ComPort;

// The request side of the device protocol: one operation per request. Each
// builds one Command, serialises it and hands it to the bound ComPort.
// Keeps no state; answers arrive through CommandsResponseReceiver.
class CommandsSender : public QObject
{
    Q_OBJECT
public:
    // Has the same names and numbers as IMapTuningCommandsResponse::MapAxis but is a separate
    // type, so passing an axis from an answer back into a request takes a conversion.
    enum MapAxis { MapAxisX = 0, MapAxisY = 1 };

    // Keeps a reference to the port, which must outlive this object.
    explicit CommandsSender(ComPort& comPort);
    // Hands every serialised Command to `transport` instead of a port.
    explicit CommandsSender(std::function<void(std::string payload)> transport);

    void sendResetToBootloader();
    void sendRsaPublicKey(const std::string& key);
    void sendAesKey(const std::string& key);
    void sendCommand(std::string data);
    void sendPing(unsigned int value);
    void sendModuleKeyPublicKeyRequest();
    void sendReset();
    void sendKeyExchange(const std::string& data);
    void sendCandumpStart();
    void sendCandumpStop();
    void sendCanSetupBaudrate(int netId, int bitrate, bool fd, int dataBitrate);
    void sendCanSetupTermination(int netId, bool enabled);
    void sendCanSendMessage(int netId, unsigned int id, std::string data, bool extended, bool fd);
    void sendGetIds();
    void sendGetFirmwareId();
    void sendLoggerStart(const std::vector<unsigned int>& channels, bool passive);
    void sendLoggerStop();
    void sendLoggerDataRequest();
    void sendVirtualInputValue(int input, int value);
    void sendPidTunerStartReq();
    void sendPidTunerSetPidReq(unsigned int pid, int p, int i, int d, int min, int max);
    void sendPidTunerGetPidReq(unsigned int pid);
    void sendPidTunerResetReq(unsigned int pid);
    void sendMapTunerStartReq();
    void sendMapTunerGetMapDetails(unsigned int map);
    void sendMapTunerSetMapLabel(unsigned int map, MapAxis axis, unsigned int index, int value);
    void sendMapTunerGetMapLabel(unsigned int map, MapAxis axis, unsigned int index);
    void sendMapTunerSetMapValue(unsigned int map, unsigned int x, unsigned int y, int value);
    void sendMapTunerGetMapValue(unsigned int map, unsigned int x, unsigned int y);
    void sendMapTunerGetMap(unsigned int map);
    void sendMapTunerGetLastGetValue(unsigned int map);
    void sendConfigWriteReq(unsigned int block, std::string data);
    void sendConfigReadReq(unsigned int block);
    void sendConfigEraseReq(unsigned int block);
    void sendCalibrationWriteReq(std::string data);
    void sendAdaptationStart();
    void sendAdaptationStatus();
    void sendFaultGetFaultCountReq();
    void sendFaultGetFaultsReq();
    void sendFaultCleanFaultsReq();
    void sendScopeDataRequest(int number);

private:
    // Called once per request with the bare serialised Command. Protobuf messages do not mark
    // their own end, so on a byte stream whatever sits behind this function has to add the
    // framing.
    std::function<void(std::string payload)> m_transport;
};
