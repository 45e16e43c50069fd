#ifndef CONTROLLERSTATES_H
#define CONTROLLERSTATES_H

// States a controller may hold that the program never makes itself, as a
// table of cases for the client tests, and a model of the controller's
// tables of its own, to say what an operation must leave there.
// Header-only: it needs the client library, which lantrel_testsupport does
// not link; include it from tests that link lantrel_client.

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QStringList>
#include <QTest>
#include <QTextCodec>
#include <QVector>

#include <functional>
#include <type_traits>

#include "clienttestsupport.h"
#include "fakecontroller.h"
#include "formatreader.h"
#include "interactionsconfigmodel.h"
#include "lantrelclient.h"
#include "sensorsconfigmodel.h"

namespace ControllerStates {

using namespace LantrelProtocol;

using State = std::function<void(FakeController &)>;

// The configuration files a whole write replaces.
const QList<int> WrittenFiles = {3, 4, 8, 10, 11, 13, 15, 17, 20, 28};

inline QHash<int, QByteArray> configurationBytes(const FakeController &fake)
{
    QHash<int, QByteArray> files;
    for (int file : WrittenFiles)
        files.insert(file, fake.fileBytes(file));
    // The sensor file's last record is the addressing mode's scratch record.
    files[10] = files[10].left(500 * 16);
    return files;
}

// Task signals of one client.
struct Outcome
{
    QStringList errors;
    QStringList notices;
    QList<bool> steps;
    int datasets = 0;
    int writes = 0;

    explicit Outcome(LantrelClient &client)
    {
        QObject::connect(&client, &LantrelClient::clientError, [this](const QString &t) { errors << t; });
        QObject::connect(&client, &LantrelClient::clientNotice, [this](const QString &t) { notices << t; });
        QObject::connect(&client, &LantrelClient::taskCompleted, [this](ushort, bool ok) { steps << ok; });
        QObject::connect(&client, &LantrelClient::datasetChanged, [this]() { ++datasets; });
        QObject::connect(&client, &LantrelClient::writeFinished, [this]() { ++writes; });
    }
};

// Connected to the fake, which is then put in `state`, and read whole once;
// `outcome` was made for c.client before.
inline bool readInState(ClientTest::Connected &c, const State &state, const Outcome &outcome)
{
    if (!ClientTest::connectToFake(c))
        return false;
    state(c.fake);
    c.client.readConfiguration();
    return ClientTest::waitFor([&]() { return outcome.datasets == 1; });
}

// Sensor row 1 (line address 2) gets an interaction that switches the relay
// of I/O module 1, as the interaction window adds it.
inline bool addSensorInteraction(LantrelClient &client)
{
    InteractionRecord row;
    row.sourceKind = SensorModuleSource;
    row.sourceAddress = 2;
    row.executorType = SECT_MVV;
    row.executorNumber = 1;
    return client.interactionsConfigModel()->addInteraction(row) && client.sensorsConfigModel()->addReference(1);
}

inline QByteArray cp1251(const QString &text)
{
    return QTextCodec::codecForName("Windows-1251")->fromUnicode(text);
}

// Where the files differ, at the first record that does; empty when they do not.
inline QString filesDiffer(const QHash<int, QByteArray> &expected, const QHash<int, QByteArray> &actual)
{
    QStringList out;
    for (int file : WrittenFiles) {
        const QByteArray want = expected.value(file);
        const QByteArray got = actual.value(file);
        if (want == got)
            continue;
        int at = 0;
        while (at < want.size() && at < got.size() && want.at(at) == got.at(at))
            ++at;
        const int record = qMax(1, FakeController::fileRecordBytes(file));
        out << QStringLiteral("file %1, record %2: expected %3, got %4")
                   .arg(file)
                   .arg(at / record)
                   .arg(QString::fromLatin1(want.mid(at / record * record, 4 * record).toHex()),
                        QString::fromLatin1(got.mid(at / record * record, 4 * record).toHex()));
    }
    return out.join('\n');
}

// A file saved from what was read, read as its format says (entries in
// document order, counts as numbers of entries): it holds the controller's
// tables, every record in its row and every rule with its sensor, the
// interactions in their order, and the counts, or the program's own record
// of a count the entries cannot give. Empty when it does; else where not.
inline QString fileHoldsController(const QByteArray &file, const FakeController &fake)
{
    FormatReader::Tables t;
    if (!FormatReader::read(file, t))
        return QStringLiteral("not a configuration file");
    QStringList out;
    const auto rows = [&out](const QString &table, const auto &inFile, const auto &held) {
        using Record = typename std::decay<decltype(held)>::type::value_type;
        if (inFile.size() > held.size())
            out << QStringLiteral("%1: %2 entries, the controller has %3 rows").arg(table).arg(inFile.size()).arg(held.size());
        for (int k = 0; k < held.size() && out.isEmpty(); ++k) {
            const QByteArray want = FakeController::encode(held.at(k));
            const QByteArray got = FakeController::encode(k < inFile.size() ? inFile.at(k) : Record());
            if (want != got)
                out << QStringLiteral("%1 row %2: file %3, controller %4")
                           .arg(table)
                           .arg(k)
                           .arg(QString::fromLatin1(got.toHex()), QString::fromLatin1(want.toHex()));
        }
    };
    rows(QStringLiteral("sensors"), t.sensors, fake.sensors());
    rows(QStringLiteral("rules"), t.rules, fake.processing());
    rows(QStringLiteral("I/O modules"), t.ioModules, fake.ioModules());
    rows(QStringLiteral("line-protection modules"), t.scpModules, fake.scpModules());
    rows(QStringLiteral("interactions"), t.interactions, fake.interactions());
    const Konfig_Line_t line = fake.lineConfig();
    const auto count = [&](const QString &name, int entries, int held) {
        if (entries != held && t.controller.value(name) != QString::number(held))
            out << QStringLiteral("%1: %2 entries, the controller counts %3").arg(name).arg(entries).arg(held);
    };
    count(QStringLiteral("SensorCount"), t.sensorCount, line.SensorCount);
    count(QStringLiteral("IoCount"), t.ioCount, line.IoCount);
    count(QStringLiteral("ScpCount"), t.scpCount, line.ScpCount);
    return out.join('\n');
}

// What was read, saved to `path` and loaded again, goes back to the same
// controller as it came; the file holds it for a reader that follows the
// file format too; loaded offline and saved again as `again`, it keeps its
// bytes. `loaded` checks the client after the load (empty: fine). The first
// difference found; empty when there is none.
inline QString throughFile(ClientTest::Connected &c, const Outcome &outcome, const QString &path,
                           const QString &again, const std::function<QString()> &loaded = {})
{
    const QHash<int, QByteArray> before = configurationBytes(c.fake);
    const int datasets = outcome.datasets;
    const int writes = outcome.writes;
    if (!c.client.saveConfigFile(path))
        return QStringLiteral("not saved: %1").arg(outcome.errors.join('\n'));
    QFile saved(path);
    if (!saved.open(QIODevice::ReadOnly))
        return QStringLiteral("no file");
    const QByteArray bytes = saved.readAll();
    const QString held = fileHoldsController(bytes, c.fake);
    if (!held.isEmpty())
        return held;

    if (!c.client.loadConfigFile(path) || !ClientTest::waitFor([&]() { return outcome.datasets == datasets + 1; }))
        return QStringLiteral("not loaded: %1").arg(outcome.errors.join('\n'));
    const QString check = loaded ? loaded() : QString();
    if (!check.isEmpty())
        return check;
    for (int file : WrittenFiles)
        c.fake.setFileBytes(file, QByteArray());
    c.client.writeConfiguration();
    // The save was a write of its own.
    if (!ClientTest::waitFor([&]() { return outcome.writes == writes + 2; }))
        return QStringLiteral("not written: %1").arg(outcome.errors.join('\n'));
    const QString differ = filesDiffer(before, configurationBytes(c.fake));
    if (!differ.isEmpty())
        return differ;

    // file -> load -> save, without a controller.
    LantrelClient offline;
    Outcome offlineOutcome(offline);
    if (!offline.loadConfigFile(path) || !ClientTest::waitFor([&]() { return offlineOutcome.datasets == 1; }))
        return QStringLiteral("not loaded offline: %1").arg(offlineOutcome.errors.join('\n'));
    if (!offline.saveConfigFile(again))
        return QStringLiteral("not saved offline: %1").arg(offlineOutcome.errors.join('\n'));
    QFile resaved(again);
    if (!resaved.open(QIODevice::ReadOnly))
        return QStringLiteral("no file saved offline");
    const QByteArray resavedBytes = resaved.readAll();
    if (resavedBytes != bytes)
        return QStringLiteral("saved again offline:\n%1\nfirst saved:\n%2")
            .arg(QString::fromUtf8(resavedBytes), QString::fromUtf8(bytes));
    return QString();
}

// The controller's tables as the controller keeps them, to say what an edit
// must leave there. The interaction records follow the reference counters
// of the used module rows in table order (an empty row has none): sensors,
// then loop 1 and loop 2 of each I/O module. Records after every count
// belong to no module and keep their places.
struct ControllerTables
{
    QVector<Konfig_Section_t> sensors;
    QVector<Konfig_Proc_t> rules;
    QVector<Konfig_MVV_t> ioModules;
    QVector<Konfig_MKZ_t> scpModules;
    QVector<Control_Relay_t> interactions;
    Konfig_Line_t line;

    explicit ControllerTables(const FakeController &fake)
        : sensors(fake.sensors()), rules(fake.processing()), ioModules(fake.ioModules()),
          scpModules(fake.scpModules()), interactions(fake.interactions()), line(fake.lineConfig())
    {
    }

    // The counter of every source in table order.
    QVector<quint8 *> counters()
    {
        QVector<quint8 *> out;
        for (Konfig_Section_t &s : sensors) {
            if (s.DeviceType != 0)
                out << &s.RefCount;
        }
        for (Konfig_MVV_t &io : ioModules) {
            if (io.DeviceType != 0)
                out << &io.RefCountL1 << &io.RefCountL2;
        }
        return out;
    }

    int counted()
    {
        int n = 0;
        for (quint8 *c : counters())
            n += *c;
        return n;
    }

    // The record at `position` leaves its source; the counted records after
    // it move up.
    void removeRecord(int position)
    {
        const int end = counted();
        int first = 0;
        for (quint8 *c : counters()) {
            if (position < first + *c) {
                --*c;
                break;
            }
            first += *c;
        }
        interactions.remove(position);
        interactions.insert(end - 1, Control_Relay_t());
    }

    // A record for the sensor at lineAddress, after its own; the counted
    // records after it move down. False when it would land on a record
    // after every count.
    bool addRecord(int lineAddress, const Control_Relay_t &record)
    {
        const int end = counted();
        const int row = rowOf(sensors, lineAddress);
        const auto own = recordsOf(&sensors[row].RefCount);
        const Control_Relay_t &displaced = interactions.at(end);
        if (displaced.DeviceType != 0 || displaced.DestFunc != 0 || displaced.DestRef != 0)
            return false;
        interactions.remove(end);
        interactions.insert(own.first + *own.second, record);
        ++*own.second;
        return true;
    }

    // The records of every source, by "sensor 12" or "I/O 201 loop 1".
    QMap<QString, QVector<Control_Relay_t>> recordsBySource()
    {
        QMap<QString, QVector<Control_Relay_t>> out;
        int next = 0;
        const auto take = [&](const QString &source, int count) {
            out.insert(source, interactions.mid(next, count));
            next += count;
        };
        for (const Konfig_Section_t &s : sensors) {
            if (s.DeviceType != 0)
                take(QStringLiteral("sensor %1").arg(s.LineAddr), s.RefCount);
        }
        for (const Konfig_MVV_t &io : ioModules) {
            if (io.DeviceType == 0)
                continue;
            take(QStringLiteral("I/O %1 loop 1").arg(io.LineAddr), io.RefCountL1);
            take(QStringLiteral("I/O %1 loop 2").arg(io.LineAddr), io.RefCountL2);
        }
        return out;
    }

    // The first record of the counter, and the counter.
    QPair<int, quint8 *> recordsOf(const quint8 *counter)
    {
        int first = 0;
        for (quint8 *c : counters()) {
            if (c == counter)
                return {first, c};
            first += *c;
        }
        return {-1, nullptr};
    }

    template <typename T>
    static int rowOf(const QVector<T> &rows, int lineAddress)
    {
        for (int k = 0; k < rows.size(); ++k) {
            if (rows[k].DeviceType != 0 && rows[k].LineAddr == lineAddress)
                return k;
        }
        return -1;
    }

    template <typename T>
    static void removeRow(QVector<T> &rows, int row)
    {
        rows.remove(row);
        rows.append(T());
    }

    void deleteSensor(int lineAddress)
    {
        const int row = rowOf(sensors, lineAddress);
        const auto own = recordsOf(&sensors[row].RefCount);
        while (*own.second > 0)
            removeRecord(own.first);
        removeRow(sensors, row);
        removeRow(rules, row);
        --line.SensorCount;
    }

    void deleteIoModule(int lineAddress)
    {
        const int row = rowOf(ioModules, lineAddress);
        for (quint8 *loop : {&ioModules[row].RefCountL1, &ioModules[row].RefCountL2}) {
            const auto own = recordsOf(loop);
            while (*own.second > 0)
                removeRecord(own.first);
        }
        // The records that switch its relay go too; those of the modules
        // after it follow them up the table.
        for (int k = counted() - 1; k >= 0; --k) {
            Control_Relay_t &r = interactions[k];
            if (r.DeviceType == SECT_MVV && r.DestRef == row + 1)
                removeRecord(k);
            else if (r.DeviceType == SECT_MVV && r.DestRef > row + 1)
                --r.DestRef;
        }
        removeRow(ioModules, row);
        --line.IoCount;
    }

    void deleteScpModule(int lineAddress)
    {
        removeRow(scpModules, rowOf(scpModules, lineAddress));
        --line.ScpCount;
    }

    // One past the last used row.
    template <typename T>
    static int extentOf(const QVector<T> &rows)
    {
        for (int k = rows.size() - 1; k >= 0; --k) {
            if (rows[k].DeviceType != 0)
                return k + 1;
        }
        return 0;
    }

    // Where a module added at lineAddress goes: the stored row `from` moves
    // to `to` (the rows in between shift by one towards `from`) and the new
    // module takes row `to`. An empty row between its address-order
    // neighbours is taken as it is; otherwise the rows from its place move
    // down to the next empty row, or up to the one before it when none
    // follows. {-1, -1}: no room.
    template <typename T>
    static QPair<int, int> placement(const QVector<T> &rows, int lineAddress)
    {
        int lower = -1;
        int upper = -1;
        for (int k = 0; k < rows.size() && upper < 0; ++k) {
            if (rows[k].DeviceType == 0)
                continue;
            if (rows[k].LineAddr >= lineAddress)
                upper = k;
            else
                lower = k;
        }
        for (int k = lower + 1; k < (upper < 0 ? rows.size() : upper); ++k) {
            if (rows[k].DeviceType == 0)
                return {k, k};
        }
        if (upper >= 0) {
            for (int k = upper + 1; k < rows.size(); ++k) {
                if (rows[k].DeviceType == 0)
                    return {k, upper};
            }
        }
        const int place = upper >= 0 ? upper - 1 : lower;
        for (int k = place - 1; k >= 0; --k) {
            if (rows[k].DeviceType == 0)
                return {k, place};
        }
        return {-1, -1};
    }

    // Row `from` goes to `to`; the new row number of every old row.
    template <typename T>
    static QVector<int> rotate(QVector<T> &rows, int from, int to)
    {
        QVector<int> now(rows.size());
        for (int k = 0; k < rows.size(); ++k)
            now[k] = k;
        if (from == to)
            return now;
        const T moving = rows[from];
        rows.remove(from);
        rows.insert(to, moving);
        for (int k = qMin(from, to); k <= qMax(from, to); ++k)
            now[k] = k == from ? to : from < to ? k - 1 : k + 1;
        return now;
    }

    // The count of a table a module came into: a count that reaches every
    // used row stays such, one that leaves rows out moves by the module.
    static void countAdded(quint16 &count, int extentBefore, int extentAfter)
    {
        count = count >= extentBefore ? quint16(qMax(int(count), extentAfter)) : quint16(count + 1);
    }

    // A sensor added at lineAddress with the defaults of the controller's
    // settings, and its default rule; the rules of the rows that made room
    // move with them.
    bool addSensor(int lineAddress, quint8 type, quint32 serial, const Konfig_Device_t &dev)
    {
        const QPair<int, int> at = placement(sensors, lineAddress);
        if (at.first < 0)
            return false;
        const int extent = extentOf(sensors);
        rotate(sensors, at.first, at.second);
        rotate(rules, at.first, at.second);
        Konfig_Section_t s;
        s.SerialNo = serial;
        s.LineAddr = quint16(lineAddress);
        s.DeviceType = type;
        s.Range = dev.Range;
        s.LPF = dev.LPF;
        s.HPF = dev.HPF;
        s.DAF = dev.DAF;
        if (type == SECT_ACCI) {
            s.ThrIR = 40;
            s.NExcIR = 3;
            s.RuleJP = dev.RuleJP;
        }
        sensors[at.second] = s;
        Konfig_Proc_t rule;
        rule.MRef = dev.MRef;
        rule.NExc = dev.NExc;
        rule.Ratio = dev.Ratio;
        rule.SensLeft = -3;
        rule.SensRight = 3;
        rules[at.second] = rule;
        countAdded(line.SensorCount, extent, extentOf(sensors));
        return true;
    }

    // An I/O module added at lineAddress; the interactions that switch the
    // modules of the rows that made room follow them.
    bool addIoModule(int lineAddress, quint32 serial)
    {
        const QPair<int, int> at = placement(ioModules, lineAddress);
        if (at.first < 0)
            return false;
        const int extent = extentOf(ioModules);
        const QVector<int> now = rotate(ioModules, at.first, at.second);
        for (int k = counted() - 1; k >= 0; --k) {
            Control_Relay_t &r = interactions[k];
            if (r.DeviceType == SECT_MVV && r.DestRef >= 1 && r.DestRef <= now.size())
                r.DestRef = quint16(now[r.DestRef - 1] + 1);
        }
        Konfig_MVV_t io;
        io.SerialNo = serial;
        io.LineAddr = quint16(lineAddress);
        io.DeviceType = SECT_MVV;
        io.CfgIO = 0xF0;
        ioModules[at.second] = io;
        countAdded(line.IoCount, extent, extentOf(ioModules));
        return true;
    }

    bool addScpModule(int lineAddress, quint32 serial)
    {
        const QPair<int, int> at = placement(scpModules, lineAddress);
        if (at.first < 0)
            return false;
        const int extent = extentOf(scpModules);
        rotate(scpModules, at.first, at.second);
        Konfig_MKZ_t scp;
        scp.SerialNo = serial;
        scp.LineAddr = quint16(lineAddress);
        scp.DeviceType = SECT_MKZ;
        scp.ThrMin = 16490;
        scp.ThrOff = 15990;
        scp.ThrOn = 4070;
        scpModules[at.second] = scp;
        countAdded(line.ScpCount, extent, extentOf(scpModules));
        return true;
    }

    bool addModule(int type, int lineAddress, quint32 serial, const Konfig_Device_t &dev)
    {
        if (type == SECT_MVV)
            return addIoModule(lineAddress, serial);
        if (type == SECT_MKZ)
            return addScpModule(lineAddress, serial);
        return addSensor(lineAddress, quint8(type), serial, dev);
    }

    // The row a module readdressed to lineAddress goes to: it stays while
    // its new address lies between its neighbours; else it goes next to its
    // new neighbours, the rows in between closing up behind it.
    template <typename T>
    static int moveTarget(const QVector<T> &rows, int row, int lineAddress)
    {
        int lower = -1;
        int upper = -1;
        for (int k = 0; k < rows.size() && upper < 0; ++k) {
            if (k == row || rows[k].DeviceType == 0)
                continue;
            if (rows[k].LineAddr >= lineAddress)
                upper = k;
            else
                lower = k;
        }
        if (lower < row && (upper < 0 || row < upper))
            return row;
        return row < lower ? lower : upper;
    }

    // A sensor readdressed: its records go, and a sensor that changes row
    // gets the default rule there; the rules of the rows it passes follow them.
    void moveSensor(int from, int to, const Konfig_Device_t &dev)
    {
        const int row = rowOf(sensors, from);
        const auto own = recordsOf(&sensors[row].RefCount);
        while (*own.second > 0)
            removeRecord(own.first);
        sensors[row].LineAddr = quint16(to);
        const int dest = moveTarget(sensors, row, to);
        rotate(sensors, row, dest);
        if (dest == row)
            return;
        rotate(rules, row, dest);
        rules[dest] = Konfig_Proc_t{dev.MRef, dev.NExc, -3, 3, dev.Ratio};
    }

    // An I/O module readdressed: the records of its loops and those that
    // switch it go; the interactions of the modules it passes follow them.
    void moveIoModule(int from, int to)
    {
        const int row = rowOf(ioModules, from);
        for (quint8 *loop : {&ioModules[row].RefCountL1, &ioModules[row].RefCountL2}) {
            const auto own = recordsOf(loop);
            while (*own.second > 0)
                removeRecord(own.first);
        }
        for (int k = counted() - 1; k >= 0; --k) {
            if (interactions[k].DeviceType == SECT_MVV && interactions[k].DestRef == row + 1)
                removeRecord(k);
        }
        ioModules[row].LineAddr = quint16(to);
        const QVector<int> now = rotate(ioModules, row, moveTarget(ioModules, row, to));
        for (int k = counted() - 1; k >= 0; --k) {
            Control_Relay_t &r = interactions[k];
            if (r.DeviceType == SECT_MVV && r.DestRef >= 1 && r.DestRef <= now.size())
                r.DestRef = quint16(now[r.DestRef - 1] + 1);
        }
    }

    void deleteModule(int type, int lineAddress)
    {
        if (type == SECT_MVV)
            deleteIoModule(lineAddress);
        else if (type == SECT_MKZ)
            deleteScpModule(lineAddress);
        else
            deleteSensor(lineAddress);
    }

    // The files as the controller holds them, over `files`.
    void store(QHash<int, QByteArray> &files) const
    {
        const auto bytes = [](const auto &records) {
            QByteArray out;
            for (const auto &r : records)
                out += FakeController::encode(r);
            return out;
        };
        files[8] = FakeController::encode(line);
        files[10] = bytes(sensors);
        files[11] = bytes(interactions);
        files[13] = bytes(rules);
        files[15] = bytes(ioModules);
        files[20] = bytes(scpModules);
    }
};


// States made of several.
inline State both(const State &first, const State &then)
{
    return [first, then](FakeController &f) {
        first(f);
        then(f);
    };
}

// Sensors at line addresses 2, 4, ... and I/O modules at 202, 204, ...: a
// free address between every two modules of a table.
inline State spreadAddresses()
{
    return [](FakeController &f) {
        const QVector<Konfig_Section_t> sensors = f.sensors();
        for (int k = 0; k < sensors.size(); ++k) {
            if (sensors[k].DeviceType == 0)
                continue;
            Konfig_Section_t s = sensors[k];
            s.LineAddr = quint16(2 * (k + 1));
            f.setRecord(10, k, s);
        }
        const QVector<Konfig_MVV_t> ios = f.ioModules();
        for (int k = 0; k < ios.size(); ++k) {
            if (ios[k].DeviceType == 0)
                continue;
            Konfig_MVV_t io = ios[k];
            io.LineAddr = quint16(200 + 2 * (k + 1));
            f.setRecord(15, k, io);
        }
    };
}

// Empty rows of a module table (10 sensors, 15 I/O, 20 line protection),
// vacated in this order; the controller counts its used rows, or keeps its
// count (it counts the table up to its last used row).
inline State rowsEmptied(int file, const QVector<int> &rows, bool keepCount)
{
    return [file, rows, keepCount](FakeController &f) {
        for (int row : rows)
            f.vacateModuleRow(file, row, keepCount);
    };
}

// A third line-protection module, at 303.
inline State thirdScpModule()
{
    return [](FakeController &f) {
        Konfig_MKZ_t third = f.scpModules().at(1);
        third.LineAddr = 303;
        third.SerialNo += 1;
        f.setRecord(20, 2, third);
        Konfig_Line_t line = f.lineConfig();
        line.ScpCount = 3;
        f.setLineConfig(line);
    };
}

// The sensor rows from 24 on are empty but the last one, 499, which holds a
// sensor at line address 100 with its rule and one interaction; the count
// takes it in (500) or counts the used rows (25).
inline State sensorInLastRow(bool countsRows)
{
    return [countsRows](FakeController &f) {
        const QVector<Konfig_Section_t> sensors = f.sensors();
        int records = 0;
        int used = 0;
        for (const Konfig_Section_t &s : sensors) {
            records += s.RefCount;
            used += s.DeviceType != 0 ? 1 : 0;
        }
        Konfig_Section_t last;
        last.SerialNo = (24u << 18) | 4990;
        last.LineAddr = 100;
        last.DeviceType = SECT_ACCI;
        last.Range = 1;
        last.ThrIR = 50;
        last.NExcIR = 2;
        last.RuleJP = 3;
        last.RefCount = 1;
        f.setRecord(10, 499, last);
        f.setRecord(13, 499, Konfig_Proc_t{499, 4, -2, 2, 17});
        // Its record follows those of the sensors before it.
        QByteArray table = f.fileBytes(11);
        const int bytes = FakeController::fileRecordBytes(11);
        table.insert(records * bytes, FakeController::encode(Control_Relay_t{(2 << 8) | 5, 255, EXT_RELY}));
        f.setFileBytes(11, table);
        Konfig_Line_t line = f.lineConfig();
        line.SensorCount = quint16(countsRows ? used + 1 : 500);
        f.setLineConfig(line);
    };
}

// The controller keeps rules on rows without a sensor: on an emptied row
// and on two rows after the last sensor.
inline State rulesWithoutSensors()
{
    return [](FakeController &f) {
        f.vacateModuleRow(10, 5, true);
        const int last = ControllerTables::extentOf(f.sensors());
        f.setRecord(13, 5, Konfig_Proc_t{605, 2, -1, 1, 33});
        f.setRecord(13, last, Konfig_Proc_t{700, 3, -2, 2, 40});
        f.setRecord(13, last + 1, Konfig_Proc_t{701, 0, 0, 1, 0});
    };
}

// Every I/O row holds a module but row 1, whose module went with its
// records: the generated modules moved to 101-104 and new ones fill the
// rows up to 99, at 105-150 and 152-201. Address 151 is free between rows
// 49 and 50, and no empty row follows it.
inline State ioRowsFullButOne()
{
    return [](FakeController &f) {
        const QVector<Konfig_MVV_t> rows = f.ioModules();
        for (int k = 0; k < rows.size(); ++k) {
            Konfig_MVV_t io = rows[k];
            if (io.DeviceType == 0) {
                io.SerialNo = (3u << 18) | quint32(2000 + k);
                io.DeviceType = SECT_MVV;
                io.CfgIO = 0xF0;
            }
            io.LineAddr = quint16(101 + k + (k >= 50 ? 1 : 0));
            f.setRecord(15, k, io);
        }
        Konfig_Line_t line = f.lineConfig();
        line.IoCount = quint16(rows.size());
        f.setLineConfig(line);
        f.vacateModuleRow(15, 1);
    };
}

// Every sensor row holds a sensor but row 5, and no other module is
// configured: 500 sensors at 1-500 with their rules and records, the one
// at 6 gone with its records, those of rows 6-299 one address lower.
// Address 300 is free between rows 299 and 300, and no empty row follows it.
inline State sensorRowsFullButOne()
{
    return [](FakeController &f) {
        f.loadGeneratedConfiguration(ClientTest::LineAddress, QHostAddress(QStringLiteral("127.0.0.1")), 500, 0, 0);
        f.vacateModuleRow(10, 5);
        const QVector<Konfig_Section_t> sensors = f.sensors();
        for (int row = 6; row < 300; ++row) {
            Konfig_Section_t s = sensors[row];
            s.LineAddr = quint16(row);
            f.setRecord(10, row, s);
        }
    };
}

// No sensor record switches an I/O module: each that did switches relay 5
// of relay module 2 instead. Deleting an I/O module then takes no sensor
// record out, and sends the sensor table only for what ties it.
inline State sensorsSwitchRelaysOnly()
{
    return [](FakeController &f) {
        const ControllerTables tables(f);
        int records = 0;
        for (const Konfig_Section_t &s : tables.sensors)
            records += s.RefCount;
        for (int k = 0; k < records; ++k) {
            if (tables.interactions[k].DeviceType == SECT_MVV)
                f.setRecord(11, k, Control_Relay_t{(2 << 8) | 5, 1, EXT_RELY});
        }
    };
}

// Both records of sensor 9 and the record of loop 1 of I/O module 203
// switch the relay of I/O module 202 (row 1).
inline State ioModule202SwitchedTwiceByOneSensor()
{
    return [](FakeController &f) {
        ControllerTables tables(f);
        const auto sensor = tables.recordsOf(&tables.sensors[ControllerTables::rowOf(tables.sensors, 9)].RefCount);
        const auto loop = tables.recordsOf(&tables.ioModules[ControllerTables::rowOf(tables.ioModules, 203)].RefCountL1);
        const Control_Relay_t switches202{2, 0, SECT_MVV};
        for (int k = 0; k < *sensor.second; ++k)
            f.setRecord(11, sensor.first + k, switches202);
        f.setRecord(11, loop.first, switches202);
    };
}

inline State sensorRowEmptied() { return [](FakeController &f) { f.vacateModuleRow(10, 5); }; }
inline State ioRowEmptied() { return [](FakeController &f) { f.vacateModuleRow(15, 1); }; }
inline State scpRowEmptied() { return [](FakeController &f) { f.vacateModuleRow(20, 0); }; }
inline State recordsBeyondCounts()
{
    return [](FakeController &f) {
        f.setRecord(11, 30, Control_Relay_t{(1 << 8) | 4, 0, EXT_RELY});
        f.setRecord(11, 31, Control_Relay_t{2, 255, SECT_MVV});
    };
}
inline State emptyRecordInsideCount() { return [](FakeController &f) { f.setRecord(11, 10, Control_Relay_t()); }; }
// The controller uses the slots below its count: relay module 2 sits in slot
// 3 with its interactions, and the count is 3.
inline State emptyRelaySlotBeforeUsed()
{
    return [](FakeController &f) {
        Konfig_Modul_t second = f.relayModules().at(1);
        second.Reserved9 = 3;
        f.setRecord(17, 2, second);
        f.setRecordBytes(17, 1, QByteArray(FakeController::fileRecordBytes(17), '\0'));
        const QVector<Control_Relay_t> records = f.interactions();
        for (int k = 0; k < records.size(); ++k) {
            if (records[k].DeviceType == EXT_RELY && records[k].DestRef >> 8 == 2)
                f.setRecord(11, k, Control_Relay_t{quint16((3 << 8) | (records[k].DestRef & 0xFF)),
                                                   records[k].DestFunc, EXT_RELY});
        }
        Konfig_Line_t line = f.lineConfig();
        line.RelayCount = 3;
        f.setLineConfig(line);
    };
}
inline State relayModuleBeyondCount()
{
    return [](FakeController &f) {
        Konfig_Modul_t third = f.relayModules().at(1);
        third.IPAddr = QHostAddress(QStringLiteral("192.168.0.62")).toIPv4Address();
        third.Reserved9 = 3;
        f.setRecord(17, 2, third);
    };
}
inline State cp1251Identifier()
{
    return [](FakeController &f) { f.setBlockId(cp1251(QStringLiteral("Участок «Север»"))); };
}

// The generated configuration: 24 sensors with 24 interaction records, then
// 4 I/O modules with 6, records 0 to 29; 2 line-protection modules; relay
// modules 1 and 2 in slots 1 and 2, and a relay-module count of 2.
inline void addStates()
{
    QTest::addColumn<State>("state");
    // What the read's message names; empty when the tables hold everything.
    QTest::addColumn<QStringList>("leftOut");
    // The interaction rows shown, the one shown with its executor type held
    // and marked (-1 none), and whether the identifier is held as bytes.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("markedRow");
    QTest::addColumn<bool>("heldId");

    const QString beyond = QStringLiteral("за пределами счётчиков ссылок");
    QTest::newRow("empty interaction inside a count") << emptyRecordInsideCount() << QStringList() << 30 << 10 << false;
    QTest::newRow("interaction of executor type 0 with a reference inside a count")
        << State([](FakeController &f) { f.setRecord(11, 10, Control_Relay_t{0x0105, 7, 0}); }) << QStringList()
        << 30 << 10 << false;
    QTest::newRow("interactions beyond the counts")
        << recordsBeyondCounts() << QStringList{QStringLiteral("записи 31–32 таблицы взаимодействий"), beyond} << 30
        << -1 << false;
    QTest::newRow("interaction of executor type 0 beyond the counts")
        << State([](FakeController &f) { f.setRecord(11, 30, Control_Relay_t{0x0105, 7, 0}); })
        << QStringList{QStringLiteral("запись 31 таблицы взаимодействий"), beyond} << 30 << -1 << false;
    // Sensor row 5 held two records (4 and 5); the sources after it are unknown.
    QTest::newRow("empty sensor row before used ones")
        << sensorRowEmptied()
        << QStringList{QStringLiteral("записи 5–28 таблицы взаимодействий"),
                       QStringLiteral("строка 6 таблицы модулей ВТ-Л и ВС-Л пуста")}
        << 4 << -1 << false;
    QTest::newRow("empty I/O row before used ones")
        << ioRowEmptied()
        << QStringList{QStringLiteral("записи 26–28 таблицы взаимодействий"),
                       QStringLiteral("строка 2 таблицы модулей ПС-Л пуста")}
        << 25 << -1 << false;
    QTest::newRow("empty line-protection row before a used one") << scpRowEmptied() << QStringList() << 30 << -1
                                                                  << false;
    QTest::newRow("empty relay slot before a used one") << emptyRelaySlotBeforeUsed() << QStringList() << 30 << -1
                                                         << false;
    QTest::newRow("relay module beyond the count") << relayModuleBeyondCount() << QStringList() << 30 << -1 << false;
    QTest::newRow("identifier in CP1251") << cp1251Identifier() << QStringList() << 30 << -1 << true;
    QTest::newRow("identifier cut inside a character at byte 64")
        << State([](FakeController &f) { f.setBlockId(QByteArray(63, 'a') + "\xD0"); }) << QStringList() << 30
        << -1 << true;
    QTest::newRow("identifier with bytes after its end")
        << State([](FakeController &f) {
               f.setBlockId(QByteArray("North") + QByteArray(1, '\0') + QByteArray("old identifier"));
           })
        << QStringList() << 30 << -1 << true;
}

} // namespace ControllerStates

Q_DECLARE_METATYPE(ControllerStates::State)

#endif // CONTROLLERSTATES_H
