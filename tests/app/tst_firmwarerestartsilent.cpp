// Firmware window against the fake controller: the restart that follows an
// update is taken, and the controller then takes connections and answers
// nothing (on a serial line: answers nothing) for longer than the program
// waits. Not confirmed, told as such in the window, the box, the log and the
// status bar.

#include "firmwarerestartunseenrig.h"

#include <QtTest>

using namespace FirmwareRestartUnseenTest;

class TestFirmwareRestartSilent : public QObject, public RestartUnseenRig
{
    Q_OBJECT

private slots:
    void initTestCase() { initApp(); }
    void init() { initUnseenRig(); }
    void cleanup() { cleanupFirmwareRig(); }

    void restartUnseen_data();
    void restartUnseen() { RestartUnseenRig::restartUnseen(); }
};

void TestFirmwareRestartSilent::restartUnseen_data()
{
    addColumns();
    QTest::newRow("Ethernet, sensor firmware") << 0 << false << SensorFirmware << Taken << Silent;
    QTest::newRow("Ethernet, the controller's program") << 0 << false << ControllerProgram << ItselfTaken << Silent;
    QTest::newRow("RS-485, sensor firmware") << 1 << false << SensorFirmware << Taken << Silent;
    QTest::newRow("RS-485, the controller's program") << 1 << false << ControllerProgram << ItselfTaken << Silent;
}

QTEST_MAIN(TestFirmwareRestartSilent)
#include "tst_firmwarerestartsilent.moc"
