// Firmware window against the fake controller: the controller keeps
// refusing the restart after an update. The window offers the line on
// command; closing it gives the line back without trying the restart again.

#include "firmwarelinebackrig.h"

#include <QtTest>

using namespace FirmwareLineBackTest;
using namespace LantrelProtocol;

class TestFirmwareLineBackRefused : public QObject, public LineBackRig
{
    Q_OBJECT

private slots:
    void initTestCase() { initApp(); }
    void init() { initLineBackRig(); }
    void cleanup() { cleanupFirmwareRig(); }

    void lineBack_data();
    void lineBack() { LineBackRig::lineBack(); }
};

void TestFirmwareLineBackRefused::lineBack_data()
{
    addColumns();
    // The line stop leaves register 38 = 4 (CMD_OFF), as a controller that
    // keeps refusing the restart was seen to.
    QTest::newRow("line given back from the window")
        << int(Refused) << int(LineOnButton) << int(CMD_OFF) << false << RestartRefused;
    QTest::newRow("window closed") << int(Refused) << int(CloseWindow) << int(CMD_OFF) << false << RestartRefused;
    QTest::newRow("line on refused, then window closed")
        << int(Refused) << int(LineOnRefusedThenClose) << int(CMD_OFF) << false << RestartRefused;
    QTest::newRow("loader, line given back from the window")
        << int(Refused) << int(LineOnButton) << int(CMD_OFF) << true << RestartRefused;
}

QTEST_MAIN(TestFirmwareLineBackRefused)
#include "tst_firmwarelinebackrefused.moc"
