/*
 * Handles the configuration blocks the device sends back: block 0 is saved as a backup file, and
 * logging starts by itself once blocks 0 and 6 have both been answered and the autostart box is
 * checked.
 */
#include "dataloggerapp.h"
#include "ui_dataloggerapp.h"

#include "configlabels.h"
#include "newfile.h"

#include "config.pb.h"

#include <QCheckBox>
#include <QDateTime>

void DataLoggerApp::writeConfiguration(unsigned int, unsigned int) {}

void DataLoggerApp::readConfiguration(unsigned int, unsigned int blockNumber, const std::string& payload)
{
    // Shorter than its length word: no configuration, but still an answer.
    const std::optional<quint32> length = configurationLength(payload);
    // Only the backup depends on this test. An erased or too short answer still counts as received
    // below, so a device without a configuration can start logging too.
    if (length && *length != kErasedConfigurationLength) {
        if (blockNumber == 0)
            writeConfigurationBackup(payload);
    }

    bool goOn = false;
    // The two answers may come in either order: whichever comes second finds the other's flag
    // already set and lets the start go ahead.
    if (blockNumber == 0) {
        config0Received = true;
        goOn = config6Received;
    } else if (blockNumber == 6) {
        config6Received = true;
        goOn = config0Received;
    } else {
        goOn = config0Received && config6Received;
    }
    if (goOn && ui->autostart->isChecked())
        on_startLogging_clicked();
}

void DataLoggerApp::writeConfigurationBackup(const std::string& payload)
{
    // Never over an earlier backup: a second answer within the same second
    // gets "<time>-2.zmu".
    QFile backup;
    if (openNewFile(backup, backupDir, fileStamp(), QStringLiteral("zmu")))
        backup.write(payload.data(), qint64(payload.size()));
}

void DataLoggerApp::eraseConfiguration(unsigned int, unsigned int) {}
void DataLoggerApp::writeCalibration(unsigned int, unsigned int) {}
