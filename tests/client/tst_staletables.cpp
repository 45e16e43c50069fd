// Module tables the program has not read since the controller changed
// behind them: a deletion, which writes them at once, writes nothing over
// modules the controller gained since, and writes every table whole where
// its counts are those the program holds.

#include <cstring>

#include "clienttestsupport.h"
#include "controllerconfigmodel.h"
#include "controllerstates.h"
#include "linemodulesmodel.h"
#include "staletablesrig.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace ControllerStates;
using namespace StaleTables;

class TestStaleTables : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpQuietEnvironment(m_dir, this); }

    void deletedAfterControllerChanged_data();
    void deletedAfterControllerChanged();
    void deletedWhileCountsMatch_data();
    void deletedWhileCountsMatch();
    void secondDeletionReadsCounts();

private:
    QTemporaryDir m_dir;
};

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
    int askedAt = -1;
    c.client.askFirst(
        [&]() {
            asked << c.client.tablesPicture();
            askedAt = c.fake.logPosition();
            return true;
        },
        [&]() { c.client.deleteModule(line.deviceType, line.tableIndex, 3); });
    QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }));

    // Without the status the controller's counts are read, not guessed; and
    // read again once the question is answered.
    int readsBefore = 0;
    int readsAfter = 0;
    for (const FakeRequest &r : c.fake.requests(20, 8))
        ++(askedAt < 0 || r.position < askedAt ? readsBefore : readsAfter);
    QCOMPARE(readsBefore, monitoring ? 0 : 1);
    QCOMPARE(readsAfter, askedAt < 0 ? 0 : 1);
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
// before its question and again after it, the second too, since its own
// write of the first says nothing of what another tool did after it. Another tool adds a sensor
// between the two: the second sends nothing, says why, and the sensor stays;
// the program reads the tables again.
void TestStaleTables::secondDeletionReadsCounts()
{
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, State([](FakeController &) {}), outcome));
    const quint16 sensors = c.fake.lineConfig().SensorCount;
    // The reads of the line settings before the question and after it (all
    // before, when none was asked).
    int refusedAt = -1;
    const auto countsReads = [&c, &refusedAt](int askedAt) {
        QPair<int, int> reads {0, 0};
        for (const FakeRequest &r : c.fake.requests(20, 8)) {
            if (refusedAt < 0 || r.position < refusedAt)
                ++(askedAt < 0 || r.position < askedAt ? reads.first : reads.second);
        }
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
    QCOMPARE(countsReads(askedAt), qMakePair(1, 1));
    QCOMPARE(c.fake.lineConfig().SensorCount, quint16(sensors - 1));

    const quint32 added = 0x00ABCDEF;
    c.fake.appendModuleRow(10, 450, added, SECT_ACC);
    QObject::connect(&c.client, &LantrelClient::clientError, &c.client, [&]() {
        if (refusedAt < 0)
            refusedAt = c.fake.logPosition();
    });
    const int datasets = outcome.datasets;
    deleteSensor(3);
    // The counts read are a change told: with nothing unsent the tables are
    // read again at once.
    QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
    QCOMPARE(c.client.lineModulesModel()->moduleAt(450).serialNumber, added);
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
