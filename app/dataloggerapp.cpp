/*
 * Builds the logger window, keeps its layout between runs and takes it down again. The
 * constructor's order matters: the form comes first, then the stored values, then the plot and the
 * features that work on it, then the device link and the folder it logs to. After that a timer
 * polls the ports, and readPort() passes payloads to the link and counts those still unanswered.
 * The destructor stores the layout and stops the link thread before the form goes.
 */
#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "candumpviewmodel.h"
#include "loggerchannelcount.h"
#include "candumpwindow.h"
#include "canframeexport.h"
#include "devicelink.h"
#include "faultsdisplay.h"
#include "portsource.h"
#include "settingsvalues.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <qcustomplot.h>

#include <algorithm>

namespace {

constexpr double kFirstStartScreenShare = 0.9;

} // namespace

// The resources live in a static library; nothing else would pull them in.
// At global scope: the macro declares a function of the enclosing namespace.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

DataLoggerApp::DataLoggerApp(PortSource& ports, QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui::DataLoggerApp),
      ports(ports),
      faultsDisplay(std::make_unique<FaultsDisplay>(
          [this] {
              // deviceLink is still empty while the constructor's first steps run.
              if (deviceLink)
                  deviceLink->requestFaults();
          },
          nullptr)),
      settings(QStringLiteral("Vornaqtel"), QStringLiteral("DataLogger")),
      candumpModel(std::make_unique<CandumpViewModel>()),
      candumpWindow(std::make_unique<CandumpWindow>(candumpModel.get(), nullptr))
{
    for (int i = 0; i < kLoggerChannelCount; ++i)
        channelLabels.append(QStringLiteral("x"));

    initResources();
    // A queued signal can carry a std::string between threads only once the type is registered
    // under this name.
    qRegisterMetaType<std::string>("std::string");
    ui->setupUi(this);

    restoreSettings();
    setUpPlot();
    setUpVirtualInputs();
    setUpCanSend();
    setUpCandumpSignals();
    setUpCanTransmitList();
    restoreCandumpWindowSize();
    restorePanelFlag(QStringLiteral("ui/virtualInputShow"), ui->virtualInputsShow, ui->virtualInputsWidget);
    // The key does not match the box's name; renaming it would lose the choice users have stored.
    restorePanelFlag(QStringLiteral("ui/pidTunerShow"), ui->canMsg, ui->CanbusWidget);
    setUpPlotTools();
    setUpDerivedChannels();

    refreshTimer = new QTimer(this);
    connect(refreshTimer, SIGNAL(timeout()), this, SLOT(refreshPorts()));
    refreshTimer->start(100);

    // Connected before the link is set up, so that messages from there on reach the status bar.
    connect(this, SIGNAL(addLog(QString)), ui->statusBar, SLOT(showMessage(QString)));
    setUpDeviceLink();

    // mkpath rather than mkdir: a home without a Documents folder would
    // otherwise leave every recording without a place to go.
    documentsDir.setPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QString vornaqtel = QStringLiteral("Vornaqtel");
    if (!documentsDir.exists(vornaqtel))
        documentsDir.mkpath(vornaqtel);
    // When the folder could not be made, cd() fails and leaves the path at Documents, which the
    // two copies below then share.
    documentsDir.cd(vornaqtel);
    backupDir = documentsDir;
    logsDir = documentsDir;
    deviceLink->setLogsFolder(logsDir);

    // Labels go by logical column, not by display order: "Name" is column 10 although it is shown
    // first.
    ui->canTraceFrames->setHorizontalHeaderLabels({
        QStringLiteral("Frame"), QStringLiteral("Offset"), QStringLiteral("Length"),
        QStringLiteral("Multiplier"), QStringLiteral("Add"), QStringLiteral("Show"),
        QStringLiteral("Mux offset"), QStringLiteral("Mux length"), QStringLiteral("Mux value"),
        QStringLiteral("FrameLength"),
        // Shown first: without a title it would read "11".
        QStringLiteral("Name")});
    setUpDbcLoading();
    setUpCurvePanes();

    auto* frameExport = new CanFrameExport(
        canFrames,
        [this](const QString& caption, const QString& filter, bool save) { return chooseFile(caption, filter, save); },
        this);
    ui->menuFile->addAction(frameExport->action());
    candumpWindow->setExportAction(frameExport->action());
    // Queued, so that the path is set from the export object's own event loop, whichever thread
    // emits the signal.
    connect(deviceLink.get(), &DeviceLink::captureOpened, frameExport, &CanFrameExport::setCapturePath,
            Qt::QueuedConnection);
    connect(frameExport, &CanFrameExport::report, this, &DataLoggerApp::addLog);
}

DataLoggerApp::~DataLoggerApp()
{
    settings.setValue(QStringLiteral("ui/isMaximized"), isMaximized());
    settings.setValue(QStringLiteral("ui/size"), size());
    settings.setValue(QStringLiteral("ui/pos"), pos());
    settings.setValue(QStringLiteral("ui/refreshRate"), ui->refreshRate->value());
    storeCandumpWindowSize();
    // The link shuts down while its thread still runs; wait() then makes sure the thread has
    // ended, because destroying a running QThread is fatal.
    deviceLink->shutDown(QThread::currentThread());
    linkThread.quit();
    linkThread.wait();
    delete ui;
}

void DataLoggerApp::closeEvent(QCloseEvent* event)
{
    // Both companion windows have no parent, so Qt would not close them along with this one.
    candumpWindow->close();
    faultsDisplay->close();
    QMainWindow::closeEvent(event);
}

void DataLoggerApp::restoreSettings()
{
    const QSize size = settings.value(QStringLiteral("ui/size")).toSize();
    // Without a stored value toSize() gives an invalid size, which marks the first start.
    if (size.isValid()) {
        resize(size);
        move(settings.value(QStringLiteral("ui/pos"), QPoint(200, 200)).toPoint());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The first start: most of the screen, centred, not the smallest size.
        const QRect available = screen->availableGeometry();
        const QSize wanted = (available.size() * kFirstStartScreenShare).expandedTo(minimumSizeHint());
        resize(wanted);
        // An area of 1920x1040 at 0,0 gives a 1728x936 window at 95,51. The max keeps the top-left
        // corner on the screen when the minimum size is larger than the area.
        move(std::max(available.left(), available.center().x() - wanted.width() / 2),
             std::max(available.top(), available.center().y() - wanted.height() / 2));
    }
    if (settingIsTrue(settings.value(QStringLiteral("ui/isMaximized"), false)))
        showMaximized();
    // setupUi() connects the on_ slots by name, so values set here can run them before setUpPlot()
    // and setUpDeviceLink() have been called.
    ui->channelCount->setCurrentIndex(settings.value(QStringLiteral("ui/channelsCount"), 1).toInt());
    ui->refreshRate->setValue(settings.value(QStringLiteral("ui/refreshRate"), 0).toInt());
    // A missing value gives an empty array, which restoreState() rejects, leaving the form's own
    // layout.
    ui->splitter->restoreState(settings.value(QStringLiteral("ui/channelLayout")).toByteArray());
    ui->splitter_2->restoreState(settings.value(QStringLiteral("ui/canLayout")).toByteArray());
    ui->autostart->setCheckState(
        static_cast<Qt::CheckState>(settings.value(QStringLiteral("ui/autostart"), 0).toInt()));
}

void DataLoggerApp::readPort(std::string payload)
{
    // Counted before the hand-over, so a callback that runs at once cannot take the count below
    // zero. It is a plain int, so the callback has to run on the window's thread.
    ++readPortInFlight;
    deviceLink->receive(std::move(payload), [this] { --readPortInFlight; });
}

QString DataLoggerApp::chooseFile(const QString& caption, const QString& filter, bool save)
{
    if (fileChooser)
        return fileChooser(caption, filter, save);
    // A cancelled dialog returns an empty string, just as a set chooser does, so callers need only
    // one test.
    return save ? QFileDialog::getSaveFileName(this, caption, QString(), filter)
                : QFileDialog::getOpenFileName(this, caption, QString(), filter);
}

void DataLoggerApp::on_widget_2_customContextMenuRequested(const QPoint&) {}
