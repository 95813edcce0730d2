/*
 * Shows the transmit list as an editable table and writes edits back to it. A changed cell makes
 * takeRow read its whole row and hand it to the list, which checks it and signals a changed note
 * for showNote to display. The showing flag is set while the code itself fills cells, because that
 * raises the same signal as a user's edit.
 */
#include "cantransmitwidget.h"

#include "cantransmitlist.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QTableWidgetItem* checkItem(bool checked)
{
    auto* item = new QTableWidgetItem;
    // Without the editable flag the cell takes a tick but no text.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

QTableWidgetItem* textItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsSelectable);
    return item;
}

} // namespace

CanTransmitWidget::CanTransmitWidget(CanTransmitList* transmitList, QWidget* parent)
    : QWidget(parent), list(transmitList), table(new QTableWidget(0, ColumnCount, this))
{
    table->setObjectName(QStringLiteral("transmitTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("On"), QStringLiteral("Net ID"), QStringLiteral("MSG ID"),
                                      QStringLiteral("Extended"), QStringLiteral("FD"), QStringLiteral("MSG Data"),
                                      QStringLiteral("Period ms"), QStringLiteral("Note")});
    table->horizontalHeader()->setStretchLastSection(true);
    auto* add = new QPushButton(QStringLiteral("Add message"), this);
    add->setObjectName(QStringLiteral("addTransmit"));
    auto* remove = new QPushButton(QStringLiteral("Remove message"), this);
    remove->setObjectName(QStringLiteral("removeTransmit"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(table);

    // clicked carries a bool, which the lambda drops, so addEntry runs with its default entry.
    connect(add, &QPushButton::clicked, list, [this] { list->addEntry(); });
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = table->currentRow();
        // With no current row the last entry goes; on an empty list this passes -1, which
        // removeEntry ignores.
        list->removeEntry(row >= 0 ? row : list->count() - 1);
    });
    connect(table, &QTableWidget::itemChanged, this, &CanTransmitWidget::takeRow);
    // setEntry emits this signal too, in the middle of takeRow. A rebuild then would replace the
    // very items being edited, so an equal count leaves the table alone.
    connect(list, &CanTransmitList::entriesChanged, this, [this] {
        if (table->rowCount() != list->count())
            showEntries();
    });
    connect(list, &CanTransmitList::noteChanged, this, &CanTransmitWidget::showNote);
    showEntries();
}

void CanTransmitWidget::showEntries()
{
    // setItem raises itemChanged; without the flag takeRow would read a half-filled row and store
    // it in the list.
    showing = true;
    const QVector<CanTransmitEntry> entries = list->entries();
    table->setRowCount(entries.size());
    for (int r = 0; r < entries.size(); ++r) {
        const CanTransmitEntry& e = entries[r];
        table->setItem(r, OnColumn, checkItem(e.enabled));
        table->setItem(r, NetIdColumn, textItem(e.netId));
        table->setItem(r, IdColumn, textItem(e.id));
        table->setItem(r, ExtendedColumn, checkItem(e.extended));
        table->setItem(r, FdColumn, checkItem(e.fd));
        table->setItem(r, DataColumn, textItem(e.data));
        table->setItem(r, PeriodColumn, textItem(QString::number(e.periodMs)));
        auto* note = new QTableWidgetItem(list->note(r));
        note->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(r, NoteColumn, note);
    }
    showing = false;
}

void CanTransmitWidget::showNote(int row)
{
    // setEntries signals notes before entriesChanged, so a note can arrive for a row the table
    // does not have yet; item is null then.
    if (QTableWidgetItem* note = table->item(row, NoteColumn)) {
        showing = true;
        note->setText(list->note(row));
        showing = false;
    }
}

void CanTransmitWidget::takeRow(QTableWidgetItem* item)
{
    // The note comes from the list and is no part of an entry, so a change to it is not written
    // back.
    if (showing || !item || item->column() == NoteColumn)
        return;
    const int r = item->row();
    // item returns null for a cell that was never set; such a cell reads as empty text or as
    // unticked.
    const auto text = [&](int column) { return table->item(r, column) ? table->item(r, column)->text() : QString(); };
    const auto checked = [&](int column) {
        return table->item(r, column) && table->item(r, column)->checkState() == Qt::Checked;
    };
    CanTransmitEntry entry;
    entry.enabled = checked(OnColumn);
    entry.netId = text(NetIdColumn);
    entry.id = text(IdColumn);
    entry.extended = checked(ExtendedColumn);
    entry.fd = checked(FdColumn);
    entry.data = text(DataColumn);
    bool ok = false;
    entry.periodMs = text(PeriodColumn).trimmed().toInt(&ok);
    // Zero is below kMinPeriodMs, so an enabled entry with the period "abc" is refused with a note
    // instead of being sent at the default 100 ms.
    if (!ok)
        entry.periodMs = 0;
    list->setEntry(r, entry);
}
