// The controller reports module states and line-protection voltages by the
// rows of its own tables. Over a configuration file loaded while connected,
// whose rows are not the controller's, each state still shows on the module
// the controller holds in that row, and on no other.

#include "clienttestsupport.h"
#include "controllerstates.h"
#include "fakemodulestates.h"
#include "linemodulesmodel.h"
#include "scpmodulesconfigmodel.h"
#include "sensorsconfigmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace ControllerStates;

class TestLiveStateRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpQuietEnvironment(m_dir, this); }

    void statesOverAShiftedFile();

private:
    QTemporaryDir m_dir;
};

// The file lacks the controller's first sensor (address 1) and first
// line-protection module (301): its rows start one module later. The
// controller's row 0 has no link; its row 1 (the sensor at 2, the file's
// row 0) is armed; its line-protection rows tell different voltages.
void TestLiveStateRows::statesOverAShiftedFile()
{
    const MonitoringFor monitor;
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, State([](FakeController &) {}), outcome));
    const auto readAgain = [&]() {
        const int datasets = outcome.datasets;
        c.client.readConfiguration();
        return waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); });
    };

    const QHash<int, QByteArray> controller = configurationBytes(c.fake);
    // The sensor at 1 has no interactions: its rows and rules move up alone.
    QCOMPARE(c.fake.record<Konfig_Section_t>(10, 0).RefCount, quint8(0));
    for (int row = 0; row < 23; ++row) {
        c.fake.setRecordBytes(10, row, c.fake.recordBytes(10, row + 1));
        c.fake.setRecordBytes(13, row, c.fake.recordBytes(13, row + 1));
    }
    c.fake.vacateModuleRow(10, 23);
    c.fake.setRecordBytes(20, 0, c.fake.recordBytes(20, 1));
    c.fake.vacateModuleRow(20, 1);
    QVERIFY(readAgain());
    const QString file = m_dir.filePath(QStringLiteral("shifted.xml"));
    QVERIFY(c.client.saveConfigFile(file));
    for (auto it = controller.cbegin(); it != controller.cend(); ++it)
        c.fake.setFileBytes(it.key(), it.value());
    QVERIFY(readAgain());

    using namespace FakeModuleStates;
    c.fake.setSensorStatus(0, sensor(Sensor::NoLink));
    for (int row = 1; row < 24; ++row)
        c.fake.setSensorStatus(row, sensor(Sensor::Armed));
    ScpModule first;
    first.inputMv = 11111;
    ScpModule second;
    second.inputMv = 22222;
    c.fake.setScpModuleStatus(0, scpModule(first));
    c.fake.setScpModuleStatus(1, scpModule(second));

    const int datasets = outcome.datasets;
    QVERIFY(c.client.loadConfigFile(file));
    QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
    LineModulesModel *lines = c.client.lineModulesModel();
    QCOMPARE(lines->moduleAt(1).deviceType, quint8(0));
    QCOMPARE(c.client.sensorsConfigModel()->moduleAt(0).lineAddress, quint16(2));
    QCOMPARE(c.client.scpModulesConfigModel()->moduleAt(0).lineAddress, quint16(302));

    // States come after the load: the models' own were reset with it.
    const int from = c.fake.logPosition();
    QVERIFY(waitFor([&]() {
        return statusBlocksFrom(c.fake, from) >= 3 && lines->moduleAt(2).stateFlags != 0
               && lines->moduleAt(302).inputVoltage != 0;
    }));
    QCOMPARE(lines->moduleAt(2).stateFlags & ModuleNoLink, 0u);
    QCOMPARE(lines->moduleAt(302).inputVoltage, quint16(22222));
    // The controller's modules the file does not hold show nowhere.
    QCOMPARE(lines->moduleAt(301).inputVoltage, quint16(0));
    for (quint16 address = 1; address <= 24; ++address)
        QVERIFY2(!(lines->moduleAt(address).stateFlags & ModuleNoLink), qPrintable(QString::number(address)));
}

QTEST_GUILESS_MAIN(TestLiveStateRows)
#include "tst_livestaterows.moc"
