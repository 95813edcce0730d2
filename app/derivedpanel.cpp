/*
 * Builds a small editor for derived definitions: a list with check boxes, a line to type in, three
 * buttons and a label for errors. The panel keeps no definitions of its own; edits go to the
 * DerivedChannels object, whose changed signal runs showList to write the rows again from it. List
 * row i stands for definition i, so the code checks a row against channels.count() before it uses
 * one.
 */
#include "derivedpanel.h"

#include "derivedchannels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

DerivedPanel::DerivedPanel(DerivedChannels& channels, QWidget* parent)
    : QWidget(parent), channels(channels), list(new QListWidget(this)), edit(new QLineEdit(this)),
      problem(new QLabel(this))
{
    setObjectName(QStringLiteral("derivedPanel"));
    list->setObjectName(QStringLiteral("derivedList"));
    edit->setObjectName(QStringLiteral("derivedDefinition"));
    problem->setObjectName(QStringLiteral("derivedProblem"));
    edit->setPlaceholderText(tr("slip = Engine speed - Turbine speed"));
    const QString help = tr("name = expression over channels (ch0 or a label) and CAN signal rows (sig0 or a name): "
                            "+ - * / ( ), abs, min, max, clamp, < <= > >= == != (1 or 0), if(c, a, b), rate(x), "
                            "delta(x), lowpass(x, seconds), mean(x, seconds), integral(x). Each input takes its "
                            "sample at or before the time of the value.");
    edit->setToolTip(help);
    list->setToolTip(help);
    list->setMaximumHeight(110);
    problem->setWordWrap(true);
    problem->setStyleSheet(QStringLiteral("color: #b00000"));
    problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problem->hide();

    auto* add = new QPushButton(tr("Add"), this);
    auto* apply = new QPushButton(tr("Apply"), this);
    auto* remove = new QPushButton(tr("Remove"), this);
    add->setObjectName(QStringLiteral("derivedAdd"));
    apply->setObjectName(QStringLiteral("derivedApply"));
    remove->setObjectName(QStringLiteral("derivedRemove"));

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(add);
    buttons->addWidget(apply);
    buttons->addWidget(remove);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Derived"), this));
    layout->addWidget(list);
    layout->addWidget(edit);
    layout->addLayout(buttons);
    layout->addWidget(problem);
    auto* alignment = new QLabel(tr("Each input takes its sample at or before the time of the value."), this);
    alignment->setObjectName(QStringLiteral("derivedAlignment"));
    alignment->setWordWrap(true);
    alignment->setEnabled(false); // a note, drawn greyed
    layout->addWidget(alignment);

    connect(add, &QPushButton::clicked, this, &DerivedPanel::addTyped);
    connect(edit, &QLineEdit::returnPressed, this, &DerivedPanel::addTyped);
    connect(apply, &QPushButton::clicked, this, &DerivedPanel::applyTyped);
    connect(remove, &QPushButton::clicked, this, &DerivedPanel::removeSelected);
    // Selecting a row copies its definition into the edit line, from where Apply can replace it.
    // With no current row the row is -1, and the typed text stays.
    connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < this->channels.count())
            edit->setText(this->channels.definition(row));
    });
    // itemChanged reports a new text or colour as well as a clicked box, so showList has to block
    // the list's signals while it writes.
    connect(list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = list->row(item);
        if (row >= 0 && row < this->channels.count())
            this->channels.setShown(row, item->checkState() == Qt::Checked);
    });
    connect(&channels, &DerivedChannels::changed, this, &DerivedPanel::showList);
    showList();
}

void DerivedPanel::addTyped()
{
    if (edit->text().trimmed().isEmpty())
        return;
    // The returned text is empty on success. On an error the typed line stays, so it can be
    // corrected.
    const QString error = channels.add(edit->text());
    showProblem(error);
    if (error.isEmpty()) {
        edit->clear();
        // With no row current, a following Apply asks for a selection instead of replacing a
        // definition, and a click on the row selected before loads it again.
        list->setCurrentRow(-1);
    }
}

void DerivedPanel::applyTyped()
{
    const int row = list->currentRow();
    if (row < 0 || row >= channels.count()) {
        showProblem(tr("Select the definition to change in the list"));
        return;
    }
    showProblem(channels.replace(row, edit->text()));
}

void DerivedPanel::removeSelected()
{
    const int row = list->currentRow();
    if (row < 0 || row >= channels.count())
        return;
    channels.remove(row);
    edit->clear();
    showProblem(QString());
}

// Items are updated in place: a box clicked in the list changes the list
// from inside that item's own signal.
void DerivedPanel::showList()
{
    // Without the block, each write below would reach setShown through itemChanged, and a row
    // taken out could change the current row and overwrite the typed text.
    const QSignalBlocker blocker(list);
    // Only the number of rows is fitted here, from the end: with 5 rows and 3 definitions, rows 4
    // and 3 go, and the loop below rewrites the rest. takeItem gives up ownership, hence the
    // delete.
    while (list->count() > channels.count())
        delete list->takeItem(list->count() - 1);
    while (list->count() < channels.count()) {
        auto* item = new QListWidgetItem(list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    for (int i = 0; i < channels.count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const QString why = channels.problem(i);
        item->setText(why.isEmpty() ? channels.definition(i)
                                    : tr("%1   (not computed: %2)").arg(channels.definition(i), why));
        item->setForeground(why.isEmpty() ? palette().text() : QBrush(QColor(0xb0, 0, 0)));
        item->setCheckState(channels.isShown(i) ? Qt::Checked : Qt::Unchecked);
    }
}

// An empty text hides the label, so passing on the result of add or replace also clears an earlier
// message.
void DerivedPanel::showProblem(const QString& text)
{
    problem->setText(text);
    problem->setVisible(!text.isEmpty());
}
