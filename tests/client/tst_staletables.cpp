// Module tables the program has not read since the controller changed
// behind them: a deletion, which writes them at once, writes nothing over
// modules the controller gained since, and writes every table whole where
// its counts are those the program holds.

#include <cstring>

#include "clienttestsupport.h"
#include "controllerconfigmodel.h"
#include "controllerstates.h"
#include "linemodulesmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace ControllerStates;

// How the controller's configuration changes behind the program's tables.
enum class Behind {
    Reconnect,   // another tool changed it while the link was down
    Restart,     // it restarted from a flash another tool wrote
    Restore,     // it restored that flash
    Meanwhile,   // another tool changed it while connected, as the status tells (or nothing does)
    MeanwhileAndBack   // and then removed an older sensor: the counts are as read again
};
Q_DECLARE_METATYPE(Behind)

class TestStaleTables : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpQuietEnvironment(m_dir, this); }

    void deletedAfterControllerChanged_data();
    void deletedAfterControllerChanged();
    void deletedAfterSearch_data();
    void deletedAfterSearch();
    void searchAfterControllerChanged_data();
    void searchAfterControllerChanged();
    void deletedWhileCountsMatch_data();
    void deletedWhileCountsMatch();
    void secondDeletionReadsCounts();

private:
    QTemporaryDir m_dir;
};

// The controller's configuration changes behind the program's tables, which
// hold an unsent edit: `change` is another tool's (a restart and a restore
// take it from the flash). The read that follows is asked about, and "Нет"
// keeps the edit; true once that is over.
static bool changeBehind(Connected &c, Behind behind, const std::function<void()> &change)
{
    const auto changeFlash = [&]() {
        const QHash<int, QByteArray> memory = configurationBytes(c.fake);
        change();
        c.fake.saveToFlash();
        for (auto it = memory.cbegin(); it != memory.cend(); ++it)
            c.fake.setFileBytes(it.key(), it.value());
    };
    QSignalSpy asked(&c.client, &LantrelClient::controllerConfigurationChanged);
    switch (behind) {
    case Behind::Reconnect:
        c.client.shutdownDriver();
        change();
        if (!connectClient(c.client))
            return false;
        // The read on connecting, as the main window asks for it.
        c.client.rereadConfiguration();
        break;
    case Behind::Restart:
        changeFlash();
        c.client.rebootController();
        break;
    case Behind::Restore:
        changeFlash();
        c.client.restoreConfigFromFlash();
        break;
    case Behind::Meanwhile:
    case Behind::MeanwhileAndBack:
        change();
        // Without monitoring nothing tells the program.
        if (!appSettings->value(QStringLiteral("Driver/EnableMonitoring")).toBool())
            return true;
        break;
    }
    if (!(asked.count() == 1 || asked.wait(LongWaitMs)) || !waitFor([&]() { return !c.client.taskRunning(); }))
        return false;
    if (behind == Behind::MeanwhileAndBack) {
        // The sensor at line address 6 goes; two status blocks tell the old counts.
        c.fake.vacateModuleRow(10, 5);
        const int from = c.fake.logPosition();
        return waitFor([&]() { return statusBlocksFrom(c.fake, from) >= 2; });
    }
    return true;
}

// Connected, read, and the controller settings edited and not sent.
static bool readAndEdited(Connected &c, const Outcome &outcome)
{
    if (!readInState(c, State([](FakeController &) {}), outcome))
        return false;
    const quint8 nExc = c.client.controllerConfigModel()->deviceConfig.NExc;
    c.client.controllerConfigModel()->setData(ControllerConfigModel::NExcParam, nExc == 5 ? 6 : 5, Qt::EditRole);
    return c.client.hasUnsentEdits();
}

// The controller's configuration changed behind an unsent edit, and the
// program, keeping the edit, did not read it anew. A deletion writes module
// tables from the program's picture: where the controller's module counts
// are no longer those of that picture (another tool added a sensor) it
// sends nothing and says so; where they are (another tool changed an I/O
// module) it writes every table whole, as a whole write after it would, so
// that nothing the program does not show stays in the controller. An add
// made before the deletion is the program's own and does not count.
void TestStaleTables::deletedAfterControllerChanged_data()
{
    QTest::addColumn<Behind>("behind");
    QTest::addColumn<bool>("sensorAdded");   // else an I/O module changed
    QTest::addColumn<bool>("addFirst");      // a sensor added (not sent) before the deletion
    QTest::addColumn<bool>("monitoring");    // the status reports the counts; else the deletion reads them

    const struct
    {
        const char *name;
        Behind behind;
        bool monitoring;
    } ways[] = {
        {"reconnect", Behind::Reconnect, true},
        {"restart", Behind::Restart, true},
        {"restore", Behind::Restore, true},
        {"reconnect, no status", Behind::Reconnect, false},
        // Only a change of the counts tells the program.
        {"while connected", Behind::Meanwhile, true},
        // Nothing tells it: the deletion reads the counts.
        {"while connected, no status", Behind::Meanwhile, false},
        // A change told stays unread, whatever the counts do after.
        {"while connected, counts back", Behind::MeanwhileAndBack, true},
    };
    for (const auto &way : ways) {
        for (bool sensorAdded : {true, false}) {
            if ((way.behind == Behind::Meanwhile || way.behind == Behind::MeanwhileAndBack) && !sensorAdded)
                continue;
            for (bool addFirst : {false, true}) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2%3")
                                             .arg(QString::fromUtf8(way.name),
                                                  sensorAdded ? QStringLiteral("sensor added")
                                                              : QStringLiteral("I/O module changed"),
                                                  addFirst ? QStringLiteral(", add then deletion") : QString())))
                    << way.behind << sensorAdded << addFirst << way.monitoring;
            }
        }
    }
}

void TestStaleTables::deletedAfterControllerChanged()
{
    QFETCH(Behind, behind);
    QFETCH(bool, sensorAdded);
    QFETCH(bool, addFirst);
    QFETCH(bool, monitoring);
    const MonitoringFor monitor(monitoring);

    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readAndEdited(c, outcome));
    const Konfig_MVV_t ioModule = c.fake.record<Konfig_MVV_t>(15, 0);

    const auto change = [&]() {
        if (sensorAdded) {
            c.fake.appendModuleRow(10, 150, 0x00ABCDEF, SECT_ACC);
        } else {
            Konfig_MVV_t changed = ioModule;
            changed.TSign = quint8(ioModule.TSign + 1);
            c.fake.setRecord(15, 0, changed);
        }
    };
    QVERIFY(changeBehind(c, behind, change));
    if (monitoring) {
        QSignalSpy status(&c.client, &LantrelClient::powerStatusChanged);
        QVERIFY(status.wait(LongWaitMs));
    }

    if (addFirst) {
        quint16 index = 0;
        c.client.addModule(SECT_ACC, 0x00ABCDF0, 450, index);
        QCOMPARE(c.client.lineModulesModel()->moduleAt(450).deviceType, quint8(SECT_ACC));
    }
    const QHash<int, QByteArray> before = configurationBytes(c.fake);
    const int errors = outcome.errors.size();
    c.fake.clearLog();
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(3);
    // What the deletion's question is told of the tables it writes.
    QList<LantrelClient::TablesPicture> asked;
    c.client.askFirst(
        [&]() {
            asked << c.client.tablesPicture();
            return true;
        },
        [&]() { c.client.deleteModule(line.deviceType, line.tableIndex, 3); });
    QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }));

    // Without the status the controller's counts are read, not guessed.
    QCOMPARE(c.fake.requests(20, 8).isEmpty(), monitoring);
    if (sensorAdded && behind != Behind::MeanwhileAndBack) {
        QCOMPARE(asked.size(), 0);
        QCOMPARE(ClientTest::writeRequests(c.fake), QStringList());
        QCOMPARE(outcome.errors.mid(errors),
                 QStringList(QStringLiteral(
                     "Операция «Удаление модуля ВТ-Л с адресом 3» не выполнена: в ЦУ-Л изменилось число модулей "
                     "с тех пор, как программа прочитала или передала его конфигурацию (датчиков: 24 → 25). В ЦУ-Л "
                     "ничего не передано. Прочитайте конфигурацию из ЦУ-Л командой «Прочитать конфигурацию»; чтобы "
                     "не потерять непереданные изменения, сначала сохраните их командой «Сохранить конфигурацию в "
                     "файл»")));
        const QString differ = filesDiffer(before, configurationBytes(c.fake));
        QVERIFY2(differ.isEmpty(), qPrintable(differ));
        QCOMPARE(c.client.lineModulesModel()->moduleAt(3).deviceType, line.deviceType);
        return;
    }
    QVERIFY(waitFor([&]() { return outcome.writes == 1; }));
    QCOMPARE(outcome.errors.mid(errors), QStringList());
    QCOMPARE(asked, QList<LantrelClient::TablesPicture>{LantrelClient::TablesPicture::Unread});
    // The I/O module is the program's again: every table went whole.
    const Konfig_MVV_t ioModuleAfter = c.fake.record<Konfig_MVV_t>(15, 0);
    QCOMPARE(std::memcmp(&ioModule, &ioModuleAfter, sizeof ioModule), 0);
    // The controller settings, whose edit the deletion does not send, aside.
    QHash<int, QByteArray> afterDeletion = configurationBytes(c.fake);
    c.client.writeConfiguration();
    QVERIFY(waitFor([&]() { return outcome.writes == 2; }));
    QHash<int, QByteArray> afterWrite = configurationBytes(c.fake);
    afterDeletion.remove(3);
    afterWrite.remove(3);
    const QString differ = filesDiffer(afterDeletion, afterWrite);
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
}

// A module search after the change reads the line settings and the module
// tables again, not the relay modules. Another tool swapped the controller's
// two relay modules meanwhile; what the program held of them before is gone
// with the change, so a deletion that sends the interactions sends the relay
// modules they switch along, and no interaction switches the other module.
void TestStaleTables::deletedAfterSearch_data()
{
    QTest::addColumn<Behind>("behind");
    QTest::newRow("reconnect") << Behind::Reconnect;
    QTest::newRow("restart") << Behind::Restart;
    QTest::newRow("restore") << Behind::Restore;
}

void TestStaleTables::deletedAfterSearch()
{
    QFETCH(Behind, behind);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readAndEdited(c, outcome));
    const QByteArray relays = c.fake.fileBytes(17);
    QVERIFY(changeBehind(c, behind, [&]() {
        const QByteArray first = c.fake.recordBytes(17, 0);
        c.fake.setRecordBytes(17, 0, c.fake.recordBytes(17, 1));
        c.fake.setRecordBytes(17, 1, first);
    }));
    QVERIFY(c.fake.fileBytes(17) != relays);

    const int datasets = outcome.datasets;
    c.fake.setCommandBusyTime(RD_SETT_SECT, 0);
    c.client.findLineModules();
    QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(3);
    c.client.deleteModule(line.deviceType, line.tableIndex, 3);
    QVERIFY(waitFor([&]() { return outcome.writes == 1; }));
    QCOMPARE(outcome.errors, QStringList());
    QCOMPARE(c.fake.fileBytes(17).toHex(), relays.toHex());
}

// Another tool changed the controller's module tables after the program
// read them, and the read was declined (or, without monitoring, nothing
// told the program). A module search is measured against what the
// controller holds as it starts, not against the tables as last read: a
// removed sensor the search finds on the line again is a module found, and
// the memory no longer matches the flash; a sensor another tool added is
// none the search found, and leaves the memory as saved.
void TestStaleTables::searchAfterControllerChanged_data()
{
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<bool>("sensorRemoved");   // else a sensor added, which is not on the line
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("logged");
    const QString lead = QStringLiteral("Поиск линейных модулей - ");
    const QString ended = QStringLiteral("Поиск линейных модулей завершён, ");
    for (bool monitoring : {true, false}) {
        const QString way = monitoring ? QStringLiteral("status") : QStringLiteral("no status");
        QTest::newRow(qPrintable(way + QStringLiteral(", sensor removed")))
            << monitoring << true << lead + QStringLiteral("найдено новых модулей: 1")
            << ended + QStringLiteral("найдено новых модулей: 1 (датчиков: 23 → 24)");
        QTest::newRow(qPrintable(way + QStringLiteral(", sensor added")))
            << monitoring << false << lead + QStringLiteral("новых модулей не найдено")
            << ended + QStringLiteral("новых модулей не найдено");
    }
}

void TestStaleTables::searchAfterControllerChanged()
{
    QFETCH(bool, monitoring);
    QFETCH(bool, sensorRemoved);
    QFETCH(QString, result);
    QFETCH(QString, logged);
    const MonitoringFor monitor(monitoring);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readAndEdited(c, outcome));
    QVERIFY(c.client.configSaved());
    QVERIFY(changeBehind(c, Behind::Meanwhile, [&]() {
        if (sensorRemoved)
            c.fake.vacateModuleRow(10, 23);
        else
            c.fake.appendModuleRow(10, 150, 0x00ABCDEF, SECT_ACC);
    }));
    const quint16 held = c.fake.lineConfig().SensorCount;

    Said said(c.client);
    QStringList results;
    connect(&c.client, &LantrelClient::taskResult, this, [&](const QString &t) { results << t; });
    // A removed sensor is still on the line: the search finds it.
    c.fake.setCommandBusyTime(RD_SETT_SECT, 0);
    const int datasets = outcome.datasets;
    const int from = c.fake.logPosition();
    c.client.findLineModules();
    QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
    QCOMPARE(c.fake.lineConfig().SensorCount, quint16(sensorRemoved ? held + 1 : held));
    QCOMPARE(results, QStringList(result));
    QVERIFY2(said.log.contains(logged), qPrintable(said.log.join('\n')));
    QCOMPARE(c.client.configSaved(), !sensorRemoved);
    // Without a status the counts are read before the search, not taken from the tables as read.
    int countsRead = -1;
    for (const FakeRequest &r : c.fake.requestsFrom(from)) {
        if (r.function == 20 && r.file() == 8) {
            countsRead = r.position;
            break;
        }
    }
    int searched = -1;
    for (const FakeCommand &command : c.fake.commands()) {
        if (command.code == RD_SETT_SECT && command.position >= from)
            searched = command.position;
    }
    QVERIFY(searched >= 0);
    if (monitoring)
        QVERIFY(countsRead < 0 || countsRead > searched);
    else
        QVERIFY2(countsRead >= 0 && countsRead < searched, qPrintable(QStringLiteral("%1 %2").arg(countsRead).arg(searched)));
}

// With the status telling the module counts, a deletion goes whenever they
// are those of the tables the program holds: after another tool added a
// sensor and took it away again while the program kept its edit over the
// read, and after a deletion of its own, whose counts the status tells from
// then on. Each deletion writes, refuses nothing, and the module is gone
// from the controller.
void TestStaleTables::deletedWhileCountsMatch_data()
{
    QTest::addColumn<bool>("countsBack");   // else a deletion before
    QTest::newRow("counts changed and set back") << true;
    QTest::newRow("two deletions in a row") << false;
}

void TestStaleTables::deletedWhileCountsMatch()
{
    QFETCH(bool, countsBack);
    const MonitoringFor monitor;

    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readAndEdited(c, outcome));
    // `count` status blocks from now on, and no task running after them.
    const auto blocksPass = [&c](int count) {
        const int from = c.fake.logPosition();
        return waitFor([&]() { return statusBlocksFrom(c.fake, from) >= count && !c.client.taskRunning(); });
    };
    // Whatever read the first status block started has ended.
    QVERIFY(blocksPass(2));
    const quint16 sensors = c.fake.lineConfig().SensorCount;
    const auto heldByController = [&c](quint16 address) {
        for (const Konfig_Section_t &r : c.fake.sensors()) {
            if (r.DeviceType != 0 && r.LineAddr == address)
                return true;
        }
        return false;
    };
    const auto deleteSensor = [&](quint16 address) {
        const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(address);
        QVERIFY(line.deviceType == SECT_ACC || line.deviceType == SECT_ACCI);
        QVERIFY(heldByController(address));
        const int writes = outcome.writes;
        c.fake.clearLog();
        c.client.deleteModule(line.deviceType, line.tableIndex, address);
        QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }));
        QCOMPARE(outcome.errors, QStringList());
        QCOMPARE(outcome.writes, writes + 1);
        QVERIFY(!ClientTest::writeRequests(c.fake).isEmpty());
        QVERIFY(!heldByController(address));
        QCOMPARE(c.client.lineModulesModel()->moduleAt(address).deviceType, quint8(0));
    };

    if (countsBack) {
        // The read the new counts bring is declined: the edit stays.
        QSignalSpy asked(&c.client, &LantrelClient::controllerConfigurationChanged);
        c.fake.appendModuleRow(10, 450, 0x00ABCDEF, SECT_ACC);
        QVERIFY(asked.wait(LongWaitMs));
        QVERIFY(blocksPass(1));
        QVERIFY(c.client.hasUnsentEdits());
        // Another tool takes the sensor away again.
        c.fake.vacateModuleRow(10, sensors);
        QCOMPARE(c.fake.lineConfig().SensorCount, sensors);
    } else {
        deleteSensor(5);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(c.fake.lineConfig().SensorCount, quint16(sensors - 1));
    }
    QVERIFY(blocksPass(2));
    deleteSensor(3);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(c.fake.lineConfig().SensorCount, quint16(sensors - (countsBack ? 1 : 2)));
}

// Without the status nothing tells the counts: each deletion reads them
// before its question, the second too, since its own write of the first
// says nothing of what another tool did after it. Another tool adds a sensor
// between the two: the second sends nothing, says why, and the sensor stays.
void TestStaleTables::secondDeletionReadsCounts()
{
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, State([](FakeController &) {}), outcome));
    const quint16 sensors = c.fake.lineConfig().SensorCount;
    // The reads of the line settings before the question and after it (all
    // before, when none was asked).
    const auto countsReads = [&c](int askedAt) {
        QPair<int, int> reads {0, 0};
        for (const FakeRequest &r : c.fake.requests(20, 8))
            ++(askedAt < 0 || r.position < askedAt ? reads.first : reads.second);
        return reads;
    };
    int askedAt = -1;
    const auto deleteSensor = [&](quint16 address) {
        askedAt = -1;
        c.fake.clearLog();
        const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(address);
        QVERIFY(line.deviceType == SECT_ACC || line.deviceType == SECT_ACCI);
        c.client.askFirst(
            [&]() {
                askedAt = c.fake.logPosition();
                return true;
            },
            [&]() { c.client.deleteModule(line.deviceType, line.tableIndex, address); });
    };

    deleteSensor(5);
    QVERIFY(waitFor([&]() { return outcome.writes == 1 && !c.client.taskRunning(); }));
    QCOMPARE(outcome.errors, QStringList());
    QVERIFY(askedAt >= 0);
    QCOMPARE(countsReads(askedAt), qMakePair(1, 0));
    QCOMPARE(c.fake.lineConfig().SensorCount, quint16(sensors - 1));

    const quint32 added = 0x00ABCDEF;
    c.fake.appendModuleRow(10, 450, added, SECT_ACC);
    deleteSensor(3);
    QVERIFY(waitFor([&]() { return (!outcome.errors.isEmpty() || outcome.writes > 1) && !c.client.taskRunning(); }));
    QCOMPARE(askedAt, -1);
    QCOMPARE(countsReads(askedAt), qMakePair(1, 0));
    QCOMPARE(outcome.errors,
             QStringList(QStringLiteral("Операция «Удаление модуля ВТ-Л с адресом 3» не выполнена: в ЦУ-Л изменилось "
                                        "число модулей с тех пор, как программа прочитала или передала его "
                                        "конфигурацию (датчиков: %1 → %2). В ЦУ-Л ничего не передано. Прочитайте "
                                        "конфигурацию из ЦУ-Л командой «Прочитать конфигурацию»")
                             .arg(sensors - 1)
                             .arg(sensors)));
    QCOMPARE(outcome.writes, 1);
    QCOMPARE(ClientTest::writeRequests(c.fake), QStringList());
    QCOMPARE(c.fake.lineConfig().SensorCount, sensors);
    QCOMPARE(c.fake.sensors().at(sensors - 1).SerialNo, added);
    QCOMPARE(c.fake.sensors().at(sensors - 1).LineAddr, quint16(450));
    QCOMPARE(c.client.lineModulesModel()->moduleAt(3).deviceType, quint8(SECT_ACC));
}

QTEST_GUILESS_MAIN(TestStaleTables)
#include "tst_staletables.moc"
