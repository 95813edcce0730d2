#pragma once

#include "commandsresponsereceiver.h"
#include "commandssender.h"
#include "comport.h"
#include "responserelay.h"
#include "pollclock.h"
#include "recordingfile.h"
#include "runtimebase.h"
#include "serialportinfo.h"

#include <QDir>
#include <QElapsedTimer>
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
    // The link thread's trace and recording lines are held this long at
    // most and written together. They are written too whenever the window
    // is told of arrivals, so that what it shows is in the files: held any
    // longer than its interval, they would only wait for that.
    static constexpr int kHeldOutputMaxMs = 8;
    static_assert(kHeldOutputMaxMs <= kArrivedIntervalMs);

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
    // The link thread's trace lines are held from the first open on, as
    // the recordings' lines are, and written with them (writeHeldOutput).
    void holdOutput();
    void releaseHeldOutput();
    // Before the thread sleeps: held lines are written kHeldOutputMaxMs
    // after the first of them at the latest.
    void armHeldOutput();
    void writeHeldOutput();
    void signalArrived();
    RecordingFile& recordingFile(Recording recording) { return recording == DataLog ? m_dataLog : m_capture; }
    // Held, and written at once when the held lines of the file have grown
    // past their bound.
    void writeLine(Recording recording, const QByteArray& line);
    // A failure is told once, when writing stops, and its end when the
    // lines get through again.
    RecordingFile::Written writeHeld(Recording recording, bool report = true);
    void reportFailure(Recording recording, bool opening, const QString& cause = QString());
    bool openRecording(Recording recording, const QString& stem, const QString& extension);

    ComPort m_port;
    std::atomic<bool> m_linkLost{false};
    ResponseRelay m_relay;
    CommandsResponseReceiver m_decoder;
    CommandsSender m_sender;
    PollClock m_pollClock;
    std::atomic<bool> m_pollQueued{false};

    QDir m_logsFolder;
    QStringList m_channelLabels;
    bool m_passive = false;
    int m_pollInterval = 200;
    RecordingFile m_dataLog{"lines"};
    RecordingFile m_capture{"frames"};
    bool m_failureReported[2] = {false, false};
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
    QTimer m_heldOutputTimer;
};
