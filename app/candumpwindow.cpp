#include "candumpwindow.h"
#include "ui_candumpwindow.h"

#include "candumpcelldelegate.h"
#include "candumpviewmodel.h"

#include <QHeaderView>
#include <QScrollBar>

namespace {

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
    default:
        return QStringLiteral("10000.0");
    }
}

} // namespace

CandumpWindow::CandumpWindow(QAbstractTableModel* model, QWidget* parent)
    : QWidget(parent), ui(new Ui::CandumpWindow)
{
    ui->setupUi(this);
    ui->tableView->setModel(model);
    ui->tableView->setItemDelegate(new CandumpCellDelegate(ui->tableView));
    ui->tableView->horizontalHeader()->setStretchLastSection(true);
    sizeColumns();
    if (auto* liveModel = qobject_cast<CandumpViewModel*>(model)) {
        connectControls(liveModel);
    } else {
        // Another table model has no filter or pause to drive.
        for (int i = 0; i < ui->controlsLayout->count(); ++i)
            if (QWidget* control = ui->controlsLayout->itemAt(i)->widget())
                control->hide();
    }
}

CandumpWindow::~CandumpWindow()
{
    delete ui;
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
    width += margins.left() + margins.right();
    resize(std::max(width, sizeHint().width()), height());
}

void CandumpWindow::connectControls(CandumpViewModel* model)
{
    connect(ui->idFilter, &QLineEdit::textChanged, this, [this, model](const QString& text) {
        QString error;
        const CanIdFilter filter = CanIdFilter::parse(text, &error);
        ui->filterStatus->setText(error);
        model->setIdFilter(filter);
    });
    connect(ui->pause, &QPushButton::toggled, this, [this, model](bool paused) {
        model->setPaused(paused);
        ui->pause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    });
    connect(ui->staleSeconds, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [model](int seconds) { model->setStaleAfterMs(seconds * 1000); });
    model->setStaleAfterMs(ui->staleSeconds->value() * 1000);
}
