// Another tool changes the controller's module tables while the program
// waits for the installer: a deletion's question left open, or the line's
// addressing mode, in which no status tells anything. What the program
// writes after the wait is measured against what the controller holds
// after it: another tool's module is neither erased nor written back, a
// refused change leaves the line as it was, and the clearing leaves the
// relay modules as the controller holds them.

#include "clienttestsupport.h"
#include "controllerconfigmodel.h"
#include "controllerstates.h"
#include "linemodulesmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace ControllerStates;

namespace {

const quint32 OtherToolsSensor = 0x00ABCDEF;
const quint32 NewSensor = 0x00ABC0F1;

// How another tool changes the controller's tables.
enum class Change { SensorAdded, SensorRemoved, ScpRemoved, ScpAdded };

void change(FakeController &fake, Change how)
{
    switch (how) {
    case Change::SensorAdded:
        fake.appendModuleRow(10, 450, OtherToolsSensor, SECT_ACC);
        break;
    case Change::SensorRemoved:
        fake.vacateModuleRow(10, 10);   // the sensor at 11, which no deletion here touches
        break;
    case Change::ScpRemoved:
        fake.vacateModuleRow(20, 1);    // the line-protection module at 302
        break;
    case Change::ScpAdded:
        fake.appendModuleRow(20, 350, OtherToolsSensor, SECT_MKZ);
        break;
    }
}

// Two status blocks pass.
bool statusBlocksPass(Connected &c)
{
    const int from = c.fake.logPosition();
    return waitFor([&]() { return statusBlocksFrom(c.fake, from) >= 2; });
}

// Status blocks have told the counts, and whatever read the first started has ended.
bool settled(Connected &c)
{
    return statusBlocksPass(c) && waitFor([&]() { return !c.client.taskRunning(); });
}

bool readAgain(Connected &c, Outcome &outcome)
{
    const int datasets = outcome.datasets;
    c.client.readConfiguration();
    return waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); });
}

// A configuration file saved from what the program read, loaded while connected.
bool loadSavedFile(Connected &c, Outcome &outcome, const QString &path)
{
    if (!c.client.saveConfigFile(path))
        return false;
    const int datasets = outcome.datasets;
    return c.client.loadConfigFile(path)
           && waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); })
           && c.client.fileTablesUnsent();
}

bool startMode(Connected &c)
{
    QSignalSpy started(&c.client, &LantrelClient::addressModeStarted);
    c.client.setAddressingMode(true, false);
    return (started.count() > 0 || started.wait(LongWaitMs)) && started.first().first().toBool();
}

QList<FakeCommand> addressCommands(FakeController &fake)
{
    QList<FakeCommand> out;
    for (const FakeCommand &command : fake.commands()) {
        if (command.code == WR_ADDR_SECT)
            out << command;
    }
    return out;
}

// The fake's line module with this serial number, as the line holds it.
FakeLineModule onLine(const FakeController &fake, quint32 serial)
{
    for (const FakeLineModule &m : fake.lineModules()) {
        if (m.serial == serial)
            return m;
    }
    return {};
}

Konfig_Line_t lineSettings(const QByteArray &bytes)
{
    Konfig_Line_t line;
    QDataStream s(bytes);
    s.setByteOrder(QDataStream::BigEndian);
    s >> line;
    return line;
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestChangesMeanwhile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpQuietEnvironment(m_dir, this); }
    void cleanup() { MonitoringFor::set(false); }

    void changedWhileAsked_data();
    void changedWhileAsked();
    void changedAroundTheMode_data();
    void changedAroundTheMode();
    void modeGoesWithTheController_data();
    void modeGoesWithTheController();
    void clearingKeepsRelayModules_data();
    void clearingKeepsRelayModules();

private:
    QTemporaryDir m_dir;
};

// The deletion's question stays open while another tool adds or removes a
// sensor. "Да" sends nothing, over the program's own tables and over a
// file's alike: the counts are those told after the answer (read again when
// no status came since), and they are not those the question was asked on.
void TestChangesMeanwhile::changedWhileAsked_data()
{
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<Change>("how");
    QTest::addColumn<bool>("file");   // a file loaded while connected
    QTest::addColumn<QString>("counts");

    for (bool monitoring : {false, true}) {
        for (bool file : {false, true}) {
            const QString name = QStringLiteral("%1, %2").arg(monitoring ? QStringLiteral("status")
                                                                         : QStringLiteral("no status"),
                                                              file ? QStringLiteral("file") : QStringLiteral("read"));
            QTest::newRow(qPrintable(name + QStringLiteral(", sensor added")))
                << monitoring << Change::SensorAdded << file << QStringLiteral("датчиков: 24 → 25");
            QTest::newRow(qPrintable(name + QStringLiteral(", sensor removed")))
                << monitoring << Change::SensorRemoved << file << QStringLiteral("датчиков: 24 → 23");
        }
    }
}

void TestChangesMeanwhile::changedWhileAsked()
{
    QFETCH(bool, monitoring);
    QFETCH(Change, how);
    QFETCH(bool, file);
    QFETCH(QString, counts);
    const MonitoringFor monitor(monitoring);

    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, State([](FakeController &) {}), outcome));
    if (file)
        QVERIFY(loadSavedFile(c, outcome, m_dir.filePath(QStringLiteral("asked.xml"))));
    if (monitoring)
        QVERIFY(settled(c));

    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(3);
    QHash<int, QByteArray> meanwhile;
    int asked = 0;
    const int errors = outcome.errors.size();
    const int writes = outcome.writes;
    c.fake.clearLog();
    c.client.askFirst(
        [&]() {
            ++asked;
            change(c.fake, how);
            meanwhile = configurationBytes(c.fake);
            // The installer takes a while: with monitoring a status block or
            // two come meanwhile.
            if (monitoring)
                [&]() { QVERIFY(statusBlocksPass(c)); }();
            return true;
        },
        [&]() { c.client.deleteModule(line.deviceType, line.tableIndex, 3); });
    QVERIFY(waitFor([&]() { return outcome.errors.size() > errors || outcome.writes > writes; }));

    QCOMPARE(asked, 1);
    QCOMPARE(outcome.errors.mid(errors),
             QStringList(QStringLiteral("Операция «Удаление модуля ВТ-Л с адресом 3» не выполнена: пока был открыт "
                                        "вопрос, в ЦУ-Л изменилось число модулей (%1). В ЦУ-Л ничего не передано")
                             .arg(counts)));
    QCOMPARE(writeRequests(c.fake), QStringList());
    const QString differ = filesDiffer(meanwhile, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
}

// The addressing mode reads no status. Another tool changes the controller
// before the mode (its start reads the counts and says so) or during it:
// the mode's deletion, its giving an address to a module of another kind
// (which deletes the one there), and a second deletion after a change
// between the two each read the counts for themselves and send nothing;
// no module gets an address on the line.
enum class Way { Deletion, GivenAddress, SecondDeletion };
Q_DECLARE_METATYPE(Way)

void TestChangesMeanwhile::changedAroundTheMode_data()
{
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<bool>("beforeTheMode");
    QTest::addColumn<Change>("how");
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("counts");

    const QString added = QStringLiteral("датчиков: 24 → 25");
    for (bool monitoring : {false, true}) {
        const QString status = monitoring ? QStringLiteral("status") : QStringLiteral("no status");
        QTest::newRow(qPrintable(status + QStringLiteral(", sensor added, deletion")))
            << monitoring << false << Change::SensorAdded << Way::Deletion << added;
        QTest::newRow(qPrintable(status + QStringLiteral(", sensor added, address given")))
            << monitoring << false << Change::SensorAdded << Way::GivenAddress << added;
        QTest::newRow(qPrintable(status + QStringLiteral(", sensor added, second deletion")))
            << monitoring << false << Change::SensorAdded << Way::SecondDeletion << QStringLiteral("датчиков: 23 → 24");
    }
    QTest::newRow("sensor removed, deletion")
        << false << false << Change::SensorRemoved << Way::Deletion << QStringLiteral("датчиков: 24 → 23");
    QTest::newRow("sensor removed, address given")
        << false << false << Change::SensorRemoved << Way::GivenAddress << QStringLiteral("датчиков: 24 → 23");
    // The line settings would count a line-protection record no longer there.
    QTest::newRow("line protection removed, deletion")
        << false << false << Change::ScpRemoved << Way::Deletion << QStringLiteral("ТЗ-Л: 2 → 1");
    QTest::newRow("line protection removed, address given")
        << false << false << Change::ScpRemoved << Way::GivenAddress << QStringLiteral("ТЗ-Л: 2 → 1");
    QTest::newRow("line protection added before the mode, address given")
        << false << true << Change::ScpAdded << Way::GivenAddress << QStringLiteral("ТЗ-Л: 2 → 3");
}

void TestChangesMeanwhile::changedAroundTheMode()
{
    QFETCH(bool, monitoring);
    QFETCH(bool, beforeTheMode);
    QFETCH(Change, how);
    QFETCH(Way, way);
    QFETCH(QString, counts);
    const MonitoringFor monitor(monitoring);

    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, State([](FakeController &) {}), outcome));
    if (monitoring)
        QVERIFY(settled(c));
    if (beforeTheMode)
        change(c.fake, how);
    const int notices = outcome.notices.size();
    QVERIFY(startMode(c));
    // Its start says what it found; nothing, where the tables still fit.
    const QString found = QStringLiteral("В ЦУ-Л изменилось число модулей с тех пор, как программа прочитала или "
                                         "передала его конфигурацию (%1).")
                              .arg(counts);
    if (beforeTheMode) {
        QVERIFY(waitFor([&]() { return outcome.notices.size() > notices; }));
        QVERIFY2(outcome.notices.last().startsWith(found), qPrintable(outcome.notices.last()));
    }
    QCOMPARE(outcome.notices.size(), notices + (beforeTheMode ? 1 : 0));

    const auto deleteAt = [&](quint16 address) {
        const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(address);
        c.client.askFirst([]() { return true; },
                          [&]() { c.client.deleteModule(line.deviceType, line.tableIndex, address); });
    };
    if (way == Way::SecondDeletion) {
        const int writes = outcome.writes;
        deleteAt(5);
        QVERIFY(waitFor([&]() { return outcome.writes > writes && !c.client.taskRunning(); }));
        QCOMPARE(outcome.errors, QStringList());
    }
    if (!beforeTheMode)
        change(c.fake, how);
    const QHash<int, QByteArray> meanwhile = configurationBytes(c.fake);
    c.fake.addLineModule({NewSensor, 0, SECT_ACC});
    c.fake.clearLog();
    c.fake.clearCommands();
    const int errors = outcome.errors.size();
    const int writes = outcome.writes;
    QString operation;
    if (way == Way::GivenAddress) {
        operation = QStringLiteral("Удаление модуля ПС-Л с адресом 201");
        QVERIFY(!giveAddressInMode(c, 201, SECT_ACC, NewSensor));
    } else {
        operation = QStringLiteral("Удаление модуля ВТ-Л с адресом 3");
        deleteAt(3);
    }
    QVERIFY(waitFor([&]() { return (outcome.errors.size() > errors || outcome.writes > writes) && !c.client.taskRunning(); }));

    const QString words = outcome.errors.value(errors);
    QVERIFY2(words.startsWith(QStringLiteral("Операция «%1» не выполнена: в ЦУ-Л изменилось число модулей с тех пор, "
                                             "как программа прочитала или передала его конфигурацию (%2). В ЦУ-Л "
                                             "ничего не передано.")
                                  .arg(operation, counts)),
             qPrintable(words));
    QCOMPARE(outcome.errors.size(), errors + 1);
    QCOMPARE(writeRequests(c.fake), QStringList());
    const QString differ = filesDiffer(meanwhile, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
    // The line is as it was: the new module has no address, the old one keeps its own.
    QCOMPARE(addressCommands(c.fake).size(), 0);
    QCOMPARE(onLine(c.fake, NewSensor).lineAddr, quint16(0));
    QCOMPARE(c.client.lineModulesModel()->moduleAt(201).deviceType, quint8(SECT_MVV));
    QVERIFY(c.client.addressingMode());
}

// The addressing mode ends with the controller: the link lost and made
// again, or the restart that ends it. Nothing of it stays with the program:
// with no status a deletion after another tool's change reads the counts
// first and is refused.
void TestChangesMeanwhile::modeGoesWithTheController_data()
{
    QTest::addColumn<bool>("linkLost");   // else the mode's restart
    QTest::newRow("link lost") << true;
    QTest::newRow("restart") << false;
}

void TestChangesMeanwhile::modeGoesWithTheController()
{
    QFETCH(bool, linkLost);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, State([](FakeController &) {}), outcome));
    QVERIFY(startMode(c));

    if (linkLost) {
        QSignalSpy stopped(&c.client, &LantrelClient::driverStopped);
        c.fake.dropConnections();
        c.fake.refuseConnections(60000);
        QVERIFY(stopped.wait(LongWaitMs));
        c.fake.refuseConnections(0);
        QVERIFY(connectClient(c.client));
        // The read on connecting, as the main window asks for it.
        QVERIFY(readAgain(c, outcome));
    } else {
        c.fake.setRestartDelays(50, 200);
        QSignalSpy rebooted(&c.client, &LantrelClient::deviceRebooted);
        c.client.rebootController();
        QVERIFY(rebooted.wait(LongWaitMs));
        // The read that follows the restart.
        const int datasets = outcome.datasets;
        QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
    }
    QVERIFY(!c.client.addressingMode());

    c.fake.appendModuleRow(10, 450, OtherToolsSensor, SECT_ACC);
    const QHash<int, QByteArray> meanwhile = configurationBytes(c.fake);
    c.fake.clearLog();
    const int errors = outcome.errors.size();
    const int writes = outcome.writes;
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(3);
    c.client.deleteModule(line.deviceType, line.tableIndex, 3);
    QVERIFY(waitFor([&]() { return (outcome.errors.size() > errors || outcome.writes > writes) && !c.client.taskRunning(); }));

    QCOMPARE(c.fake.requests(20, 8).size(), 1);
    QVERIFY2(outcome.errors.value(errors).contains(QStringLiteral("(датчиков: 24 → 25)")),
             qPrintable(outcome.errors.value(errors)));
    QCOMPARE(writeRequests(c.fake), QStringList());
    const QString differ = filesDiffer(meanwhile, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
}

// A file loaded while connected holds one relay module more, or one fewer,
// than the controller. The clearing writes no relay-module table: the
// controller keeps its relay modules, and its line settings their count,
// in memory and in the flash the clearing saves to.
void TestChangesMeanwhile::clearingKeepsRelayModules_data()
{
    QTest::addColumn<bool>("fileHasMore");
    QTest::newRow("one more in the file") << true;
    QTest::newRow("one fewer in the file") << false;
}

void TestChangesMeanwhile::clearingKeepsRelayModules()
{
    QFETCH(bool, fileHasMore);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, State([](FakeController &) {}), outcome));
    const auto addThird = [&c]() {
        Konfig_Modul_t third = c.fake.record<Konfig_Modul_t>(17, 1);
        third.IPAddr = QHostAddress(QStringLiteral("192.168.0.62")).toIPv4Address();
        third.LineAddr = 103;
        c.fake.setRecord(17, 2, third);
        Konfig_Line_t line = c.fake.lineConfig();
        line.RelayCount = 3;
        c.fake.setLineConfig(line);
    };
    const QHash<int, QByteArray> generated = configurationBytes(c.fake);
    if (fileHasMore) {
        addThird();
        QVERIFY(readAgain(c, outcome));
    }
    const QString path = m_dir.filePath(QStringLiteral("relays.xml"));
    QVERIFY(c.client.saveConfigFile(path));
    if (fileHasMore) {
        for (auto it = generated.cbegin(); it != generated.cend(); ++it)
            c.fake.setFileBytes(it.key(), it.value());
    } else {
        addThird();
    }
    QVERIFY(readAgain(c, outcome));
    const quint8 relayCount = c.fake.lineConfig().RelayCount;
    QCOMPARE(relayCount, quint8(fileHasMore ? 2 : 3));
    const QByteArray relays = c.fake.fileBytes(17);
    const int datasets = outcome.datasets;
    QVERIFY(c.client.loadConfigFile(path));
    QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
    QCOMPARE(c.client.controllerConfigModel()->lineConfig.RelayCount, quint8(fileHasMore ? 3 : 2));

    const int writes = outcome.writes;
    c.client.clearModulesConfig();
    QVERIFY(waitFor([&]() { return outcome.writes > writes && !c.client.taskRunning(); }));
    QCOMPARE(outcome.errors, QStringList());

    QCOMPARE(c.fake.lineConfig().SensorCount, quint16(0));
    QCOMPARE(c.fake.lineConfig().RelayCount, relayCount);
    QCOMPARE(c.fake.fileBytes(17), relays);
    // The flash the clearing saved to.
    QCOMPARE(lineSettings(c.fake.flashFileBytes(8)).SensorCount, quint16(0));
    QCOMPARE(lineSettings(c.fake.flashFileBytes(8)).RelayCount, relayCount);
    QCOMPARE(c.fake.flashFileBytes(17), relays);
}

QTEST_GUILESS_MAIN(TestChangesMeanwhile)
#include "tst_changesmeanwhile.moc"
