// The controller reports module states and line-protection voltages by the
// rows of its own tables, and samples and infrared levels by its sensor
// rows. Whatever rows the models hold (a file loaded while connected, unsent
// edits), and however a write moved the controller's rows, each state shows
// on the module the controller holds in that row, if the line table shows a
// module of that kind there, and on no other.

#include <iterator>

#include "clienttestsupport.h"
#include "controllerstates.h"
#include "fakemodulestates.h"
#include "linemodulesmodel.h"
#include "scpmodulesconfigmodel.h"
#include "sensorsconfigmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace ControllerStates;

namespace {

using namespace FakeModuleStates;

// What the fake reports for each row of a table: neighbouring rows differ.
Status_Section_t sensorRowState(int row)
{
    static const Sensor cycle[] = {Sensor::Armed, Sensor::Alarm,       Sensor::Excluded, Sensor::Fault,
                                   Sensor::AlarmBoth, Sensor::SwitchedOff, Sensor::Replaced, Sensor::NoLink};
    return sensor(cycle[row % int(std::size(cycle))]);
}

Status_MVV_t ioRowState(int row)
{
    IoModule m;
    m.loop1 = Loop(row % 4);
    m.relayOn = row % 2 == 1;
    return ioModule(m);
}

Status_MKZ_t scpRowState(int row)
{
    ScpModule m;
    m.manual = row % 2 == 1;
    m.inputMv = quint16(20000 + 100 * row);
    m.outputMv = quint16(19000 + 100 * row);
    return scpModule(m);
}

// Every row of the fake's status files reports its own state.
State reportedByRow()
{
    return [](FakeController &f) {
        for (int row = 0; row < FakeController::fileRecordCount(9); ++row)
            f.setSensorStatus(row, sensorRowState(row));
        for (int row = 0; row < FakeController::fileRecordCount(14); ++row)
            f.setIoModuleStatus(row, ioRowState(row));
        for (int row = 0; row < FakeController::fileRecordCount(19); ++row)
            f.setScpModuleStatus(row, scpRowState(row));
    };
}

// The row of the table of `kind` (lineModuleKind) in which the fake holds a
// module at `address`, -1 for none; `reported` says whether the count covers
// it, so that it reports its state.
int controllerRow(const FakeController &fake, int kind, quint16 address, bool *reported)
{
    const Konfig_Line_t line = fake.lineConfig();
    const auto find = [&](const auto &rows, int count) {
        for (int row = 0; row < rows.size(); ++row) {
            if (rows[row].DeviceType != DEV_NOT && rows[row].LineAddr == address) {
                *reported = row < count;
                return row;
            }
        }
        return -1;
    };
    if (kind == lineModuleKind(SECT_MKZ))
        return find(fake.scpModules(), line.ScpCount);
    if (kind == lineModuleKind(SECT_MVV))
        return find(fake.ioModules(), line.IoCount);
    return find(fake.sensors(), line.SensorCount);
}

// The status bytes, and a line-protection module's voltages, that the fake
// reports for `row` of the table of `kind`.
struct Reported
{
    quint8 state[3] = {};
    quint16 inputMv = 0;
    quint16 outputMv = 0;
};

Reported reportedFor(int kind, int row)
{
    Reported out;
    const auto take = [&out](const auto &r) {
        out.state[0] = r.State0;
        out.state[1] = r.State1;
        out.state[2] = r.State2;
    };
    if (kind == lineModuleKind(SECT_MKZ)) {
        const Status_MKZ_t r = scpRowState(row);
        take(r);
        out.inputMv = r.Value1;
        out.outputMv = r.Value2;
    } else if (kind == lineModuleKind(SECT_MVV)) {
        take(ioRowState(row));
    } else {
        take(sensorRowState(row));
    }
    return out;
}

// Where the line table shows a state that is not the one the fake reports
// for the row that holds the module (none where it holds it in no row of
// its kind); with `everyRowShown`, also where a module in a row the fake
// reports shows no state. And the sensor rows whose samples and infrared
// levels the client gives to another sensor than the fake holds there
// (while the rows are not known, to none).
QStringList misplacedStates(const Connected &c, bool everyRowShown)
{
    QStringList out;
    const LineModulesModel *lines = c.client.lineModulesModel();
    for (quint16 address = 1; address <= LineModulesModel::RowCount; ++address) {
        const LineModuleRecord m = lines->moduleAt(address);
        if (m.deviceType == DEV_NOT)
            continue;
        const int kind = lineModuleKind(m.deviceType);
        bool reported = false;
        const int row = controllerRow(c.fake, kind, address, &reported);
        const QString who = QStringLiteral("%1 at %2").arg(m.typeName).arg(address);
        if (row < 0) {
            if (m.stateFlags != 0)
                out << QStringLiteral("%1 shows a state, the controller holds it in no row").arg(who);
            continue;
        }
        if (m.stateFlags == 0) {
            if (everyRowShown && reported)
                out << QStringLiteral("%1 shows no state (the controller's row %2)").arg(who).arg(row);
            continue;
        }
        const Reported r = reportedFor(kind, row);
        if (m.status0 != r.state[0] || m.status1 != r.state[1] || m.status2 != r.state[2])
            out << QStringLiteral("%1 shows state %2 %3 %4, its row %5 reports %6 %7 %8")
                       .arg(who).arg(m.status0).arg(m.status1).arg(m.status2).arg(row)
                       .arg(r.state[0]).arg(r.state[1]).arg(r.state[2]);
        if (kind == lineModuleKind(SECT_MKZ) && (m.inputVoltage != r.inputMv || m.outputVoltage != r.outputMv))
            out << QStringLiteral("%1 shows %2/%3 mV, its row %4 %5/%6 mV")
                       .arg(who).arg(m.inputVoltage).arg(m.outputVoltage).arg(row).arg(r.inputMv).arg(r.outputMv);
    }
    const QVector<Konfig_Section_t> sensors = c.fake.sensors();
    for (int row = 0; row < sensors.size(); ++row) {
        const quint16 held = sensors[row].DeviceType != DEV_NOT ? sensors[row].LineAddr : 0;
        const quint16 told = c.client.controllerSensorAddress(row);
        if (told != held && (everyRowShown || told != 0))
            out << QStringLiteral("values of sensor row %1 go to %2, the controller holds %3 there")
                       .arg(row).arg(told).arg(held);
    }
    return out;
}

// Passes over the module state pages since place `from` of the fake's log:
// the fewest answered reads of any of the three status files.
int statePassesFrom(const FakeController &fake, int from)
{
    QHash<int, int> reads;
    for (const FakeRequest &r : fake.requestsFrom(from)) {
        if (r.function == 20 && r.answered)
            ++reads[r.file()];
    }
    return qMin(reads.value(9), qMin(reads.value(14), reads.value(19)));
}

using Change = std::function<bool(Connected &, Outcome &, const QString &dir)>;

bool readAgain(Connected &c, Outcome &outcome)
{
    const int datasets = outcome.datasets;
    c.client.readConfiguration();
    return waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); });
}

// A file saved from the controller with its rows as `rows` leaves them; the
// controller then holds its own again, read.
bool saveFileWith(Connected &c, Outcome &outcome, const QString &file, const State &rows)
{
    const QHash<int, QByteArray> controller = configurationBytes(c.fake);
    rows(c.fake);
    if (!readAgain(c, outcome) || !c.client.saveConfigFile(file))
        return false;
    for (auto it = controller.cbegin(); it != controller.cend(); ++it)
        c.fake.setFileBytes(it.key(), it.value());
    return readAgain(c, outcome);
}

// Without the first sensor (address 1) and the first line-protection module
// (301): the rows start one module later. The sensor at 1 has no
// interactions: its rows and rules move up alone.
void shiftedRows(FakeController &f)
{
    for (int row = 0; row < 23; ++row) {
        f.setRecordBytes(10, row, f.recordBytes(10, row + 1));
        f.setRecordBytes(13, row, f.recordBytes(13, row + 1));
    }
    f.vacateModuleRow(10, 23);
    f.setRecordBytes(20, 0, f.recordBytes(20, 1));
    f.vacateModuleRow(20, 1);
}

// The sensors at 1 and 2, with their rules, and the line-protection modules
// swap rows; as the sensor at 1 has no interactions, the records keep their
// sources. The counts stay.
void swappedRows(FakeController &f)
{
    for (int file : {10, 13, 20}) {
        const QByteArray first = f.recordBytes(file, 0);
        f.setRecordBytes(file, 0, f.recordBytes(file, 1));
        f.setRecordBytes(file, 1, first);
    }
}

bool loadFile(Connected &c, Outcome &outcome, const QString &file)
{
    const int datasets = outcome.datasets;
    return c.client.loadConfigFile(file)
           && waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); });
}

// A write and its end, well or not.
bool written(Connected &c, Outcome &outcome, const std::function<void()> &write)
{
    const int writes = outcome.writes;
    write();
    return waitFor([&]() { return outcome.writes > writes && !c.client.taskRunning(); });
}

bool writtenWhole(Connected &c, Outcome &outcome)
{
    return written(c, outcome, [&]() { c.client.writeConfiguration(); });
}

bool deleted(Connected &c, Outcome &outcome, quint16 address)
{
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(address);
    return line.deviceType != DEV_NOT && written(c, outcome, [&]() {
               c.client.deleteModule(line.deviceType, line.tableIndex, address);
           });
}

bool readdressed(Connected &c, quint16 from, quint16 to)
{
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(from);
    quint16 row = 0;
    c.client.moveModule(line.deviceType, from, line.tableIndex, to, row);
    return c.client.lineModulesModel()->moduleAt(to).deviceType == line.deviceType;
}

bool added(Connected &c, quint8 type, quint32 serial, quint16 address)
{
    quint16 row = 0;
    c.client.addModule(type, serial, address, row);
    return c.client.lineModulesModel()->moduleAt(address).deviceType == type;
}

// The program's sensor at `address` takes the other infrared subtype than
// the controller's.
bool otherSubtype(Connected &c, quint16 address)
{
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(address);
    const quint8 other = line.deviceType == SECT_ACC ? SECT_ACCI : SECT_ACC;
    c.client.updateModuleInfo(other, address, line.serialNumber);
    return c.client.lineModulesModel()->moduleAt(address).deviceType == other;
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestLiveStateRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpQuietEnvironment(m_dir, this); }

    void statesOverAShiftedFile();
    void statesFollowTheControllersRows_data();
    void statesFollowTheControllersRows();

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
    QCOMPARE(c.fake.record<Konfig_Section_t>(10, 0).RefCount, quint8(0));
    const QString file = m_dir.filePath(QStringLiteral("shifted.xml"));
    QVERIFY(saveFileWith(c, outcome, file, shiftedRows));

    c.fake.setSensorStatus(0, sensor(Sensor::NoLink));
    for (int row = 1; row < 24; ++row)
        c.fake.setSensorStatus(row, sensor(Sensor::Armed));
    ScpModule first;
    first.inputMv = 11111;
    ScpModule second;
    second.inputMv = 22222;
    c.fake.setScpModuleStatus(0, scpModule(first));
    c.fake.setScpModuleStatus(1, scpModule(second));

    QVERIFY(loadFile(c, outcome, file));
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

// The generated configuration: sensors at 1-24 (ВС-Л at 2, 5, ...), I/O
// modules at 201-204, line-protection modules at 301 and 302, each table
// packed from row 0.
void TestLiveStateRows::statesFollowTheControllersRows_data()
{
    QTest::addColumn<Change>("change");
    // Every module the controller holds in a row shows that row's state;
    // otherwise (its rows not known) a module may show none.
    QTest::addColumn<bool>("everyRowShown");

    // Written, the controller's rows are the file's. The counts stay: new
    // counts told after a whole write read the tables again, which would
    // hide what the write left.
    QTest::newRow("file with swapped rows, written whole")
        << Change([](Connected &c, Outcome &o, const QString &dir) {
               const QString file = dir + QStringLiteral("/swapped.xml");
               return c.fake.record<Konfig_Section_t>(10, 0).RefCount == 0
                      && saveFileWith(c, o, file, swappedRows) && loadFile(c, o, file) && writtenWhole(c, o);
           })
        << true;
    // Each goes past the last of its table: it takes that row, the rows
    // after its own move up one.
    QTest::newRow("modules readdressed past the last of their tables, written whole")
        << Change([](Connected &c, Outcome &o, const QString &) {
               return readdressed(c, 1, 30) && readdressed(c, 201, 210) && readdressed(c, 301, 305)
                      && writtenWhole(c, o);
           })
        << true;
    // A deletion writes its tables at once; the rows after it move up.
    QTest::newRow("line-protection module deleted")
        << Change([](Connected &c, Outcome &o, const QString &) { return deleted(c, o, 301); }) << true;
    QTest::newRow("sensor deleted")
        << Change([](Connected &c, Outcome &o, const QString &) { return deleted(c, o, 1); }) << true;
    QTest::newRow("I/O module deleted")
        << Change([](Connected &c, Outcome &o, const QString &) { return deleted(c, o, 201); }) << true;
    // The controller kept its rows (302 in row 1): the models' are not its.
    QTest::newRow("line-protection deletion, its table refused")
        << Change([](Connected &c, Outcome &o, const QString &) {
               FakeInjection refused = FakeInjection::exception(4, 21, -1);
               refused.file = 20;
               c.fake.addInjection(refused);
               const bool done = deleted(c, o, 301);
               c.fake.clearInjections();
               return done && c.fake.scpModules().at(1).LineAddr == 302;
           })
        << false;
    // Unsent edits: the controller's rows stay.
    QTest::newRow("sensors of the other infrared subtype in the program")
        << Change([](Connected &c, Outcome &, const QString &) {
               return otherSubtype(c, 1) && otherSubtype(c, 2);
           })
        << true;
    // The controller's sensor at 1 shows nowhere: not on the program's I/O
    // module there, nor on its sensor at its new address.
    QTest::newRow("I/O module in the program where the controller holds a sensor")
        << Change([](Connected &c, Outcome &, const QString &) {
               return readdressed(c, 1, 30) && added(c, SECT_MVV, (23u << 18) | 2100, 1);
           })
        << true;
}

void TestLiveStateRows::statesFollowTheControllersRows()
{
    QFETCH(Change, change);
    QFETCH(bool, everyRowShown);
    const MonitoringFor monitor;
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, reportedByRow(), outcome));
    QVERIFY(change(c, outcome, m_dir.path()));

    // The first pass may have been under way: the second is all after it.
    const int from = c.fake.logPosition();
    QVERIFY(waitFor([&]() { return statePassesFrom(c.fake, from) >= 2; }));
    const QStringList misplaced = misplacedStates(c, everyRowShown);
    QVERIFY2(misplaced.isEmpty(), qPrintable(QStringList(misplaced.mid(0, 6)).join('\n')
                                             + (misplaced.size() > 6 ? QStringLiteral("\n... %1 in all").arg(misplaced.size())
                                                                     : QString())));
}

QTEST_GUILESS_MAIN(TestLiveStateRows)
#include "tst_livestaterows.moc"
