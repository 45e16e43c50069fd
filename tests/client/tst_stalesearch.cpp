// A module search on module tables the program has not read since the
// controller changed behind them: what it is measured against, and what a
// deletion after it writes.

#include "clienttestsupport.h"
#include "controllerconfigmodel.h"
#include "controllerstates.h"
#include "linemodulesmodel.h"
#include "staletablesrig.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace ControllerStates;
using namespace StaleTables;

class TestStaleSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpQuietEnvironment(m_dir, this); }

    void deletedAfterSearch_data();
    void deletedAfterSearch();
    void searchAfterControllerChanged_data();
    void searchAfterControllerChanged();

private:
    QTemporaryDir m_dir;
};

// A module search after the change reads the line settings and the module
// tables again, not the relay modules. Another tool swapped the controller's
// two relay modules meanwhile; what the program held of them before is gone
// with the change, so a deletion that sends the interactions sends the relay
// modules they switch along, and no interaction switches the other module.
void TestStaleSearch::deletedAfterSearch_data()
{
    QTest::addColumn<Behind>("behind");
    QTest::newRow("reconnect") << Behind::Reconnect;
    QTest::newRow("restart") << Behind::Restart;
    QTest::newRow("restore") << Behind::Restore;
}

void TestStaleSearch::deletedAfterSearch()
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
// none the search found, and leaves the memory as saved. Where the
// controller refuses the read of its counts before the search, nothing
// measures it: the result is what the controller holds, and the memory may
// differ from the flash.
void TestStaleSearch::searchAfterControllerChanged_data()
{
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<bool>("sensorRemoved");   // else a sensor added, which is not on the line
    QTest::addColumn<bool>("countsRefused");   // the read of the counts before the search
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("saved");
    const QString lead = QStringLiteral("Поиск линейных модулей - ");
    const QString ended = QStringLiteral("Поиск линейных модулей завершён, ");
    for (bool monitoring : {true, false}) {
        const QString way = monitoring ? QStringLiteral("status") : QStringLiteral("no status");
        QTest::newRow(qPrintable(way + QStringLiteral(", sensor removed")))
            << monitoring << true << false << lead + QStringLiteral("найдено новых модулей: 1")
            << ended + QStringLiteral("найдено новых модулей: 1 (датчиков: 23 → 24)") << false;
        QTest::newRow(qPrintable(way + QStringLiteral(", sensor added")))
            << monitoring << false << false << lead + QStringLiteral("новых модулей не найдено")
            << ended + QStringLiteral("новых модулей не найдено") << true;
    }
    QTest::newRow("no status, sensor removed, counts read refused")
        << false << true << true << lead + QStringLiteral("модулей в ЦУ-Л: 30")
        << ended + QStringLiteral("модулей в ЦУ-Л: 30") << false;
    QTest::newRow("no status, sensor added, counts read refused")
        << false << false << true << lead + QStringLiteral("модулей в ЦУ-Л: 31")
        << ended + QStringLiteral("модулей в ЦУ-Л: 31") << false;
}

void TestStaleSearch::searchAfterControllerChanged()
{
    QFETCH(bool, monitoring);
    QFETCH(bool, sensorRemoved);
    QFETCH(bool, countsRefused);
    QFETCH(QString, result);
    QFETCH(QString, logged);
    QFETCH(bool, saved);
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
    if (countsRefused) {
        FakeInjection refused = FakeInjection::exception(2, 20);
        refused.file = 8;
        c.fake.addInjection(refused);
    }
    const int datasets = outcome.datasets;
    const int from = c.fake.logPosition();
    c.client.findLineModules();
    QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
    QCOMPARE(c.fake.lineConfig().SensorCount, quint16(sensorRemoved ? held + 1 : held));
    QCOMPARE(results, QStringList(result));
    QVERIFY2(said.log.contains(logged), qPrintable(said.log.join('\n')));
    QCOMPARE(c.client.configSaved(), saved);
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

QTEST_GUILESS_MAIN(TestStaleSearch)
#include "tst_stalesearch.moc"
