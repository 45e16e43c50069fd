// Firmware window against the fake controller: the controller takes the
// restart after an update and never restarts, so the line stays stopped
// until the line on command the window offers; after a restart that
// succeeded the window offers nothing and closing sends nothing.

#include "firmwarelinebackrig.h"

#include <QtTest>

using namespace FirmwareLineBackTest;
using namespace LantrelProtocol;

class TestFirmwareLineBackUnconfirmed : public QObject, public LineBackRig
{
    Q_OBJECT

private slots:
    void initTestCase() { initApp(); }
    void init() { initLineBackRig(); }
    void cleanup() { cleanupFirmwareRig(); }

    void lineBack_data();
    void lineBack() { LineBackRig::lineBack(); }
};

void TestFirmwareLineBackUnconfirmed::lineBack_data()
{
    addColumns();
    QTest::newRow("restart not confirmed, line given back from the window")
        << int(Unconfirmed) << int(LineOnButton) << int(LN_OFF) << false << RestartUnconfirmed;
    QTest::newRow("restart not confirmed, window closed")
        << int(Unconfirmed) << int(CloseWindow) << int(LN_OFF) << false << RestartUnconfirmed;
    QTest::newRow("restart succeeds, window closed")
        << int(Succeeds) << int(CloseWindow) << int(CMD_OFF) << false << QString();
}

QTEST_MAIN(TestFirmwareLineBackUnconfirmed)
#include "tst_firmwarelinebackunconfirmed.moc"
