/*
 * Checks the wording of portRefusalText for a refused port. A plain file in a temporary folder
 * takes the place of the device node, so the group lookup can be tested without hardware. The
 * remaining cases pass fixed paths and vary the flag and the system's error text.
 */
#include "portrefusal.h"

#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <unistd.h>

class TestPortRefusal : public QObject
{
    Q_OBJECT
private slots:
    void namesTheGroupOfTheNode();
    void otherCausesAreTold();
};

void TestPortRefusal::namesTheGroupOfTheNode()
{
    QTemporaryDir dir;
    const QString node = dir.filePath(QStringLiteral("ttyACM0"));
    QFile file(node);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A new file belongs to the creator's group.
    const group* owner = getgrgid(getegid());
    // getgrgid returns null when the group id has no entry in the group database; the name is
    // dereferenced below, so the test ends here in that case.
    QVERIFY(owner);
    // With the flag set, the sentence is built from the node's group and not from the system text
    // alone.
    QCOMPARE(portRefusalText(node, true, QStringLiteral("Permission denied")),
             QStringLiteral("Cannot open %1: permission denied; add yourself to the group %2 and log in again")
                 .arg(node, QString::fromLocal8Bit(owner->gr_name)));
    // A node that is gone by now: no group to name.
    QCOMPARE(portRefusalText(dir.filePath(QStringLiteral("gone")), true, QString()),
             QStringLiteral("Cannot open %1: permission denied").arg(dir.filePath(QStringLiteral("gone"))));
}

void TestPortRefusal::otherCausesAreTold()
{
    // The system's text is placed in mid-sentence, so its first letter becomes lower case.
    QCOMPARE(portRefusalText(QStringLiteral("/dev/ttyACM1"), false, QStringLiteral("Device or resource busy")),
             QStringLiteral("Cannot open /dev/ttyACM1: device or resource busy"));
    // Without a system text a fixed phrase takes its place, so the message does not end at the
    // colon.
    QCOMPARE(portRefusalText(QStringLiteral("/dev/ttyACM1"), false, QString()),
             QStringLiteral("Cannot open /dev/ttyACM1: the port refused to open"));
}

QTEST_APPLESS_MAIN(TestPortRefusal)
#include "tst_portrefusal.moc"
