/*
 * Builds twelve vertical sliders and passes each change on to the device link, the log and a tag.
 * The place of a slider in virtualInputSliders is its input number, so the list must keep the
 * order of creation.
 */
#include "dataloggerapp.h"

#include "devicelink.h"
#include "ui_dataloggerapp.h"

#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr int kVirtualInputCount = 12;
constexpr int kVirtualInputMaximum = 1024;
// Tall enough to set a value by dragging, even in a small window.
constexpr int kSliderMinimumHeight = 120;
}

void DataLoggerApp::setUpVirtualInputs()
{
    virtualInputSliders.reserve(kVirtualInputCount);
    for (int k = 0; k < kVirtualInputCount; ++k) {
        auto* column = new QVBoxLayout();
        auto* slider = new QSlider(Qt::Vertical);
        slider->setRange(0, kVirtualInputMaximum);
        slider->setMinimumHeight(kSliderMinimumHeight);
        // Labels count from 1, inputs from 0: the slider labelled 3 sets input 2 and tags "VI2="
        // with its value.
        auto* label = new QLabel(QStringLiteral("%1").arg(k + 1));
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(slider);
        column->addWidget(label);
        ui->virtualInputLayout->addLayout(column);
        connect(slider, SIGNAL(valueChanged(int)), this, SLOT(on_virtualInput_sliderMoved(int)));
        virtualInputSliders.append(slider);
    }
}

void DataLoggerApp::on_virtualInput_sliderMoved(int value)
{
    // Without a slider as sender, as in a direct call, the index is -1 and nothing is sent.
    const int input = virtualInputSliders.indexOf(qobject_cast<QSlider*>(sender()));
    if (input < 0)
        return;
    deviceLink->setVirtualInput(input, value);
    emit addLog(QStringLiteral("Set VI %1 to %2").arg(input).arg(value));
    addTag(QStringLiteral("VI%1=%2").arg(input).arg(value));
}
