#pragma once

#include "canframelist.h"
#include "commandsresponsereceiver.h"
#include "commandssender.h"
#include "comport.h"
#include "importcontroller.h"
#include "plottimeaxis.h"
#include "responserelay.h"
#include "serialportinfo.h"
#include "showncurve.h"
#include "viewhistory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMainWindow>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CandumpViewModel;
class CandumpWindow;
struct DbcFile;
struct DbcRowOptions;
struct DbcSignal;
class ConvertedFile;
struct DataLogBatch;
struct LogFormatRow;
class DeviceLink;
class DerivedChannels;
class FaultsDisplay;
class PlotStore;
class PaneLines;
class PlotPanes;
class QListWidget;
class PortSource;
class QCheckBox;
class QCPGraph;
class QCPItemStraightLine;
class QCPItemText;
class QCPLayer;
class QCustomPlot;
class QKeyEvent;
class QLabel;
class QMenu;
class QSlider;
class QTableWidgetItem;
class QTimer;
class QWheelEvent;
class StatusThrottle;

namespace Ui {
class DataLoggerApp;
}

// The logger window. Each group of members and slots below belongs to one
// feature; its code lives in dataloggerapp_<feature>.cpp.
class DataLoggerApp : public QMainWindow,
                      public IDataLoggerCommandsResponse,
                      public IControlerAdaptationResponse,
                      public IConfigCommandsResponse,
                      public ICandumpResponse,
                      public IFaultServiceCommandsResponse
{
    Q_OBJECT

public:
    // `ports` lists the ports the window may connect to; it must outlive the window.
    explicit DataLoggerApp(PortSource& ports, QWidget* parent = nullptr);
    ~DataLoggerApp() override;

    void addTag(QString text);
    // Draws a tag only; imported tags are never written into a running log.
    void drawTag(const QString& text, double x);

    // IDataLoggerCommandsResponse
    void loggerStarted() override;
    void loggerDataReceived(unsigned int number, unsigned int timestamp, std::vector<int>&& values) override;
    void loggerStopped() override;

    // IControlerAdaptationResponse
    void adaptationStart() override;
    void adaptationStatus(AdaptationStatus status) override;

    // IConfigCommandsResponse
    void writeConfiguration(unsigned int block, unsigned int result) override;
    void readConfiguration(unsigned int first, unsigned int blockNumber, const std::string& payload) override;
    void eraseConfiguration(unsigned int block, unsigned int result) override;
    void writeCalibration(unsigned int size, unsigned int result) override;

    // ICandumpResponse
    void candumpStart() override;
    void candumpStop() override;
    void candump(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data) override;

    // IFaultServiceCommandsResponse
    void faultGetFaultCountResp(int active, int total) override;
    void faultGetFaultsResp(std::vector<FaultItemData>&& faults) override;
    void faultCleanFaultsResp() override;

    // Replaces the file dialogs, so tests and scripts can choose files.
    // Arguments: caption, filter, true for a save dialog. Empty = cancelled.
    using FileChooser = std::function<QString(const QString& caption, const QString& filter, bool save)>;
    void setFileChooser(FileChooser chooser) { fileChooser = std::move(chooser); }
    // Replaces the dialog of "Load DBC" that picks the messages to load from
    // a file of several. Argument: the file's message names; answer: those
    // to load, empty = cancelled.
    using DbcMessageChooser = std::function<QStringList(const QStringList& messages)>;
    void setDbcMessageChooser(DbcMessageChooser chooser) { dbcMessageChooser = std::move(chooser); }
    // "Load DBC" reads its file on a thread; true until its rows are added.
    bool isLoadingDbc() const;

signals:
    void addLog(QString message);

public slots:
    void readPort(std::string payload);

    // Connects at start to the device with `serial` (the first listed one
    // when empty) as soon as it is listed; then starts a logging run and/or a
    // capture when asked to.
    void connectWhenListed(const QString& serial, bool startLogging, bool startCapture);

    // Payloads handed to readPort whose answers the window has not yet
    // applied: the link thread decodes them first.
    int responsesInFlight() const { return readPortInFlight; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The plot's mouse (hover, cursors, per-axis wheel zoom) and the channel panel.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The companion windows close with the main window, so the program ends.
    void closeEvent(QCloseEvent* event) override;

private slots:
    // connection
    void on_pushButton_2_clicked();
    void connectToDevice();
    void disconnectFromDevice();
    void refreshPorts();

    // logging run
    void on_startLogging_clicked();
    void on_stopLogging_clicked();
    void on_autostart_stateChanged(int state);
    void on_channelCount_currentIndexChanged(int index);
    void on_ping_timer();
    void on_refreshRate_valueChanged(int value);

    // plot and channel panel
    void seriesVisible_stateChanged(int state);
    void on_mapTuner_clicked();
    void on_dataSelectorShow_stateChanged(int state);
    void on_virtualInputsShow_stateChanged(int state);
    void on_canMsg_stateChanged(int state);
    void on_splitter_splitterMoved(int pos, int index);
    void on_splitter_2_splitterMoved(int pos, int index);

    // virtual inputs
    void on_virtualInput_sliderMoved(int value);

    // candump capture
    void on_candump_clicked();
    void on_candump_clicked(bool checked);

    // signal trace and signal files
    void on_addCanTrace_clicked();
    void on_canTraceFrames_itemChanged(QTableWidgetItem* item);
    void on_saveCanSignals_clicked();
    void on_loadCanSignals_clicked();

    // CAN message send
    void on_canMsgSend_clicked();

    // import
    void on_actionOpen_with_Timestamp_triggered(bool checked);

    // faults
    void on_faultStatus_clicked();
    void on_faultTimer_tieout();

    // adaptation
    void on_calibrationStart_clicked();

    void on_widget_2_customContextMenuRequested(const QPoint& pos);

private:
    // Asks fileChooser, or shows the dialog when none is set.
    QString chooseFile(const QString& caption, const QString& filter, bool save);

    // ---- construction (dataloggerapp.cpp) ----
    void restoreSettings();

    // ---- plot and channel panel (dataloggerapp_plot.cpp) ----
    void setUpPlot();
    void restorePanelFlag(const QString& key, QCheckBox* box, QWidget* panel);
    void updateAddonsContainer();
    // Every change of the plot asks for a replot here; the requests are
    // coalesced so a 1 kHz stream of samples costs a few replots a second.
    void requestReplot();
    void replotNow();
    // One data response or log line into the plot: values of channels 0..count-1 at x.
    // False when memory ran out and the row was left out.
    bool addPlotRow(double x, const qint32* values, int count);
    // Says once in the status line that old samples became envelopes, or
    // that memory ran out.
    void reportPlotStore();

    // ---- derived channels (dataloggerapp_derived.cpp) ----
    void setUpDerivedChannels();
    // Hands a row the plot store took to the derived channels; true.
    bool derivedRowAdded(double x, const qint32* values, int count);
    void appendDerivedCurves(std::vector<ShownCurve>& curves) const;

    // ---- virtual inputs (dataloggerapp_virtualinputs.cpp) ----
    void setUpVirtualInputs();

    // ---- logging run (dataloggerapp_logging.cpp) ----
    // <logging: private helpers>

    // ---- connection (dataloggerapp_connection.cpp) ----
    // <connection: private helpers>
    void setUpDeviceLink();
    // Runs the response operations that arrived since the last pass, in order.
    void applyArrivedResponses();
    void linkWasLost();
    void connectListedDevice();
    // <Documents>/Vornaqtel/<deviceFolder>/<name>, made where missing.
    QDir deviceSubfolder(const QString& deviceFolder, const QString& name) const;

    // ---- configuration readback (dataloggerapp_configuration.cpp) ----
    // <configuration: private helpers>
    void writeConfigurationBackup(const std::string& payload);

    // ---- candump capture, CAN send, faults, adaptation ----
    // <candump: private helpers>
    // The MSG ID box's range follows the id type.
    void setUpCanSend();
    void setUpCandumpSignals();
    void setUpCanTransmitList();
    // The table window at the size it was last left at.
    void restoreCandumpWindowSize();
    void storeCandumpWindowSize();
    // The "Received can%2 frame #%1" texts of a busy bus, at most every 50 ms.
    StatusThrottle& frameStatusThrottle();
    // "Received logger data N" in the status line, a few times a second.
    void showResponseStatus(unsigned int timestamp);

    // ---- recordings that cannot be written (dataloggerapp_recording.cpp) ----
    // The link could not open or write a data log or a capture (full disk,
    // removed medium): said once per file in the status line, and shown
    // beside it; the run goes on.
    void showRecordingFailure(int recording, bool opening, const QString& fileName, const QString& error);
    void clearRecordingFailure(bool& failureShown);
    void warnAboutRecording(const QString& text, bool& failureShown);

    // ---- signal trace and signal files ----
    // <signaltrace: private helpers>
    // "Load DBC" beside "Load signals", and what it does (dataloggerapp_dbc.cpp).
    void setUpDbcLoading();
    void loadCanDbc();
    // The messages of `dbc` to load: all of a file of one, else as chosen.
    QStringList chooseDbcMessages(const QString& fileName, const std::shared_ptr<const DbcFile>& dbc);
    // The rows of a DBC read off the GUI thread, as the user picks them.
    void addDbcRows(const QString& path, const std::shared_ptr<const DbcFile>& dbc, const QString& openError);
    // A row of a DBC: shown by the tick in its "Show" cell, drawn when ticked.
    void showAsDbcRow(int row);
    // The unit every one of `graphs` shares, empty when they do not share one
    // (logger channels have none): the value axis names it, per pane.
    QString unitOfCurves(const QVector<QCPGraph*>& graphs) const;
    QString canSignalUnit(int row) const;
    // The name a DBC value table gives the value `graph` shows; empty for none.
    QString canValueName(QCPGraph* graph, double value) const;
    // canValueName of the curve as it is now, for work that outlives the table row.
    std::function<QString(double)> canValueNamer(QCPGraph* graph) const;
    // readoutValue() with the value's name where it has one: "3 (Drive)".
    QString namedReadoutValue(QCPGraph* graph, std::optional<double> value) const;
    void updateValueAxisUnit();
    // The shown signal-table curves as the samples their frames gave, for
    // export: no step points.
    std::vector<ShownCurve> shownSignalSamples() const;
    // Reloading and removing the rows of one DBC (the current row's).
    using DbcReadDone = std::function<void(const std::shared_ptr<const DbcFile>&, const QString& openError)>;
    void readDbcThen(const QString& path, DbcReadDone done);
    void reloadCanDbc();
    void removeCanDbc();
    void updateDbcRows(const QString& path, const DbcFile& dbc, const QString& openError);
    void markDbcOrigin(int row, const QString& path, const QString& qualifiedName, const DbcSignal& signal);
    QString dbcPathOfRow(int row) const;
    QString chosenDbcPath() const;
    DbcRowOptions dbcRowOptions() const;
    // `count` signal graphs at once, as addCanSignalGraph() adds one.
    void addCanSignalGraphs(int count);
    // Plot graph of the next signal row, in the next CAN signal colour.
    void addCanSignalGraph();
    // The curve of `row` drawn anew from all loaded frames; a definition whose
    // bits lie outside the payload leaves the old curve.
    void recomputeCanSignal(int row);
    // Rows defined before an import draw the frames it brought.
    void recomputeCanSignalsForNewFrames();
    // Per row, the points its graph shares; a recompute writes over them.
    struct CanCurve;
    QVector<std::shared_ptr<CanCurve>> canCurves;

    // ---- import ----
    // <import: private helpers>
    // On the reading thread: they reach the window only through worker posts.
    void readDataLogFile(const ImportController::Worker& worker, QIODevice& file, const QString& name);
    void readCanTraceFile(const ImportController::Worker& worker, QIODevice& file, const LogFormatRow& format);
    // refreshIds turns false for a recording without log lines, which ends the import early.
    void readBlackboxFile(const ImportController::Worker& worker, QIODevice& file, const LogFormatRow& format,
                          bool& refreshIds);
    // On the window's thread, a slice of a batch at a time.
    // False when the plot has no room for it.
    bool applyDataLogEvent(const DataLogBatch& batch, std::size_t index);
    void appendImportedFrames(const CanFrameList& frames);
    ImportController* imports = nullptr;
    void refreshCanFrameIds();
    QString importFileFilter() const;
    // The summary line, also kept beside the status line.
    void showImportSummary(const QString& text);

    // ---- navigation, readout, cursors, export (dataloggerapp_navigation.cpp,
    //      _readout.cpp, _cursors.cpp, _export.cpp, _channeltools.cpp) ----
    void setUpPlotTools();
    // ---- plot panes (dataloggerapp_panes.cpp) ----
    void setUpPlotPanes();
    void showChannelPaneMenu(int channel, const QPoint& at);
    void savePlotPanes();
    // Signal rows and derived channels keep their pane by name.
    void setUpCurvePanes();
    void addPaneMoves(QMenu& menu, QCPGraph* graph);
    void showCurvePaneMenu(QCPGraph* graph, const QPoint& at);
    // Channels, signal rows and derived curves dragged onto a pane move there.
    void setUpCurveDrags(QListWidget* derivedList);
    void forEachNamedCurve(const std::function<void(const QString& key, QCPGraph* graph)>& visit) const;
    void applyNamedPanes();
    void saveNamedPanes();
    void onePanePerUnit();
    // A thin line at the tag's time through every pane, owned by the tag.
    void markAcrossPanes(QObject* tag, double x);
    PlotView currentView() const;
    // Stores the view being left, so "Back" returns to it.
    void leaveView();
    void showView(const PlotView& view);
    void fitAll();
    void fitY();
    void goBack();
    void stopFollowingLive();
    void followNewestSample();
    void liveRunStarted();
    void liveRunStopped();
    bool zoomByWheel(QWheelEvent* event);
    // The samples of channel graph 0..127; the one place that knows how the
    // plot holds them.
    std::unique_ptr<SampledSeries> channelSeries(int channel) const;
    // The shown curves: visible channels, then visible CAN signal curves, each with samples.
    std::vector<ShownCurve> shownCurves(bool channelsOnly) const;
    void setUpReadout();
    void showHover(const QPoint& pixel);
    void scheduleShownCurvesChanged();
    void shownCurvesChanged();
    void updateLegend();
    void plotSelectionChanged();
    void selectChannelCurve(int channel);
    void setUpCursors();
    void createCursorItems();
    void setCursorsShown(bool shown);
    void placeCursor(int which, double time);
    void updateCursorReadout();
    int cursorNear(const QPoint& pixel) const;
    bool handleCursorMouse(QEvent* event);
    void setUpExport();
    void exportPlotImage(bool pdf);
    void exportCsv();
    void setUpChannelTools();
    void filterChannels(const QString& text);
    void selectFoundChannels(bool selected);

    Ui::DataLoggerApp* ui;
    QTimer* refreshTimer = nullptr;
    QDir documentsDir;
    QDir backupDir;
    QDir logsDir;
    PortSource& ports;
    QList<SerialPortInfo> portList;
    std::unique_ptr<QTimer> faultTimer;
    std::unique_ptr<FaultsDisplay> faultsDisplay;
    QCustomPlot* plot = nullptr;
    QVector<QCheckBox*> channelCheckBoxes;
    QStringList channelLabels;
    // std::vector: a day's capture exceeds what a Qt 5 container can hold.
    CanFrameList canFrames;
    QVector<QCPGraph*> canGraphs;
    QVector<CanSignalData> canSignals;
    QVector<QSlider*> virtualInputSliders;
    PlotTimeAxis timeAxis;
    QSettings settings;
    std::unique_ptr<CandumpViewModel> candumpModel;
    std::unique_ptr<CandumpWindow> candumpWindow;
    bool config0Received = false;
    bool config6Received = false;
    FileChooser fileChooser;

    // <feature members: add below, one line each, grouped by feature>
    // dbc: answers the message dialog of "Load DBC" when set
    DbcMessageChooser dbcMessageChooser;
    // recording: the lasting note beside the status line, and whether the
    // current data log / capture has already reported a failure
    QLabel* recordingWarning = nullptr;
    // The data log's and the capture's part of the note, each naming its file.
    QString recordingNotes[2];
    bool dataLogFailureShown = false;
    bool captureFailureShown = false;
    // plot: single-shot timer of the next coalesced replot
    QTimer* replotTimer = nullptr;
    // plot: the channels' samples, shared with their graphs
    std::shared_ptr<PlotStore> plotStore;
    // plot: the panes on one time axis; pane 0 is the plot's own axis rect
    PlotPanes* plotPanes = nullptr;
    // plot: whether the fold into envelopes / a lack of memory was said
    bool plotEnvelopesShown = false;
    bool plotMemoryFailureShown = false;
    // plot: what the plot leaves out, beside the status line where it stays
    QLabel* plotStoreNote = nullptr;
    // candump: throttled per-frame status text, made on the first frame
    StatusThrottle* frameStatus = nullptr;
    StatusThrottle* responseStatus = nullptr;
    // import: the last import's summary, beside the status line
    QLabel* importSummary = nullptr;
    // navigation: views to go back to, live follow, the press a drag began with
    ViewHistory viewHistory;
    bool liveRun = false;
    quint32 readoutTimestamp = 0xFFFFFFFF;
    std::optional<PlotView> pressView;
    QElapsedTimer lastWheel;
    // readout: hover line, shown-curve refresh coalescing
    QLabel* hoverReadout = nullptr;
    bool shownCurvesRefreshPending = false;
    // cursors: times of A and B, their items, which one is dragged (-1 none)
    double cursorTimes[2] = {0, 0};
    QCPLayer* cursorLayer = nullptr;
    PaneLines* cursorLines[2] = {nullptr, nullptr};
    QCPItemText* cursorLabels[2] = {nullptr, nullptr};
    int draggedCursor = -1;
    // connection: the link thread with the port, the decoder, the data poll
    // and the recording files; what the window knows of it
    QThread linkThread;
    std::unique_ptr<DeviceLink> deviceLink;
    bool linkOpen = false;
    SerialPortInfo connectedPort;
    std::deque<ResponseRelay::Call> arrivedCalls;
    bool applyingArrived = false;
    int readPortInFlight = 0;
    // connection: --connect, waiting for the device to be listed
    bool autoConnectPending = false;
    QString autoConnectSerial;
    bool autoConnectLogging = false;
    bool autoConnectCapture = false;
    // derived: the derived channels and their curves
    DerivedChannels* derivedChannels = nullptr;
    bool autoReconnecting = false;
};
