// Firmware window against the fake controller: the restart that follows an
// update is taken, and the controller then refuses connections for longer
// than the program waits. Not confirmed, told as such in the window, the
// box, the log and the status bar.

#include "firmwarerestartunseenrig.h"

#include <QtTest>

using namespace FirmwareRestartUnseenTest;

class TestFirmwareRestartRefusing : public QObject, public RestartUnseenRig
{
    Q_OBJECT

private slots:
    void initTestCase() { initApp(); }
    void init() { initUnseenRig(); }
    void cleanup() { cleanupFirmwareRig(); }

    void restartUnseen_data();
    void restartUnseen() { RestartUnseenRig::restartUnseen(); }
};

void TestFirmwareRestartRefusing::restartUnseen_data()
{
    addColumns();
    // The link goes as the controller restarts; it is not made again.
    QTest::newRow("Ethernet, sensor firmware") << 0 << true << SensorFirmware << LinkGone << Refused;
    QTest::newRow("Ethernet, the controller's program") << 0 << true << ControllerProgram << LinkGone << Refused;
}

QTEST_MAIN(TestFirmwareRestartRefusing)
#include "tst_firmwarerestartrefusing.moc"
