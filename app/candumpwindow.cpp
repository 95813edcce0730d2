/*
 * Joins a table model to its view and adds a trace tab and a transmit tab beside it. The
 * constructor sets the model, sizes the columns from it and then calls connectControls, but only
 * for a CandumpViewModel; with another model liveModel and ageTimer stay null, which the later
 * methods test for. Selection changes, model resets, a new decoder and the age timer all end in
 * showSelection, which looks up the record of the one selected row afresh. The pause button and
 * the rows in sight both decide, through updateAgeTimer, whether that timer runs.
 */
#include "candumpwindow.h"
#include "ui_candumpwindow.h"

#include "canbitview.h"
#include "candumpcelldelegate.h"
#include "candumpviewmodel.h"
#include "cantabletext.h"
#include "cantracemodel.h"
#include "cantransmitlist.h"
#include "cantransmitwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeySequence>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

namespace {

// How often the ages and the selected row's bits are repainted.
constexpr int kAgeRepaintMs = 500;

// The widest text each column usually holds, so the first size shows all
// columns; a longer text (a day-long count) widens nothing but is elided.
QString typicalText(int column)
{
    if (column < CandumpViewModel::kByteColumns)
        return QStringLiteral("ff");
    switch (column) {
    case CandumpViewModel::kDlcColumn:
        return QStringLiteral("64");
    case CandumpViewModel::kBusColumn:
        return QStringLiteral("CAN10");
    case CandumpViewModel::kTimeColumn:
        return QStringLiteral("1234567.890");
    case CandumpViewModel::kCountColumn:
        return QStringLiteral("12345678");
    case CandumpViewModel::kTypeColumn:
        return QStringLiteral("ext FD BRS");
    case CandumpViewModel::kBusesColumn:
        return QStringLiteral("1 2");
    case CandumpViewModel::kFdBytesColumn:
        return QStringLiteral("ff ff ff ff ff ff ff ff");
    // Columns 12 to 18, from the mean period to the age, share this width.
    default:
        return QStringLiteral("10000.0");
    }
}

// False for a model of another type, so that sizeColumns widens kFdBytesColumn only where that
// column number has its meaning.
bool liveModelShown(const QAbstractItemModel* model)
{
    return qobject_cast<const CandumpViewModel*>(model) != nullptr;
}

} // namespace

CandumpWindow::CandumpWindow(QAbstractTableModel* model, QWidget* parent)
    : QWidget(parent), ui(new Ui::CandumpWindow), trace(new CanTraceModel(this)), transmit(new CanTransmitList(this))
{
    ui->setupUi(this);
    auto* transmitPage = new CanTransmitWidget(transmit, ui->views);
    transmitPage->setObjectName(QStringLiteral("transmitPage"));
    ui->views->addTab(transmitPage, QStringLiteral("Transmit"));
    // Must come before sizeColumns, which reads the model back from the view, and before
    // connectControls, which needs the selection model that setModel creates.
    ui->tableView->setModel(model);
    ui->tableView->setItemDelegate(new CandumpCellDelegate(ui->tableView));
    // The bytes past B7 take the width all 56 of them need, beyond the window
    // if need be: the table scrolls sideways to them.
    ui->tableView->horizontalHeader()->setStretchLastSection(false);
    ui->tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->traceView->setModel(trace);
    ui->traceView->horizontalHeader()->setStretchLastSection(true);
    ui->traceView->verticalHeader()->hide();
    ui->bitView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    sizeColumns();
    liveModel = qobject_cast<CandumpViewModel*>(model);
    if (liveModel) {
        connectControls(liveModel);
    } else {
        // Another table model has no filter or pause to drive.
        for (int i = 0; i < ui->controlsLayout->count(); ++i)
            if (QWidget* control = ui->controlsLayout->itemAt(i)->widget())
                control->hide();
    }
    // The newest frame stays in sight while the user has not scrolled away.
    connect(trace, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!ui->traceView->isVisible())
            return;
        // Within two steps of the end counts as being there: at a maximum of 100, a value of 98
        // follows the new frames and 97 stays put. The scroll waits for the event loop, so that
        // the view has taken in the new rows first.
        QScrollBar* bar = ui->traceView->verticalScrollBar();
        if (bar->value() >= bar->maximum() - 2)
            QTimer::singleShot(0, ui->traceView, &QTableView::scrollToBottom);
    });
}

CandumpWindow::~CandumpWindow()
{
    // The view still tells of rows leaving sight while QWidget hides it,
    // after this window's own members are gone.
    ui->tableView->disconnect(this);
    // Frees only the struct of pointers; the widgets are children of this window and go with
    // QWidget's destructor.
    delete ui;
}

void CandumpWindow::setSignalDecoder(std::function<QStringList(const CanbusFrameData&)> decoder)
{
    decodeSignals = std::move(decoder);
    // Shows the row already selected through the new decoder at once. An empty function is allowed
    // and leaves the decoded values blank.
    showSelection();
}

void CandumpWindow::setExportAction(QAction* action)
{
    ui->exportFrames->setDefaultAction(action);
    addAction(action);
}

void CandumpWindow::sizeColumns()
{
    QTableView* view = ui->tableView;
    QAbstractItemModel* model = view->model();
    const QFontMetrics metrics = view->fontMetrics();
    const QFontMetrics headerMetrics = view->horizontalHeader()->fontMetrics();
    const int padding = 2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin) + 8;
    int width = 0;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString title = model->headerData(column, Qt::Horizontal).toString();
        // The wider of sample text and title counts: 14 pixels of text under a 20 pixel title with
        // a padding of 16 gives a section of 36.
        const int section = std::max(metrics.horizontalAdvance(typicalText(column)),
                                     headerMetrics.horizontalAdvance(title))
            + padding;
        view->setColumnWidth(column, section);
        width += section;
    }
    const int idHeader = view->verticalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("0x18fef100"))
        + padding;
    view->verticalHeader()->setMinimumWidth(idHeader);
    // A few pixels to spare for the grid line and the style's rounding.
    width += std::max(idHeader, view->verticalHeader()->sizeHint().width())
        + view->verticalScrollBar()->sizeHint().width() + 2 * view->frameWidth() + 4;
    const QMargins margins = layout()->contentsMargins();
    width += margins.left() + margins.right() + 24;
    // Never narrower than the layout asks for; the height stays as it was.
    resize(std::max(width, sizeHint().width()), height());
    // Comes after the resize on purpose: the window width counted this column with its eight
    // sample bytes, while the column itself now gets room for 64 - 8 = 56.
    if (liveModelShown(model)) {
        const int fdBytes = 64 - CandumpViewModel::kByteColumns;
        view->setColumnWidth(CandumpViewModel::kFdBytesColumn,
                             CandumpCellDelegate::fdByteStep(metrics) * fdBytes + padding);
    }
    ui->traceView->setColumnWidth(CanTraceModel::TimeColumn, metrics.horizontalAdvance(QStringLiteral("1234567.890")) + padding);
    ui->traceView->setColumnWidth(CanTraceModel::IdColumn, metrics.horizontalAdvance(QStringLiteral("0x18fef100")) + padding);
}

void CandumpWindow::connectControls(CandumpViewModel* model)
{
    // Table and trace get the same filter, also when parse reports an error. An empty error text
    // clears the label, including a message left there by saveCsv.
    connect(ui->idFilter, &QLineEdit::textChanged, this, [this, model](const QString& text) {
        QString error;
        const CanIdFilter filter = CanIdFilter::parse(text, &error);
        ui->filterStatus->setText(error);
        model->setIdFilter(filter);
        trace->setIdFilter(filter);
    });
    connect(ui->pause, &QPushButton::toggled, this, [this, model](bool paused) {
        model->setPaused(paused);
        trace->setPaused(paused);
        ui->pause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        updateAgeTimer();
    });
    connect(ui->staleSeconds, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [model](int seconds) { model->setStaleAfterMs(seconds * 1000); });
    // The spin box sends no signal for the value it starts with, so it is handed over here; 5
    // seconds become 5000 ms.
    model->setStaleAfterMs(ui->staleSeconds->value() * 1000);
    connect(ui->tableView, &CandumpTableView::rowsInSightChanged, model, &CandumpViewModel::setRowsInSight);
    // A range with first above last, such as 0 to -1, means that no row is in sight.
    connect(ui->tableView, &CandumpTableView::rowsInSightChanged, this, [this](int first, int last) {
        rowsInSight = first <= last;
        updateAgeTimer();
    });
    model->setRowsInSight(0, -1); // hidden until shown
    connect(ui->mergeBuses, &QCheckBox::toggled, model, &CandumpViewModel::setMergeBuses);
    connect(ui->resetStatistics, &QPushButton::clicked, model, &CandumpViewModel::resetStatistics);
    connect(ui->copyRows, &QPushButton::clicked, this, &CandumpWindow::copySelectedRows);
    connect(ui->saveCsv, &QPushButton::clicked, this, &CandumpWindow::saveCsv);
    auto* copy = new QShortcut(QKeySequence::Copy, ui->tableView);
    // Limits the shortcut to the table's own focus, so that the copy key still copies text in the
    // filter field.
    copy->setContext(Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &CandumpWindow::copySelectedRows);

    // Id order until a column header is clicked.
    ui->tableView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Sorts at once by the header's current indicator, which is why the indicator is set to -1
    // beforehand.
    ui->tableView->setSortingEnabled(true);

    // Tied to the present selection model: another setModel on the view would replace it and leave
    // this connection behind.
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CandumpWindow::showSelection);
    // A selection model drops its selection on a reset without emitting selectionChanged, so the
    // bits of a vanished row would otherwise stay on display.
    connect(model, &QAbstractItemModel::modelReset, this, &CandumpWindow::showSelection);
    ageTimer = new QTimer(this);
    ageTimer->setInterval(kAgeRepaintMs);
    connect(ageTimer, &QTimer::timeout, this, [this] {
        ui->tableView->repaintColumn(CandumpViewModel::kAgeColumn);
        // An empty bit view means that there is no single selected row to refresh.
        if (!ui->bitView->text().isEmpty())
            showSelection();
    });
    updateAgeTimer();
}

void CandumpWindow::updateAgeTimer()
{
    // Ages only move in sight of a running table; a hidden or paused one
    // costs no wake-ups.
    if (!ageTimer)
        return;
    // The isActive test below matters because QTimer::start on a running timer begins its interval
    // anew: scrolling that reports rows more often than every 500 ms would keep putting off the
    // tick.
    const bool moving = rowsInSight && liveModel && !liveModel->isPaused();
    if (!moving)
        ageTimer->stop();
    else if (!ageTimer->isActive())
        ageTimer->start();
}

QList<int> CandumpWindow::selectedRows() const
{
    QList<int> rows;
    if (!ui->tableView->selectionModel())
        return rows;
    for (const QModelIndex& index : ui->tableView->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model gives no row order to rely on; rows picked as 5, 2, 3 are copied as 2,
    // 3, 5.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CandumpWindow::showSelection()
{
    const QList<int> rows = selectedRows();
    // Row numbers follow the current sort and filter, so the record is looked up on each call and
    // the pointer is not kept. No selection, several rows or a null record clears both panels.
    const CanbusFrameData* record = liveModel && rows.size() == 1 ? liveModel->shownRecord(rows.first()) : nullptr;
    if (!record) {
        ui->bitView->clear();
        ui->decodedValues->clear();
        return;
    }
    ui->bitView->setText(canBitViewHtml(*record));
    ui->decodedValues->setText(decodeSignals ? decodeSignals(*record).join(QLatin1Char('\n')) : QString());
}

void CandumpWindow::copySelectedRows()
{
    const QList<int> rows = selectedRows();
    // With nothing selected the clipboard keeps what it held.
    if (rows.isEmpty())
        return;
    QApplication::clipboard()->setText(
        tableText(*ui->tableView->model(), rows, TableTextFormat::Tabs, QStringLiteral("Id")));
}

void CandumpWindow::saveCsv()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save CAN table"), QString(),
                                                      QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    // Takes the rows the model shows, in their shown order, so filter, sorting and pause shape the
    // file as they shape the table; the selection plays no part.
    QList<int> rows;
    for (int r = 0; r < ui->tableView->model()->rowCount(); ++r)
        rows << r;
    QFile file(path);
    // A failed open skips the write, and either failure leaves its reason in errorString.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(tableText(*ui->tableView->model(), rows, TableTextFormat::Csv, QStringLiteral("Id")).toUtf8()) < 0) {
        ui->filterStatus->setText(QStringLiteral("Not saved: %1").arg(file.errorString()));
        return;
    }
    ui->filterStatus->setText(QStringLiteral("Saved %1 rows to %2").arg(rows.size()).arg(path));
}
