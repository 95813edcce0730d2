#pragma once

#include "commandsresponsereceiver.h"
#include "commandssender.h"
#include "comport.h"
#include "responserelay.h"
#include "pollclock.h"
#include "recordinggap.h"
#include "runtimebase.h"
#include "serialportinfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <string>
#include <vector>

class PortSource;

// The device side of the window, run on a thread of its own: it receives
// from the port, decodes, polls, and writes the data log and capture lines
// as the answers arrive, so a busy window delays drawing, never receiving or
// recording. The window's response operations are kept, in arrival order, as
// calls it takes in batches (takeArrived) when `arrived` tells it to.
//
// The public operations are for the window's thread; each runs on the link
// thread, after every request made before it. The link owns the port: no
// method of it is called from any other thread.
class DeviceLink : public QObject,
                   private IDataLoggerCommandsResponse,
                   private IConfigCommandsResponse,
                   private ICandumpResponse
{
    Q_OBJECT
public:
    enum Recording { DataLog = 0, Capture = 1 };
    // Shorter than a frame of the screen.
    static constexpr int kArrivedIntervalMs = 8;

    // Ports are looked up in `ports` (null: the system's) for reconnection.
    DeviceLink(const PortSource* ports, ResponseRelay::Targets targets);
    ~DeviceLink() override;

    // On failure, `refusal` (if given) is told why, for the status line.
    bool open(const SerialPortInfo& info, QString* refusal = nullptr);
    // The open port failed (device gone) since the last open.
    bool isLinkLost() const { return m_linkLost.load(); }
    // One serialised Command, written after every request made before it.
    void send(std::string payload);

    // The window's requests, built by the link's one sender on its thread.
    // Once the device confirms the start, the run is polled every
    // `pollInterval` ms unless it is passive.
    void startRun(std::vector<unsigned int> channels, bool passive, int pollInterval);
    void stopRun();
    void requestSample();
    void startCapture();
    void stopCapture();
    void sendCan(int bus, unsigned int id, std::string data, bool extended, bool fd);
    void setVirtualInput(int input, int value);
    void requestFaultCount();
    void requestFaults();
    void requestConfiguration(unsigned int block);
    void startAdaptation();
    // True when a data log was open: the recording ends here.
    bool close();
    // True when a capture was open; it ends here.
    bool closeCapture();
    // Where the data logs and captures of this connection go.
    void setLogsFolder(const QDir& folder);
    // A payload handled as if it had arrived from the port; `then` is queued
    // for the window behind the calls the payload made.
    void receive(std::string payload, ResponseRelay::Call then = {});

    // Read when the device confirms a start, for its file and its polling.
    // The labels follow the configuration answers by themselves; an import
    // that names the channels sets them here.
    void setChannelLabels(const QStringList& labels);
    void setPassive(bool passive);
    void setPollInterval(int milliseconds);
    void stopPolling();

    // Where a tag line went: the device stamp of the data line written
    // before it, and the run's first stamp (both kNoStamp before any).
    struct TagStamp
    {
        bool written = false;
        quint32 stamp = RunTimeBase::kNoStamp;
        quint32 first = RunTimeBase::kNoStamp;
    };
    // Writes the tag line into the running data log, if one is open.
    TagStamp writeTag(const QString& text);

    std::vector<ResponseRelay::Call> takeArrived();

    // Before the thread ends: port and files closed, timers stopped, and the
    // link and the port moved to `home`, where they are destroyed.
    void shutDown(QThread* home);

signals:
    // Calls are waiting; sent once until they are taken, and no sooner than
    // kArrivedIntervalMs after the one before.
    void arrived();
    void recordingFailed(int recording, bool opening, const QString& fileName, const QString& error);
    // Lines get through again after a failure; the gap is marked in the file.
    void recordingResumed(int recording);
    void linkLost();
    // A capture file was opened at this path; it is written until the next start.
    void captureOpened(const QString& path);
    // A frame longer than the longest answer was dropped.
    void frameTooLong(quint32 length, quint32 limit);
    // A configuration answer named the `named` channels: `labels` are all
    // of them after it, the ones the next data log's header carries. Sent
    // from the thread that takes the arrivals, as one of them, just before
    // the answer's own call.
    void channelLabelsChanged(const QStringList& labels, const QList<int>& named);

private:
    void sendPoll();
    void startPolling();
    void stopPollingNow();
    // IDataLoggerCommandsResponse and ICandumpResponse on the link thread:
    // the file side of each answer, then the window's call.
    void loggerStarted() override;
    void loggerDataReceived(unsigned int number, unsigned int timestamp, std::vector<int>&& values) override;
    void loggerStopped() override;
    void writeConfiguration(unsigned int block, unsigned int result) override;
    void readConfiguration(unsigned int first, unsigned int blockNumber, const std::string& payload) override;
    void eraseConfiguration(unsigned int block, unsigned int result) override;
    void writeCalibration(unsigned int size, unsigned int result) override;
    void candumpStart() override;
    void candumpStop() override;
    void candump(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data) override;

    template <typename Function>
    void onLinkThread(Function&& function);
    template <typename Function>
    void onLinkThreadAndWait(Function&& function);

    void post(ResponseRelay::Call&& call);
    // The link thread's trace lines leave in one write per wake-up, before
    // the thread sleeps, however many polls and answers it handled.
    void holdTraceUntilSleep();
    void releaseHeldTrace();
    void signalArrived();
    // False (and said once a gap) when the line could not be written; the
    // file is then cut back to its last whole line.
    bool writeLine(QFile& file, const QByteArray& line, Recording recording, bool report = true);
    void reportFailure(const QFile& file, Recording recording, bool opening, const QString& cause = QString());
    bool openRecording(QFile& file, Recording recording, const QString& stem, const QString& extension);

    ComPort m_port;
    std::atomic<bool> m_linkLost{false};
    ResponseRelay m_relay;
    CommandsResponseReceiver m_decoder;
    CommandsSender m_sender;
    PollClock m_pollClock;
    std::atomic<bool> m_pollQueued{false};
    // At polls this fast, an answer is read in the wake-up of the next
    // request: it waits no longer than this, well inside the interval at
    // which the window is told of arrivals.
    static constexpr int kAnswersAtNextPollMaxMs = 2;
    static_assert(kAnswersAtNextPollMaxMs < kArrivedIntervalMs);
    int m_polledEveryMs = 0;

    QDir m_logsFolder;
    QStringList m_channelLabels;
    bool m_passive = false;
    int m_pollInterval = 200;
    QFile m_dataLog;
    QFile m_capture;
    bool m_failureReported[2] = {false, false};
    RecordingGap m_gaps[2];
    // Bytes of whole lines in each file: where a failed write is cut back to.
    qint64 m_wholeBytes[2] = {0, 0};
    // Of the data lines written in the current run.
    RunTimeBase m_timeBase;

    QMutex m_arrivedMutex;
    std::vector<ResponseRelay::Call> m_arrived;
    bool m_arrivedSignalled = false;
    // The window is woken at most once per interval: at 1 kHz a wake-up per
    // answer costs a system call each and gains nothing on screen.
    QElapsedTimer m_sinceArrivedSignal;
    QTimer m_arrivedLater;
    QObject* m_traceHeldOn = nullptr;
};
