/*
 * Lets the user tick signals of a parsed DBC file in a searchable tree. The view shows a filter
 * laid over the model; the model keeps the ticks, and both the count and the result are read from
 * it, not from the filtered rows. The dialog adds no signal rows itself, it only offers the choice
 * through selection().
 */
#include "dbcpickerdialog.h"

#include "dbcpickermodel.h"
#include "signaldefinitionfile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTreeView>
#include <QVBoxLayout>

DbcPickerDialog::DbcPickerDialog(const QString& fileName, std::shared_ptr<const DbcFile> file, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Load DBC"));
    // Counted first, because the model takes over the file pointer below and leaves it null here.
    int signalTotal = 0;
    for (const DbcMessage& message : file->messages)
        signalTotal += message.messageSignals.size();

    model = new DbcPickerModel(std::move(file), this);
    filter = new DbcPickerFilter(this);
    filter->setSourceModel(model);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Signals of %1 to load as signal rows:").arg(fileName), this));
    search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("dbcSearch"));
    search->setPlaceholderText(tr("Search message or signal names and ids"));
    search->setClearButtonEnabled(true);
    layout->addWidget(search);

    view = new QTreeView(this);
    view->setObjectName(QStringLiteral("dbcSignals"));
    // Indexes from the view belong to the filter and need mapping before the model can use them.
    view->setModel(filter);
    view->setUniformRowHeights(true); // 100,000 rows lay out without measuring each
    view->setSortingEnabled(true);
    view->sortByColumn(DbcPickerModel::NameColumn, Qt::AscendingOrder);
    view->header()->setSectionResizeMode(QHeaderView::Interactive);
    view->setColumnWidth(DbcPickerModel::NameColumn, 320);
    view->setColumnWidth(DbcPickerModel::CommentColumn, 240);
    layout->addWidget(view);

    auto* row = new QHBoxLayout;
    auto* checkAll = new QPushButton(tr("Check all"), this);
    checkAll->setObjectName(QStringLiteral("dbcCheckAll"));
    auto* clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName(QStringLiteral("dbcClear"));
    count = new QLabel(this);
    count->setObjectName(QStringLiteral("dbcChosenCount"));
    row->addWidget(checkAll);
    row->addWidget(clear);
    row->addWidget(count, 1);
    layout->addLayout(row);

    // J1939 parameter groups are sent from many sources at several priorities.
    auto* j1939 = new QCheckBox(tr("Match J1939 messages by parameter group, from any source"), this);
    j1939->setObjectName(QStringLiteral("dbcJ1939ByGroup"));
    // On when nothing is stored. Set before the connection below, so opening the dialog does not
    // write the setting.
    j1939->setChecked(QSettings().value(QLatin1String(kDbcJ1939ByGroupKey), true).toBool());
    // Stored at the toggle itself, so Cancel does not undo it.
    connect(j1939, &QCheckBox::toggled, this,
            [](bool on) { QSettings().setValue(QLatin1String(kDbcJ1939ByGroupKey), on); });
    layout->addWidget(j1939);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(checkAll, &QPushButton::clicked, model, [this] { model->checkAll(true); });
    connect(clear, &QPushButton::clicked, model, [this] { model->checkAll(false); });
    // The filter is updated first, so rowCount() gives the top-level rows left by the new text: 20
    // are expanded, 21 are not. Clearing the search or typing only spaces expands nothing.
    connect(search, &QLineEdit::textChanged, filter, [this](const QString& text) {
        filter->setSearchText(text);
        if (!text.trimmed().isEmpty() && filter->rowCount() <= 20)
            view->expandAll(); // a narrow search shows its signals at once
    });
    connect(model, &DbcPickerModel::selectionChanged, this, &DbcPickerDialog::showCount);

    // Everything when it all fits in the table, else nothing until chosen.
    if (signalTotal <= kMaxSignalDefinitions)
        model->checkAll(true);
    // Needed when nothing was ticked above: the label has no text until this runs, and no tick has
    // changed to trigger it.
    showCount();
    resize(900, 600);
    search->setFocus();
}

QStringList DbcPickerDialog::selection() const
{
    return model->selection();
}

void DbcPickerDialog::showCount()
{
    count->setText(tr("%1 signals chosen").arg(model->checkedSignals()));
}
