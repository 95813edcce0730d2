#pragma once

#include "canrecords.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QAction;

// "Export CAN frames as…": writes the frames the window holds (imported
// traces and recordings) to a file of another tool's format, chosen by the
// name's ending (.candump, .asc, .trc, .blf). The window puts the action
// into its File menu and the CAN window.
class CanFrameExport : public QObject
{
    Q_OBJECT
public:
    using Chooser = std::function<QString(const QString& caption, const QString& filter, bool save)>;

    CanFrameExport(const std::vector<CanFrames>& frames, Chooser chooser, QObject* parent);

    QAction* action() const { return exportAction; }

    // The dialog's filter: one entry per writer.
    static QString fileFilter();

signals:
    // What happened, for the status line.
    void report(const QString& text);

public slots:
    void exportFrames();

private:
    const std::vector<CanFrames>& frames;
    Chooser chooser;
    QAction* exportAction;
};
