// The tables a send must take along: what the controller or the file holds
// in the rows the ties go by, against what the models hold, as rows move,
// reference counters change and writes end well or are cut.

#include "tableties.h"

#include <QtTest>

#include <algorithm>

using namespace LantrelProtocol;

using Table = TableTies::Table;
using Tables = QVector<TableTies::Table>;
using Module = TableRows::Module;

namespace {

// The controller's table sizes.
constexpr int SensorRows = 500;
constexpr int IoRows = 100;
constexpr int RelaySlots = 4;

// Gives the serial a default of 70000 plus the address, so sensor(3) gets 70003 and sensors at
// different addresses never share a serial. A nonzero serial such as 123456 stands for another
// module at the same address. refs is the reference counter that readInto passes on as RefCount.
Module sensor(quint16 address, quint8 refs = 0, quint32 serial = 0)
{
    Module m;
    m.type = SECT_ACC;
    m.address = address;
    m.serial = serial != 0 ? serial : 70000u + address;
    m.refs1 = refs;
    return m;
}

// Puts loop1 and loop2 into refs1 and refs2. readInto hands these over as RefCountL1 and
// RefCountL2, and the serial defaults to 90000 plus the address.
Module ioModule(quint16 address, quint8 loop1 = 0, quint8 loop2 = 0)
{
    Module m;
    m.type = SECT_MVV;
    m.address = address;
    m.serial = 90000u + address;
    m.refs1 = loop1;
    m.refs2 = loop2;
    return m;
}

// An empty row whose counter still holds a number, as a controller may leave it.
Module emptyRow(quint8 staleRefs)
{
    // Sets only the counter. Through readInto it reaches the ties as the RefCount of an otherwise
    // default row, which is what the "stale counter" case compares against a model row without
    // one.
    Module m;
    m.refs1 = staleRefs;
    return m;
}

// Whole tables, as the models give them: the rows after those named are empty.
TableRows rows(QVector<Module> sensors, QVector<Module> io = {}, QVector<quint32> relays = {})
{
    // resize pads every table with default rows and zero relay slots up to the controller's sizes,
    // so rows({}) still gives 500 sensor rows, 100 I/O rows and 4 slots. Rows past those sizes
    // would be cut off.
    TableRows r;
    r.sensors = sensors;
    r.sensors.resize(SensorRows);
    r.io = io;
    r.io.resize(IoRows);
    r.relays = relays;
    r.relays.resize(RelaySlots);
    return r;
}

const quint32 relayA = 0xC0A8000Au;   // 192.168.0.10
const quint32 relayB = 0xC0A8000Bu;

// A read of every row of the tables the others are tied to.
void readInto(TableTies &ties, TableTies::Target target, const TableRows &held)
{
    // Feeds every row, padded empty ones included, so the ties hold a whole table and not just its
    // used rows.
    for (int row = 0; row < held.sensors.size(); ++row) {
        Konfig_Section_t r;
        r.DeviceType = held.sensors.at(row).type;
        r.LineAddr = held.sensors.at(row).address;
        r.SerialNo = held.sensors.at(row).serial;
        r.RefCount = held.sensors.at(row).refs1;
        ties.heldSensor(target, row, r);
    }
    for (int row = 0; row < held.io.size(); ++row) {
        Konfig_MVV_t r;
        r.DeviceType = held.io.at(row).type;
        r.LineAddr = held.io.at(row).address;
        r.SerialNo = held.io.at(row).serial;
        r.RefCountL1 = held.io.at(row).refs1;
        r.RefCountL2 = held.io.at(row).refs2;
        ties.heldIoModule(target, row, r);
    }
    // Slots are passed as they are, so an empty slot reaches the ties as 0.
    for (int slot = 0; slot < held.relays.size(); ++slot)
        ties.heldRelaySlot(target, slot, held.relays.at(slot));
}

// Takes the tables by value and sorts them, so the comparison ignores the order in which closed()
// returns them. names is indexed by the enum value, so its order must follow TableTies::Table. A
// table returned twice would be named twice.
QString tableNames(Tables tables)
{
    static const char *const names[] = {"sensors", "processing", "I/O modules", "line protection",
                                        "relay modules", "interactions"};
    std::sort(tables.begin(), tables.end());
    QStringList out;
    for (Table t : tables)
        out << QString::fromLatin1(names[t]);
    return out.join(QStringLiteral(", "));
}

// Every table except ScpModules, which the cases show is tied to no other.
const Tables allTied = {TableTies::Sensors, TableTies::Processing, TableTies::IoModules, TableTies::RelayModules,
                        TableTies::Interactions};

// A write of `tables` of the models to `target`.
struct Write
{
    // Together with tables, this says where the write went. sending() is called once for each
    // table, then writeEnded() once with endedWell.
    TableTies::Target target;
    Tables tables;
    bool endedWell;
};

// NothingRead skips readInto. FileLoaded calls documentReplaced() first and then reads into the
// Document target. ControllerRead reads into the Controller target.
enum Read { NothingRead, ControllerRead, FileLoaded };

} // namespace

// QTest::addColumn and QFETCH need each of these column types registered as a metatype.
Q_DECLARE_METATYPE(TableRows)
Q_DECLARE_METATYPE(Tables)
Q_DECLARE_METATYPE(QVector<Write>)
Q_DECLARE_METATYPE(TableTies::Target)
Q_DECLARE_METATYPE(Read)

class TestTableTies : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndCounters_data();
    void rowsAndCounters();
    void afterReadsAndWrites_data();
    void afterReadsAndWrites();
    void recordsMeasured_data();
    void recordsMeasured();
};

// The controller's tables as a read brought them, the models changed since.
void TestTableTies::rowsAndCounters_data()
{
    // held is what a read brought, models is what the program holds now, parts is the tables asked
    // for, and tied is the whole set closed() must return.
    QTest::addColumn<TableRows>("held");
    QTest::addColumn<TableRows>("models");
    QTest::addColumn<Tables>("parts");
    QTest::addColumn<Tables>("tied");

    // Used as both held and models, so no row differs and each table asked for goes alone.
    const TableRows line = rows({sensor(3, 2), sensor(7)}, {ioModule(20, 1, 1)}, {relayA});
    QTest::newRow("rows as read: each table goes alone")
        << line << line << Tables{TableTies::Sensors} << Tables{TableTies::Sensors};
    QTest::newRow("rows as read: the interactions go alone")
        << line << line << Tables{TableTies::Interactions} << Tables{TableTies::Interactions};

    // Same address and counter, but a different serial in row 0. The changed module ties the
    // processing rules to the sensor table.
    QTest::newRow("a sensor replaced by another at its address: its rule goes along")
        << rows({sensor(3, 2), sensor(7)}) << rows({sensor(3, 2, 123456), sensor(7)})
        << Tables{TableTies::Processing} << Tables{TableTies::Processing, TableTies::Sensors};
    // Addresses 1 to 500 fill all 500 rows, so the change sits in row 499, the very last one.
    QVector<Module> full;
    for (int row = 0; row < SensorRows; ++row)
        full << sensor(quint16(row + 1), 1);
    QVector<Module> lastReplaced = full;
    lastReplaced.last().serial = 123456;
    QTest::newRow("a full table's last sensor replaced: its rule goes along")
        << rows(full) << rows(lastReplaced) << Tables{TableTies::Processing}
        << Tables{TableTies::Processing, TableTies::Sensors};
    // Deleting sensor 3 moves sensor 7 from row 1 to row 0, which ties the rules to the rows. The
    // deleted sensor's counter was 0, so the interactions are not taken.
    QTest::newRow("a sensor without interactions deleted above another: rules, not interactions")
        << rows({sensor(3), sensor(7, 2)}) << rows({sensor(7, 2)})
        << Tables{TableTies::Sensors} << Tables{TableTies::Sensors, TableTies::Processing};
    QTest::newRow("a sensor's counter raised: interactions, not rules")
        << rows({sensor(3, 1), sensor(7)}) << rows({sensor(3, 2), sensor(7)})
        << Tables{TableTies::Sensors} << Tables{TableTies::Sensors, TableTies::Interactions};
    QTest::newRow("a sensor's counter raised: the interactions take the sensors")
        << rows({sensor(3, 1), sensor(7)}) << rows({sensor(3, 2), sensor(7)})
        << Tables{TableTies::Interactions} << Tables{TableTies::Interactions, TableTies::Sensors};
    // Held empty rows carry counters 2 and 3 where the model rows hold none. The expected set adds
    // nothing, so an empty row's counter is not compared.
    QTest::newRow("a stale counter of an empty row counts for nothing")
        << rows({sensor(3, 1), emptyRow(2)}, {ioModule(20, 1), emptyRow(3)})
        << rows({sensor(3, 1)}, {ioModule(20, 1)})
        << Tables{TableTies::Sensors, TableTies::IoModules} << Tables{TableTies::Sensors, TableTies::IoModules};

    QTest::newRow("an I/O loop 2 counter raised: interactions go along")
        << rows({}, {ioModule(20, 1, 0)}) << rows({}, {ioModule(20, 1, 1)})
        << Tables{TableTies::IoModules} << Tables{TableTies::IoModules, TableTies::Interactions};
    // Module 21 moves from row 1 to row 0 with the same counters. The interactions that refer to
    // I/O rows take the I/O table along.
    QTest::newRow("an I/O module deleted above an executor: counters the same, rows moved")
        << rows({}, {ioModule(20), ioModule(21, 1)}) << rows({}, {ioModule(21, 1)})
        << Tables{TableTies::Interactions} << Tables{TableTies::Interactions, TableTies::IoModules};

    // relayA moves from slot 0 to slot 1. Sending the slots takes the interactions that refer to
    // them.
    QTest::newRow("a relay module in another slot: interactions go along")
        << rows({}, {}, {relayA}) << rows({}, {}, {0, relayA})
        << Tables{TableTies::RelayModules} << Tables{TableTies::RelayModules, TableTies::Interactions};
    QTest::newRow("a relay module's address changed: the interactions take the slots")
        << rows({}, {}, {relayA}) << rows({}, {}, {relayB})
        << Tables{TableTies::Interactions} << Tables{TableTies::Interactions, TableTies::RelayModules};

    // The interactions reach the sensors only after the I/O table took them.
    QTest::newRow("an I/O send takes the interactions, they the sensors, these their rules")
        << rows({sensor(3), sensor(7, 1)}, {ioModule(20, 1)}) << rows({sensor(7, 2)}, {ioModule(20, 2)})
        << Tables{TableTies::IoModules}
        << Tables{TableTies::IoModules, TableTies::Interactions, TableTies::Sensors, TableTies::Processing};
    // Even against models with every table emptied, ScpModules still goes alone.
    QTest::newRow("the line-protection table is tied to none")
        << line << rows({}) << Tables{TableTies::ScpModules} << Tables{TableTies::ScpModules};
}

// Reads held into the Controller target, then asks closed() which tables must go with parts when
// sending to that target against models.
void TestTableTies::rowsAndCounters()
{
    QFETCH(TableRows, held);
    QFETCH(TableRows, models);
    QFETCH(Tables, parts);
    QFETCH(Tables, tied);

    TableTies ties;
    readInto(ties, TableTies::Controller, held);
    QCOMPARE(tableNames(ties.closed(parts, TableTies::Controller, models)), tableNames(tied));
}

// What the target holds after a read (or none), then writes of the models.
void TestTableTies::afterReadsAndWrites_data()
{
    // read and held say what the target knew first, writes is replayed in order, and target is
    // where closed() is asked about.
    QTest::addColumn<Read>("read");
    QTest::addColumn<TableRows>("held");
    QTest::addColumn<QVector<Write>>("writes");
    QTest::addColumn<TableTies::Target>("target");
    QTest::addColumn<TableRows>("models");
    QTest::addColumn<Tables>("parts");
    QTest::addColumn<Tables>("tied");

    // Short names that keep the rows below readable.
    const auto C = TableTies::Controller;
    const auto D = TableTies::Document;
    // before and after differ in every tied table: a sensor is gone and a counter raised, the I/O
    // module changed, and the relay moved slot and address.
    const TableRows before = rows({sensor(3, 1), sensor(7)}, {ioModule(20, 1)}, {relayA});
    const TableRows after = rows({sensor(7, 2)}, {ioModule(21, 1, 1)}, {0, relayB});
    const Tables sensorTables = {TableTies::Sensors, TableTies::Processing, TableTies::Interactions};

    // With nothing read, no row is known, so one table asked for pulls in every tied table.
    QTest::newRow("nothing read: every tie holds")
        << NothingRead << TableRows() << QVector<Write>{} << C << before << Tables{TableTies::Sensors} << allTied;
    QTest::newRow("nothing read: the line-protection table still goes alone")
        << NothingRead << TableRows() << QVector<Write>{} << C << before << Tables{TableTies::ScpModules}
        << Tables{TableTies::ScpModules};

    // After a well-ended write, the rows the Controller holds are the models given to sending().
    // Against the same models, the rules no longer differ and go alone.
    QTest::newRow("sensors written, ended well: the rows are the controller's")
        << ControllerRead << before << QVector<Write>{{C, sensorTables, true}} << C
        << rows({sensor(7, 2)}, {ioModule(20, 1)}, {relayA})
        << Tables{TableTies::Processing} << Tables{TableTies::Processing};
    // A cut write leaves unknown every table it sent. Besides Processing, which was asked for,
    // these are Sensors and Interactions, but not I/O or relays.
    QTest::newRow("sensors written, cut: the controller's rows are unknown")
        << ControllerRead << before << QVector<Write>{{C, sensorTables, false}} << C << before
        << Tables{TableTies::Processing} << Tables{TableTies::Processing, TableTies::Sensors, TableTies::Interactions};
    QTest::newRow("I/O written, ended well")
        << ControllerRead << before
        << QVector<Write>{{C, {TableTies::IoModules, TableTies::Interactions}, true}} << C
        << rows({sensor(3, 1), sensor(7)}, {ioModule(21, 1, 1)}, {relayA})
        << Tables{TableTies::Interactions} << Tables{TableTies::Interactions};
    QTest::newRow("I/O written, cut")
        << ControllerRead << before
        << QVector<Write>{{C, {TableTies::IoModules, TableTies::Interactions}, false}} << C << before
        << Tables{TableTies::Interactions} << Tables{TableTies::Interactions, TableTies::IoModules};
    QTest::newRow("relay modules written, ended well")
        << ControllerRead << before << QVector<Write>{{C, {TableTies::RelayModules}, true}} << C
        << rows({sensor(3, 1), sensor(7)}, {ioModule(20, 1)}, {0, relayB})
        << Tables{TableTies::Interactions} << Tables{TableTies::Interactions};
    QTest::newRow("relay modules written, cut")
        << ControllerRead << before << QVector<Write>{{C, {TableTies::RelayModules}, false}} << C << before
        << Tables{TableTies::Interactions} << Tables{TableTies::Interactions, TableTies::RelayModules};
    // Writing the rules alone does not change the sensor rows held from the read. The models'
    // deleted sensor still differs there, so Sensors goes along.
    QTest::newRow("the rules written alone: the sensor rows stay as read")
        << ControllerRead << before << QVector<Write>{{C, {TableTies::Processing}, true}} << C
        << rows({sensor(3, 1)}, {ioModule(20, 1)}, {relayA})
        << Tables{TableTies::Processing} << Tables{TableTies::Processing, TableTies::Sensors};
    // The cut second write sent only the rules, so the sensor rows the first write made known stay
    // known.
    QTest::newRow("a write ended well, then one cut that sent the rules alone")
        << ControllerRead << before
        << QVector<Write>{{C, sensorTables, true}, {C, {TableTies::Processing}, false}} << C
        << rows({sensor(7, 2)}, {ioModule(20, 1)}, {relayA})
        << Tables{TableTies::Processing} << Tables{TableTies::Processing};
    // A well-ended write teaches the ties the rows even when nothing was read before it.
    QTest::newRow("everything written, ended well, where nothing was read")
        << NothingRead << TableRows()
        << QVector<Write>{{C, {TableTies::Sensors, TableTies::IoModules, TableTies::RelayModules}, true}} << C
        << after << Tables{TableTies::Interactions} << Tables{TableTies::Interactions};

    QTest::newRow("a file loaded holds what its entries brought")
        << FileLoaded << before << QVector<Write>{} << D << before << Tables{TableTies::Sensors}
        << Tables{TableTies::Sensors};
    // A loaded file with no entries holds empty tables. One sensor in the models therefore
    // differs, and its rules go along.
    QTest::newRow("a file without entries holds empty tables")
        << FileLoaded << TableRows() << QVector<Write>{} << D << rows({sensor(3)})
        << Tables{TableTies::Sensors} << Tables{TableTies::Sensors, TableTies::Processing};
    // The read went to the Controller target, so the Document target knows nothing and every tie
    // holds.
    QTest::newRow("the controller's read says nothing of the file")
        << ControllerRead << before << QVector<Write>{} << D << before << Tables{TableTies::Sensors} << allTied;
    // Saving to the Document leaves the Controller's held rows as read. The models, which are
    // after, differ from them in every tied table.
    QTest::newRow("a file saved: the controller's rows stay as read")
        << ControllerRead << before
        << QVector<Write>{{D, {TableTies::Sensors, TableTies::IoModules, TableTies::RelayModules}, true}} << C
        << after << Tables{TableTies::Processing} << allTied;
    QTest::newRow("a file saved: its rows are the file's")
        << FileLoaded << before
        << QVector<Write>{{D, {TableTies::Sensors, TableTies::IoModules, TableTies::RelayModules}, true}} << D
        << after << Tables{TableTies::Processing} << Tables{TableTies::Processing};
}

void TestTableTies::afterReadsAndWrites()
{
    QFETCH(Read, read);
    QFETCH(TableRows, held);
    QFETCH(QVector<Write>, writes);
    QFETCH(TableTies::Target, target);
    QFETCH(TableRows, models);
    QFETCH(Tables, parts);
    QFETCH(Tables, tied);

    // documentReplaced() comes before readInto, so the rows read are the new document's.
    TableTies ties;
    if (read == FileLoaded)
        ties.documentReplaced();
    if (read != NothingRead)
        readInto(ties, read == FileLoaded ? TableTies::Document : TableTies::Controller, held);
    // Each write announces its tables with sending() and then ends once. The models used for
    // sending are the ones closed() is asked about.
    for (const Write &w : writes) {
        for (Table table : w.tables)
            ties.sending(w.target, table, models);
        ties.writeEnded(w.endedWell);
    }
    QCOMPARE(tableNames(ties.closed(parts, target, models)), tableNames(tied));
}

namespace {
// A sensor table of three sensors; `edit` says how row 1 differs: "range"
// (a setting), "reserved" (a byte the controller keeps for itself), "serial"
// (another module at the address).
QVector<Konfig_Section_t> sensorTable(const QString &edit = QString())
{
    // Only rows 0 to 2 are used, holding addresses 1 to 3 and serials 70000 to 70002. The
    // remaining 497 rows stay default.
    QVector<Konfig_Section_t> table(SensorRows);
    for (int row = 0; row < 3; ++row) {
        table[row].DeviceType = SECT_ACC;
        table[row].LineAddr = quint16(row + 1);
        table[row].SerialNo = 70000u + quint32(row);
        table[row].Range = 1;
        table[row].RefCount = 1;
    }
    if (edit == QLatin1String("range"))
        table[1].Range = 3;
    else if (edit == QLatin1String("reserved"))
        table[1].Reserved15 = 7;
    else if (edit == QLatin1String("serial"))
        table[1].SerialNo = 123456;
    return table;
}

// Joins the per-row bytes from TableTies::record in row order, giving the records as one buffer
// like the one sending() takes.
QByteArray recordsOf(const QVector<Konfig_Section_t> &table)
{
    QByteArray bytes;
    for (const Konfig_Section_t &r : table)
        bytes += TableTies::record(r);
    return bytes;
}
} // namespace

// The records of the sensor table the controller holds as last read or
// written, against a table read again now: which rows differ, and whether
// the records are known at all.
void TestTableTies::recordsMeasured_data()
{
    // Events are replayed in order. "written" and "cut" both send sensorTable(edit) and differ
    // only in how the write ends.
    QTest::addColumn<QStringList>("events");   // read, written (the edit), cut (the edit), replaced
    QTest::addColumn<QString>("edit");         // how the table written differs from the one read
    QTest::addColumn<QString>("now");          // how the table read again differs from the one read
    QTest::addColumn<bool>("known");
    QTest::addColumn<QVector<int>>("changed");

    QTest::newRow("nothing read") << QStringList{} << QString() << QString() << false << QVector<int>{};
    QTest::newRow("read, the same") << QStringList{"read"} << QString() << QString() << true << QVector<int>{};
    QTest::newRow("read, a row edited") << QStringList{"read"} << QString() << "range" << true << QVector<int>{1};
    QTest::newRow("read, another module in a row") << QStringList{"read"} << QString() << "serial" << true
                                                   << QVector<int>{1};
    // Only a reserved byte differs, and no row is reported, so changedRecords does not count that
    // byte.
    QTest::newRow("read, a reserved byte") << QStringList{"read"} << QString() << "reserved" << true
                                           << QVector<int>{};
    // The records written replace those read. A table read again with the same edit therefore
    // shows no change.
    QTest::newRow("written well, as written") << QStringList{"read", "written"} << "range" << "range" << true
                                              << QVector<int>{};
    QTest::newRow("written well, as read before") << QStringList{"read", "written"} << "range" << QString()
                                                  << true << QVector<int>{1};
    // A cut write leaves the records unknown, and changedRecords then reports no rows at all.
    QTest::newRow("written, cut") << QStringList{"read", "cut"} << "range" << "range" << false << QVector<int>{};
    // A read after the cut makes the records known again, as the unedited table. The later serial
    // edit therefore shows in row 1.
    QTest::newRow("cut, then read") << QStringList{"read", "cut", "read"} << "range" << "serial" << true
                                    << QVector<int>{1};
    // controllerReplaced() forgets the records read before.
    QTest::newRow("replaced") << QStringList{"read", "replaced"} << QString() << "range" << false
                              << QVector<int>{};
}

void TestTableTies::recordsMeasured()
{
    QFETCH(QStringList, events);
    QFETCH(QString, edit);
    QFETCH(QString, now);
    QFETCH(bool, known);
    QFETCH(QVector<int>, changed);

    TableTies ties;
    const QVector<Konfig_Section_t> read = sensorTable();
    for (const QString &event : events) {
        if (event == QLatin1String("read")) {
            for (int row = 0; row < read.size(); ++row)
                ties.heldSensor(TableTies::Controller, row, read.at(row));
        } else if (event == QLatin1String("replaced")) {
            ties.controllerReplaced();
        } else {
            // The models are passed empty. Only the record bytes from recordsOf are what the ties
            // keep as written.
            ties.sending(TableTies::Controller, TableTies::Sensors, rows({}), recordsOf(sensorTable(edit)));
            ties.writeEnded(event == QLatin1String("written"));
        }
    }
    // The table read again is built row by row through TableRecords, the same way the ties measure
    // their own records.
    TableRecords again;
    const QVector<Konfig_Section_t> table = sensorTable(now);
    for (int row = 0; row < table.size(); ++row)
        again.take(TableTies::Sensors, row, TableTies::record(table.at(row)));
    QCOMPARE(ties.recordsKnown(TableTies::Controller, TableTies::Sensors), known);
    QCOMPARE(ties.changedRecords(TableTies::Controller, TableTies::Sensors, again.table(TableTies::Sensors)), changed);
    // The other tables were neither read nor written.
    QVERIFY(!ties.recordsKnown(TableTies::Controller, TableTies::Interactions));
}

// The test needs no application object, since TableTies is driven directly.
QTEST_APPLESS_MAIN(TestTableTies)
#include "tst_tableties.moc"
