// A module added to tables the controller holds with empty rows, with free
// addresses between its modules, beyond its counts: the module takes its
// address-order place, moving only the rows up to the nearest empty one
// (the one before it when none follows), and every rule and interaction
// moves with the row it belongs to. A deletion that follows sends every
// table tied to the rows it sends, so the controller never holds a table
// whose rows another table does not match; after a write cut short, what
// that write left is unknown, and the deletion sends every table tied to
// its own. The whole write after it gives the controller the add and the
// deletion.

#include <QPointer>
#include <QThread>

#include <atomic>

#include "clienttestsupport.h"
#include "controllerstates.h"
#include "iomodulesconfigmodel.h"
#include "lantreldriver.h"
#include "linemodulesmodel.h"
#include "scpmodulesconfigmodel.h"
#include "sensorsconfigmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace ControllerStates;

namespace {

// Where the line table's rows say each module is, against its own table.
QStringList lineIndexesDiffer(LantrelClient &client)
{
    QStringList out;
    const auto check = [&](const QString &table, int row, quint16 address, quint8 type) {
        if (type == 0)
            return;
        const LineModuleRecord line = client.lineModulesModel()->moduleAt(address);
        if (lineModuleKind(line.deviceType) == lineModuleKind(type) && line.tableIndex != row)
            out << QStringLiteral("%1 %2 in row %3, the line table says %4").arg(table).arg(address).arg(row).arg(line.tableIndex);
    };
    for (int k = 0; k < SensorsConfigModel::RowCount; ++k) {
        const SensorModuleRecord m = client.sensorsConfigModel()->moduleAt(quint16(k));
        check(QStringLiteral("sensor"), k, m.lineAddress, m.deviceType);
    }
    for (int k = 0; k < IoModulesConfigModel::RowCount; ++k) {
        const IoModuleRecord m = client.ioModulesConfigModel()->moduleAt(quint16(k));
        check(QStringLiteral("I/O module"), k, m.lineAddress, m.deviceType);
    }
    for (int k = 0; k < ScpModulesConfigModel::RowCount; ++k) {
        const ScpModuleRecord m = client.scpModulesConfigModel()->moduleAt(quint16(k));
        check(QStringLiteral("line-protection module"), k, m.lineAddress, m.deviceType);
    }
    return out;
}

// How a whole write between the add and the deletion ends. It is cut at
// the second page of the sensor table: the pages before it went, the rest
// of the write did not.
enum WriteBetween {
    NoWrite,
    LinkLost,
    Stopped,            // by the user, as the page goes out
    SensorPageRefused,  // the write goes on without it
    DriverHangs,        // the user disconnects, and the driver's thread does not end in time
};

// The whole write, ended as `how` says; true once it has ended and the
// client is connected to the controller.
bool cutWholeWrite(Connected &c, const Outcome &outcome, int how)
{
    const int writes = outcome.writes;
    const auto atSecondPage = [&c](FakeInjection injection) {
        injection.file = 10;
        injection.skip = 1;
        c.fake.addInjection(injection);
    };
    // `atPage` runs as the second page reaches the controller.
    const auto write = [&](const std::function<void()> &atPage, const std::function<bool()> &ended) {
        int pages = 0;
        const QMetaObject::Connection page =
            QObject::connect(&c.fake, &FakeController::requestReceived, [&](const FakeRequest &r) {
                if (r.function == 21 && r.file() == 10 && ++pages == 2 && atPage)
                    atPage();
            });
        c.client.writeConfiguration();
        const bool done = ended();
        QObject::disconnect(page);
        return done;
    };
    const auto writeEnded = [&]() { return waitFor([&]() { return outcome.writes == writes + 1; }); };

    switch (how) {
    case LinkLost: {
        atSecondPage(FakeInjection::make(FakeInjection::CloseSocket, 21));
        c.fake.refuseConnections(600000);
        QSignalSpy stopped(&c.client, &LantrelClient::driverStopped);
        if (!write({}, [&]() { return stopped.wait(LongWaitMs); }))
            return false;
        c.fake.refuseConnections(0);
        return connectClient(c.client);
    }
    case Stopped:
        return write([&c]() { c.client.stopConfigTransfer(); }, writeEnded);
    case SensorPageRefused:
        atSecondPage(FakeInjection::exception(2, 21));
        return write({}, writeEnded);
    case DriverHangs: {
        std::atomic<bool> hung{false};
        std::atomic<bool> released{false};
        const QPointer<LantrelDriver> driver = c.client.driver();
        const auto hang = [&]() {
            QMetaObject::invokeMethod(driver.data(), [&]() {
                hung = true;
                while (!released)
                    QThread::msleep(10);
            }, Qt::QueuedConnection);
        };
        const bool cut = write(hang, [&]() { return waitFor([&]() { return hung.load(); }); });
        // It waits for the driver as long as it may, then lets it go.
        if (cut)
            c.client.shutdownDriver();
        released = true;
        return cut && !c.client.hasDriver() && connectClient(c.client);
    }
    default:
        return true;
    }
}

} // namespace

class TestModuleAdds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpQuietEnvironment(m_dir, this); }

    void addedThenDeleted_data();
    void addedThenDeleted();

private:
    QTemporaryDir m_dir;
};

void TestModuleAdds::addedThenDeleted_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("addType");
    QTest::addColumn<int>("addAddress");
    QTest::addColumn<int>("deleteAddress");   // the module there, of the kind the line table shows
    QTest::addColumn<int>("between");         // WriteBetween

    // Sensors at 2, 4 ... 48 (rows 0-23), I/O modules at 202 ... 208,
    // line-protection modules at 301, 302. Every I/O module switches for
    // sensors.
    const State spread = spreadAddresses();
    const auto sensorRows = [&](const QVector<int> &rows, bool keepCount) {
        return both(spread, rowsEmptied(10, rows, keepCount));
    };
    QTest::newRow("packed tables: sensor between two, then an I/O module deleted")
        << spread << int(SECT_ACC) << 13 << 202 << int(NoWrite);
    QTest::newRow("empty middle sensor row, used rows counted: sensor after it, then a later sensor deleted")
        << sensorRows({5}, false) << int(SECT_ACCI) << 19 << 30 << int(NoWrite);
    QTest::newRow("empty middle sensor row, rows counted: sensor into it, then an I/O module deleted")
        << sensorRows({5}, true) << int(SECT_ACC) << 11 << 204 << int(NoWrite);
    QTest::newRow("empty first sensor row, used rows counted: sensor into it, then the last sensor deleted")
        << sensorRows({0}, false) << int(SECT_ACC) << 1 << 48 << int(NoWrite);
    QTest::newRow("empty first sensor row, rows counted: sensor after it, then an I/O module deleted")
        << sensorRows({0}, true) << int(SECT_ACCI) << 13 << 206 << int(NoWrite);
    QTest::newRow("two adjacent empty sensor rows, used rows counted: sensor into them, then a later sensor deleted")
        << sensorRows({6, 5}, false) << int(SECT_ACC) << 13 << 40 << int(NoWrite);
    QTest::newRow("two adjacent empty sensor rows, rows counted: sensor after them, then an I/O module deleted")
        << sensorRows({6, 5}, true) << int(SECT_ACC) << 21 << 208 << int(NoWrite);
    QTest::newRow("sensor in the last row, used rows counted: sensor before it, then it deleted")
        << both(spread, sensorInLastRow(true)) << int(SECT_ACC) << 60 << 100 << int(NoWrite);
    QTest::newRow("sensor in the last row, rows counted: sensor after it, then an I/O module deleted")
        << both(spread, sensorInLastRow(false)) << int(SECT_ACC) << 200 << 202 << int(NoWrite);
    QTest::newRow("empty I/O row, used rows counted: module into it, then a later one deleted")
        << both(spread, rowsEmptied(15, {1}, false)) << int(SECT_MVV) << 204 << 208 << int(NoWrite);
    QTest::newRow("empty I/O row, rows counted: module after it, then a sensor deleted")
        << both(spread, rowsEmptied(15, {1}, true)) << int(SECT_MVV) << 207 << 2 << int(NoWrite);
    QTest::newRow("empty line-protection row: module into it, then a later one deleted")
        << both(thirdScpModule(), rowsEmptied(20, {0}, false)) << int(SECT_MKZ) << 301 << 303 << int(NoWrite);
    QTest::newRow("records beyond the counts: sensor between two, then an I/O module deleted")
        << both(spread, recordsBeyondCounts()) << int(SECT_ACC) << 13 << 204 << int(NoWrite);
    QTest::newRow("empty relay slot before a used one: sensor between two, then an I/O module deleted")
        << both(spread, emptyRelaySlotBeforeUsed()) << int(SECT_ACC) << 13 << 204 << int(NoWrite);
    // No empty row after the new module's place: the rows from the only
    // empty one, before it, move up to make room.
    QTest::newRow("full I/O table but an early row: module between two after it, then a sensor deleted")
        << ioRowsFullButOne() << int(SECT_MVV) << 151 << 2 << int(NoWrite);
    QTest::newRow("full sensor table but an early row: sensor between two after it, then another deleted")
        << sensorRowsFullButOne() << int(SECT_ACC) << 300 << 2 << int(NoWrite);
    // What a write cut short left of the tables is unknown: the deletion
    // sends every table tied to its own, here the sensors and their rules,
    // though the I/O module it takes out has no sensor record.
    const State relaysOnly = both(spread, sensorsSwitchRelaysOnly());
    QTest::newRow("sensor between two, a write cut by a lost link, then an I/O module deleted")
        << relaysOnly << int(SECT_ACC) << 13 << 204 << int(LinkLost);
    QTest::newRow("sensor between two, a write stopped, then an I/O module deleted")
        << relaysOnly << int(SECT_ACC) << 13 << 204 << int(Stopped);
    QTest::newRow("sensor between two, a sensor page of the write refused, then an I/O module deleted")
        << relaysOnly << int(SECT_ACC) << 13 << 204 << int(SensorPageRefused);
    QTest::newRow("sensor between two, a write cut by a disconnect the driver does not end, then an I/O module deleted")
        << relaysOnly << int(SECT_ACC) << 13 << 204 << int(DriverHangs);
}

void TestModuleAdds::addedThenDeleted()
{
    QFETCH(State, state);
    QFETCH(int, addType);
    QFETCH(int, addAddress);
    QFETCH(int, deleteAddress);
    QFETCH(int, between);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, state, outcome));
    int errors = outcome.errors.size();

    // The controller's tables after the add alone, the deletion alone, both.
    const QHash<int, QByteArray> base = configurationBytes(c.fake);
    const quint32 serial = (24u << 18) | quint32(6000 + addAddress);
    const int deleteType = c.client.lineModulesModel()->moduleAt(quint16(deleteAddress)).deviceType;
    ControllerTables added(c.fake);
    QVERIFY(added.addModule(addType, addAddress, serial, c.fake.controllerConfig()));
    ControllerTables deleted(c.fake);
    deleted.deleteModule(deleteType, deleteAddress);
    ControllerTables addedAndDeleted = added;
    addedAndDeleted.deleteModule(deleteType, deleteAddress);
    QHash<int, QByteArray> deletedFiles = base;
    deleted.store(deletedFiles);
    QHash<int, QByteArray> bothFiles = base;
    addedAndDeleted.store(bothFiles);

    quint16 index = 0;
    c.client.addModule(uchar(addType), serial, quint16(addAddress), index);
    QCOMPARE(outcome.errors.mid(errors), QStringList());
    QCOMPARE(lineIndexesDiffer(c.client), QStringList());
    if (between != NoWrite) {
        QVERIFY(cutWholeWrite(c, outcome, between));
        c.fake.clearInjections();
        errors = outcome.errors.size();
        // The write did not give the controller the add whole.
        QHash<int, QByteArray> addedFiles = base;
        added.store(addedFiles);
        QVERIFY(!filesDiffer(addedFiles, configurationBytes(c.fake)).isEmpty());
    }
    const int writes = outcome.writes;

    // The deletion goes at once, with whatever is tied to the rows it sends;
    // after a cut write, with every table that write may have left half sent.
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(quint16(deleteAddress));
    c.client.deleteModule(line.deviceType, line.tableIndex, quint16(deleteAddress));
    QVERIFY(waitFor([&]() { return outcome.writes == writes + 1; }));
    QCOMPARE(outcome.errors.mid(errors), QStringList());
    const QHash<int, QByteArray> now = configurationBytes(c.fake);
    const QString withoutAdd = filesDiffer(deletedFiles, now);
    const QString withAdd = filesDiffer(bothFiles, now);
    QVERIFY2(withAdd.isEmpty() || (between == NoWrite && withoutAdd.isEmpty()), qPrintable(withAdd));
    QCOMPARE(lineIndexesDiffer(c.client), QStringList());

    c.client.writeConfiguration();
    QVERIFY(waitFor([&]() { return outcome.writes == writes + 2; }));
    QCOMPARE(outcome.errors.mid(errors), QStringList());
    const QString whole = filesDiffer(bothFiles, configurationBytes(c.fake));
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
}

QTEST_GUILESS_MAIN(TestModuleAdds)
#include "tst_moduleadds.moc"
