// Edits in states a controller may hold that the program never makes itself:
// a module table with an empty row before used ones, records beyond the
// counts, an empty record inside a count, a relay-module count of the
// controller's own. A deletion takes out what the deleted module or record
// held, as the controller's own tables say, and nothing else: every other
// module keeps its records, and every count covers its rows; a counter an
// unsent interaction edit changed goes with the deletion. An added
// interaction takes its place among its source's records, the others move
// with the table. A module readdressed takes its interactions out, and a
// module of a line address another kind shares is deleted as asked.

#include <cstring>

#include "clienttestsupport.h"
#include "controllerstates.h"
#include "devicetables.h"
#include "interactionsconfigmodel.h"
#include "linemodulesmodel.h"
#include "sensorsconfigmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace ControllerStates;

class TestEditedStates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpQuietEnvironment(m_dir, this); }

    void moduleDeleted_data();
    void moduleDeleted();
    void interactionRowDeleted_data();
    void interactionRowDeleted();
    void interactionRowAdded_data();
    void interactionRowAdded();
    void moduleMoved_data();
    void moduleMoved();
    void sharedAddressDeleted_data();
    void sharedAddressDeleted();
    void recordsPastTheTableEndAskFirst();

private:
    QTemporaryDir m_dir;
};

void TestEditedStates::moduleDeleted_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("address");
    // The interaction record the interactions page takes out before, not
    // sent (-1: none); in packed tables its row is its place in the table.
    QTest::addColumn<int>("removedRecord");

    QTest::newRow("packed tables, sensor") << State([](FakeController &) {}) << int(SECT_ACC) << 3 << -1;
    // Its records follow those of the rows after the empty one.
    QTest::newRow("empty sensor row, sensor after it") << sensorRowEmptied() << int(SECT_ACCI) << 11 << -1;
    QTest::newRow("empty sensor row, sensor before it") << sensorRowEmptied() << int(SECT_ACCI) << 5 << -1;
    // Records of sensors after the empty row switch its relay, and the
    // relays of the modules after it.
    QTest::newRow("empty sensor row, I/O module") << sensorRowEmptied() << int(SECT_MVV) << 201 << -1;
    QTest::newRow("empty I/O row, sensor with interactions") << ioRowEmptied() << int(SECT_ACC) << 3 << -1;
    QTest::newRow("empty I/O row, I/O module after it") << ioRowEmptied() << int(SECT_MVV) << 203 << -1;
    // Modules 302 and 303 after an empty row 1: 303 is still counted.
    QTest::newRow("empty line-protection row, module after it")
        << State([](FakeController &f) {
               thirdScpModule()(f);
               f.vacateModuleRow(20, 0);
           })
        << int(SECT_MKZ) << 302 << -1;
    QTest::newRow("records beyond the counts, sensor") << recordsBeyondCounts() << int(SECT_ACC) << 3 << -1;
    QTest::newRow("records beyond the counts, I/O module") << recordsBeyondCounts() << int(SECT_MVV) << 201 << -1;
    // Record 10 belongs to sensor 12.
    QTest::newRow("empty interaction inside a count, its sensor") << emptyRecordInsideCount() << int(SECT_ACC) << 12 << -1;
    QTest::newRow("empty relay slot before a used one, sensor") << emptyRelaySlotBeforeUsed() << int(SECT_ACC) << 3 << -1;
    QTest::newRow("relay module beyond the count, sensor") << relayModuleBeyondCount() << int(SECT_ACC) << 3 << -1;
    // Both records of sensor 9, held past the empty row, switch its relay:
    // the counter goes down by both.
    QTest::newRow("empty sensor row, I/O module switched twice by one sensor")
        << both(ioModule202SwitchedTwiceByOneSensor(), sensorRowEmptied()) << int(SECT_MVV) << 202 << -1;
    // A counter that changed goes with the interactions the deletion sends,
    // though the rows of its table did not move: record 25 is loop 1 of I/O
    // module 202, record 1 one of sensor 3.
    QTest::newRow("packed tables, an I/O loop's interaction taken out, then a sensor")
        << State([](FakeController &) {}) << int(SECT_ACC) << 3 << 25;
    QTest::newRow("sensors switch relays only, a sensor's interaction taken out, then an I/O module")
        << sensorsSwitchRelaysOnly() << int(SECT_MVV) << 202 << 1;
}

// A deletion takes the module out of the controller's tables and nothing
// else: every other module keeps its row order, its records and its count.
// An interaction taken out before goes with it.
void TestEditedStates::moduleDeleted()
{
    QFETCH(State, state);
    QFETCH(int, type);
    QFETCH(int, address);
    QFETCH(int, removedRecord);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, state, outcome));
    const int errors = outcome.errors.size();

    QHash<int, QByteArray> expected = configurationBytes(c.fake);
    ControllerTables tables(c.fake);
    if (removedRecord >= 0) {
        tables.removeRecord(removedRecord);
        c.client.interactionsConfigModel()->removeInteractions({removedRecord});
    }
    if (type == SECT_MVV)
        tables.deleteIoModule(address);
    else if (type == SECT_MKZ)
        tables.deleteScpModule(address);
    else
        tables.deleteSensor(address);
    tables.store(expected);

    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(quint16(address));
    QCOMPARE(int(line.deviceType), type);
    c.client.deleteModule(uchar(type), line.tableIndex, ushort(address));
    QVERIFY(waitFor([&]() { return outcome.writes == 1; }));
    QCOMPARE(outcome.errors.mid(errors), QStringList());
    const QString differ = filesDiffer(expected, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));

    // A whole write after it sends the same.
    c.client.writeConfiguration();
    QVERIFY(waitFor([&]() { return outcome.writes == 2; }));
    const QString whole = filesDiffer(expected, configurationBytes(c.fake));
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
}

void TestEditedStates::interactionRowDeleted_data()
{
    QTest::addColumn<State>("state");
    QTest::newRow("packed tables") << State([](FakeController &) {});
    QTest::newRow("empty sensor row before used ones") << sensorRowEmptied();
    QTest::newRow("empty I/O row before used ones") << ioRowEmptied();
    QTest::newRow("records beyond the counts") << recordsBeyondCounts();
    QTest::newRow("empty interaction inside a count") << emptyRecordInsideCount();
    QTest::newRow("empty relay slot before a used one") << emptyRelaySlotBeforeUsed();
    QTest::newRow("relay module beyond the count") << relayModuleBeyondCount();
}

// The interactions page takes row 2 away and the configuration is written:
// the record leaves its source, and every other record stays with its own.
void TestEditedStates::interactionRowDeleted()
{
    QFETCH(State, state);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, state, outcome));
    const int errors = outcome.errors.size();

    QHash<int, QByteArray> expected = configurationBytes(c.fake);
    ControllerTables tables(c.fake);
    tables.removeRecord(1);
    tables.store(expected);

    c.client.interactionsConfigModel()->removeInteractions({1});
    c.client.writeConfiguration();
    QVERIFY(waitFor([&]() { return outcome.writes == 1; }));
    QCOMPARE(outcome.errors.mid(errors), QStringList());
    const QString differ = filesDiffer(expected, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
}

void TestEditedStates::interactionRowAdded_data()
{
    QTest::addColumn<State>("state");
    QTest::newRow("packed tables") << State([](FakeController &) {});
    QTest::newRow("empty sensor row before used ones") << sensorRowEmptied();
    QTest::newRow("empty I/O row before used ones") << ioRowEmptied();
}

// Sensor 2 gets a second interaction, as the interaction window adds it: the
// write asks nothing, and the records after it, shown or not, move down
// with their sources.
void TestEditedStates::interactionRowAdded()
{
    QFETCH(State, state);
    Connected c;
    QStringList questions;
    c.client.setOverwriteQuestion([&](const QString &question) {
        questions << question;
        return false;
    });
    Outcome outcome(c.client);
    QVERIFY(readInState(c, state, outcome));
    const int errors = outcome.errors.size();

    const Control_Relay_t added{1, 0, SECT_MVV};
    QHash<int, QByteArray> expected = configurationBytes(c.fake);
    ControllerTables tables(c.fake);
    QVERIFY(tables.addRecord(2, added));
    tables.store(expected);

    QVERIFY(addSensorInteraction(c.client));
    c.client.writeConfiguration();
    QCOMPARE(questions, QStringList());
    QVERIFY(waitFor([&]() { return outcome.writes == 1; }));
    QCOMPARE(outcome.errors.mid(errors), QStringList());
    const QString differ = filesDiffer(expected, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
}

void TestEditedStates::moduleMoved_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("packed tables") << State([](FakeController &) {}) << 3 << 30;
    QTest::newRow("empty sensor row, sensor after it") << sensorRowEmptied() << 11 << 30;
    QTest::newRow("empty sensor row, sensor before it to the end") << sensorRowEmptied() << 3 << 30;
    QTest::newRow("empty I/O row") << ioRowEmptied() << 3 << 30;
    // Sensors after the empty row switch it; its own records follow theirs.
    QTest::newRow("empty sensor row, I/O module") << sensorRowEmptied() << 201 << 210;
    // Records of the sensors still name the empty row, which moves.
    QTest::newRow("empty I/O row, I/O module after it") << ioRowEmptied() << 203 << 200;
}

// A module readdressed loses its interactions (an I/O module those that
// switch it too); after the whole write every other module keeps its own
// records, and every counter counts the records written for it.
void TestEditedStates::moduleMoved()
{
    QFETCH(State, state);
    QFETCH(int, from);
    QFETCH(int, to);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, state, outcome));
    const int errors = outcome.errors.size();
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(quint16(from));
    ControllerTables tables(c.fake);
    QMap<QString, QVector<Control_Relay_t>> expected = tables.recordsBySource();
    if (line.deviceType == SECT_MVV) {
        tables.moveIoModule(from, to);
        expected = tables.recordsBySource();
    } else {
        expected.remove(QStringLiteral("sensor %1").arg(from));
        expected.insert(QStringLiteral("sensor %1").arg(to), {});
        tables.moveSensor(from, to, c.fake.controllerConfig());
    }
    QHash<int, QByteArray> expectedFiles = configurationBytes(c.fake);
    tables.store(expectedFiles);

    quint16 index = 0;
    c.client.moveModule(line.deviceType, ushort(from), line.tableIndex, ushort(to), index);
    c.client.writeConfiguration();
    QVERIFY(waitFor([&]() { return outcome.writes == 1; }));
    QCOMPARE(outcome.errors.mid(errors), QStringList());
    const QMap<QString, QVector<Control_Relay_t>> after = ControllerTables(c.fake).recordsBySource();
    QCOMPARE(after.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QVERIFY2(std::memcmp(after.value(it.key()).constData(), it.value().constData(),
                             sizeof(Control_Relay_t) * size_t(it.value().size())) == 0
                     && after.value(it.key()).size() == it.value().size(),
                 qPrintable(it.key()));
    }
    const QString differ = filesDiffer(expectedFiles, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
}

void TestEditedStates::sharedAddressDeleted_data()
{
    QTest::addColumn<int>("first");    // the kind deleted first: 2 the I/O module the line table shows, 4 the sensor
    QTest::newRow("the sensor the line table does not show") << int(SECT_ACC);
    QTest::newRow("the I/O module it shows, then the sensor") << int(SECT_MVV);
}

// Another tool left a sensor and an I/O module at one line address (24);
// the line table shows the I/O module. A deletion takes out the module of
// the kind asked for, whichever the line table shows; the address then
// shows the module still configured there.
void TestEditedStates::sharedAddressDeleted()
{
    QFETCH(int, first);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, [](FakeController &f) {
        Konfig_MVV_t io = f.ioModules().at(0);
        io.LineAddr = 24;
        f.setRecord(15, 0, io);
    }, outcome));
    const int errors = outcome.errors.size();
    const LineModulesModel *lines = c.client.lineModulesModel();
    QCOMPARE(int(lines->moduleAt(24).deviceType), int(SECT_MVV));
    const int sensorRow = ControllerTables::rowOf(c.fake.sensors(), 24);
    // The sensor's interactions name it as their source, not the module shown there.
    const InteractionsConfigModel *interactions = c.client.interactionsConfigModel();
    int named = 0;
    for (int row = 0; row < interactions->rowCount(); ++row) {
        const InteractionRecord r = interactions->interactionAt(row);
        if (r.sourceKind == SensorModuleSource && r.sourceAddress == 24) {
            QCOMPARE(r.sourceText, deviceTypeNames.value(c.fake.sensors().at(sensorRow).DeviceType));
            ++named;
        }
    }
    QVERIFY(named > 0);
    QHash<int, QByteArray> expected = configurationBytes(c.fake);
    ControllerTables tables(c.fake);

    if (first == SECT_MVV) {
        tables.deleteIoModule(24);
        c.client.deleteModule(SECT_MVV, lines->moduleAt(24).tableIndex, 24);
        QVERIFY(waitFor([&]() { return outcome.writes == 1; }));
        QCOMPARE(outcome.errors.mid(errors), QStringList());
        // The sensor shows now, with its own row.
        QCOMPARE(int(lines->moduleAt(24).deviceType), int(c.fake.sensors().at(sensorRow).DeviceType));
        QCOMPARE(int(lines->moduleAt(24).tableIndex), sensorRow);
    }
    tables.deleteSensor(24);
    tables.store(expected);
    c.client.deleteModule(SECT_ACC, quint16(sensorRow), 24);
    QVERIFY(waitFor([&]() { return outcome.writes == (first == SECT_MVV ? 2 : 1); }));
    QCOMPARE(outcome.errors.mid(errors), QStringList());
    const QString differ = filesDiffer(expected, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
    QCOMPARE(int(lines->moduleAt(24).deviceType), first == SECT_MVV ? 0 : int(SECT_MVV));
}

// Past an empty sensor row the last record of the table is in use: a row
// added would move it out of the table. The write asks, names what would be
// lost, and "Нет" sends nothing.
void TestEditedStates::recordsPastTheTableEndAskFirst()
{
    Connected c;
    QStringList questions;
    c.client.setOverwriteQuestion([&](const QString &question) {
        questions << question;
        return false;
    });
    Outcome outcome(c.client);
    QVERIFY(readInState(c, [](FakeController &f) {
        sensorRowEmptied()(f);
        f.setRecord(11, 3999, Control_Relay_t{2, 255, SECT_MVV});
    }, outcome));

    QVERIFY(addSensorInteraction(c.client));
    c.fake.clearLog();
    c.client.writeConfiguration();
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions.first().contains(QStringLiteral("за концом таблицы взаимодействий")), qPrintable(questions.first()));
    QVERIFY2(questions.first().contains(QStringLiteral("число записей: 1")), qPrintable(questions.first()));
    // A read queued after it ends after anything the write sent.
    c.client.readConfiguration();
    QVERIFY(waitFor([&]() { return outcome.datasets == 2; }));
    QCOMPARE(c.fake.requests(21).size(), 0);
}

QTEST_GUILESS_MAIN(TestEditedStates)
#include "tst_editedstates.moc"
