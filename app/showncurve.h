#pragma once

#include "sampledseries.h"

#include <QString>

#include <memory>

class QCPGraph;

// A curve the user sees: its label, its graph and its samples.
struct ShownCurve
{
    QString label;
    QCPGraph* graph = nullptr;
    int channel = -1; // -1 for a CAN signal curve
    std::unique_ptr<SampledSeries> series;
};

// The samples of a QCPGraph as they are stored in it.
std::unique_ptr<SampledSeries> graphSeries(const QCPGraph* graph);
