#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include <QCheckBox>
#include <QScrollBar>
#include <QSignalBlocker>

void DataLoggerApp::setUpChannelTools()
{
    connect(ui->channelFilter, &QLineEdit::textChanged, this, [this](const QString& text) { filterChannels(text); });
    connect(ui->selectAllChannels, &QPushButton::clicked, this, [this] { selectFoundChannels(true); });
    connect(ui->selectNoChannels, &QPushButton::clicked, this, [this] { selectFoundChannels(false); });
    ui->dataSeriesWidget->installEventFilter(this);
    ui->channelTools->setVisible(!ui->dataSeriesWidget->isHidden());
    // The side panels scroll up and down on a small screen, never sideways.
    ui->addonsScroll->setMinimumWidth(ui->addonsContent->minimumSizeHint().width()
                                      + ui->addonsScroll->verticalScrollBar()->sizeHint().width());
}

namespace {

// A data log names the channels it does not use "x"; an import hides them.
bool isUnusedChannel(const QCheckBox* box)
{
    return box->text() == QLatin1String("x");
}

} // namespace

// Boxes whose label does not hold the text leave the panel; the rest close
// up. Unused channels stay out whatever the search.
void DataLoggerApp::filterChannels(const QString& text)
{
    const QString wanted = text.trimmed();
    for (QCheckBox* box : channelCheckBoxes)
        box->setVisible(!isUnusedChannel(box)
                        && (wanted.isEmpty() || box->text().contains(wanted, Qt::CaseInsensitive)));
}

void DataLoggerApp::selectFoundChannels(bool selected)
{
    for (QCheckBox* box : channelCheckBoxes) {
        if (box->isHidden())
            continue;
        const QSignalBlocker quiet(box);
        box->setChecked(selected);
    }
    // One pass for all boxes instead of one per box.
    seriesVisible_stateChanged(0);
    scheduleShownCurvesChanged();
}
