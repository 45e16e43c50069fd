// Another tool changes the controller's module tables while the program
// waits for the installer: a deletion's question left open, or the line's
// addressing mode, in which no status tells anything. What the program
// writes after the wait is measured against what the controller holds
// after it: another tool's module is neither erased nor written back, a
// refused change leaves the line as it was, and the clearing leaves the
// relay modules as the controller holds them.

#include <QSet>

#include "clienttestsupport.h"
#include "controllerconfigmodel.h"
#include "controllerstates.h"
#include "iomodulesconfigmodel.h"
#include "linemodulesmodel.h"
#include "relaymodulesconfigmodel.h"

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

// Connected, and the generated tables read; then a file saved from them
// loaded while connected, where a path is given; with monitoring, status
// blocks have told the counts.
bool readTables(Connected &c, Outcome &outcome, bool monitoring = false, const QString &file = QString())
{
    return readInState(c, State([](FakeController &) {}), outcome)
           && (file.isEmpty() || loadSavedFile(c, outcome, file)) && (!monitoring || settled(c));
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

// The place in the fake's log where the client told its first error from now on.
struct FirstErrorAt
{
    int position = -1;
    explicit FirstErrorAt(Connected &c)
    {
        QObject::connect(&c.client, &LantrelClient::clientError, &c.client, [this, &c]() {
            if (position < 0)
                position = c.fake.logPosition();
        });
    }
};

// Reads of the line settings in the fake's log before `position` (all for -1).
int lineReads(const FakeController &fake, int position)
{
    int n = 0;
    for (const FakeRequest &r : fake.requests(20, 8))
        n += position < 0 || r.position < position ? 1 : 0;
    return n;
}

// The place in the fake's log of the first read of this file from `from`
// on; -1 for none.
int firstReadOf(const FakeController &fake, int file, int from)
{
    for (const FakeRequest &r : fake.requestsFrom(from)) {
        if (r.function == 20 && r.file() == file)
            return r.position;
    }
    return -1;
}

Konfig_Line_t lineSettings(const QByteArray &bytes)
{
    Konfig_Line_t line;
    QDataStream s(bytes);
    s.setByteOrder(QDataStream::BigEndian);
    s >> line;
    return line;
}

// The records of a table of the fake's, and one set in it.
template <typename Record>
Record fakeRecord(const FakeController &fake, int file, int row)
{
    return fake.record<Record>(file, row);
}

// The relay-module slots the program shows, as their addresses.
QStringList shownRelayModules(LantrelClient &client)
{
    QStringList out;
    for (quint16 slot = 0; slot < 4; ++slot) {
        if (client.relayModulesConfigModel()->indexOf(slot).isValid())
            out << QStringLiteral("%1 %2").arg(slot).arg(client.relayModulesConfigModel()->moduleByIndex(slot).ipAddress);
    }
    return out;
}

// The relay-module slots the fake holds, as their addresses.
QStringList heldRelayModules(const FakeController &fake)
{
    QStringList out;
    const QVector<Konfig_Modul_t> relays = fake.relayModules();
    for (int slot = 0; slot < relays.size(); ++slot) {
        if (relays.at(slot).IPAddr != 0)
            out << QStringLiteral("%1 %2").arg(slot).arg(QHostAddress(relays.at(slot).IPAddr).toString());
    }
    return out;
}

// The records of the relay modules the fake holds, slot by slot; an empty
// slot is nothing, whatever bytes it keeps.
QStringList relayModuleRecords(const FakeController &fake)
{
    QStringList out;
    const QVector<Konfig_Modul_t> relays = fake.relayModules();
    for (int slot = 0; slot < relays.size(); ++slot) {
        out << (relays.at(slot).IPAddr != 0 ? QString::fromLatin1(FakeController::encode(relays.at(slot)).toHex())
                                             : QString());
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestChangesMeanwhile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpQuietEnvironment(m_dir, this); }
    void cleanup()
    {
        MonitoringFor::set(false);
        appSettings->remove(QStringLiteral("Driver/ResponseTimeout"));
        appSettings->sync();
    }

    void changedWhileAsked_data();
    void changedWhileAsked();
    void changedAndBackWhileAsked_data();
    void changedAndBackWhileAsked();
    void countsServeOneTask_data();
    void countsServeOneTask();
    void refusalTellsTheChange_data();
    void refusalTellsTheChange();
    void answerAfterTheWaitEnded();
    void changedAroundTheMode_data();
    void changedAroundTheMode();
    void modeGoesWithTheController_data();
    void modeGoesWithTheController();
    void clearingKeepsRelayModules_data();
    void clearingKeepsRelayModules();
    void rowsChangedWhileAsked_data();
    void rowsChangedWhileAsked();
    void rowsUnchangedGo_data();
    void rowsUnchangedGo();
    void writesLeaveTheControllersSettings_data();
    void writesLeaveTheControllersSettings();
    void clearingSendsNothingUnread_data();
    void clearingSendsNothingUnread();
    void lateAnswerLeavesCountsUnread();
    void lateTablesGoNowhere();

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
    QVERIFY(readTables(c, outcome, monitoring, file ? m_dir.filePath(QStringLiteral("asked.xml")) : QString()));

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

// With monitoring the status tells every change while the deletion's
// question is open: another tool takes a module away and puts another of
// the same kind in, and the counts come back to those the question was
// asked on. "Да" sends nothing all the same: the tables would erase the new
// module and write the old one back.
enum class Swap { Sensor, IoModule };
Q_DECLARE_METATYPE(Swap)

void TestChangesMeanwhile::changedAndBackWhileAsked_data()
{
    QTest::addColumn<Swap>("swap");
    QTest::addColumn<bool>("file");   // a file loaded while connected

    QTest::newRow("sensor, read") << Swap::Sensor << false;
    QTest::newRow("sensor, file") << Swap::Sensor << true;
    QTest::newRow("I/O module, read") << Swap::IoModule << false;
}

void TestChangesMeanwhile::changedAndBackWhileAsked()
{
    QFETCH(Swap, swap);
    QFETCH(bool, file);
    const MonitoringFor monitor(true);

    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readTables(c, outcome, true, file ? m_dir.filePath(QStringLiteral("swapped.xml")) : QString()));

    const Konfig_Line_t held = c.fake.lineConfig();
    const QString counts = swap == Swap::Sensor
        ? QStringLiteral("датчиков: %1 → %2 → %1").arg(held.SensorCount).arg(held.SensorCount - 1)
        : QStringLiteral("ПС-Л: %1 → %2 → %1").arg(held.IoCount).arg(held.IoCount - 1);
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(3);
    QHash<int, QByteArray> meanwhile;
    const int errors = outcome.errors.size();
    const int writes = outcome.writes;
    c.fake.clearLog();
    c.client.askFirst(
        [&]() {
            if (swap == Swap::Sensor)
                c.fake.vacateModuleRow(10, 10);   // the sensor at 11
            else
                c.fake.vacateModuleRow(15, 1);    // the second I/O module
            [&]() { QVERIFY(statusBlocksPass(c)); }();
            if (swap == Swap::Sensor)
                c.fake.appendModuleRow(10, 450, OtherToolsSensor, SECT_ACC);
            else
                c.fake.appendModuleRow(15, 460, OtherToolsSensor, SECT_MVV);
            meanwhile = configurationBytes(c.fake);
            [&]() { QVERIFY(statusBlocksPass(c)); }();
            return true;
        },
        [&]() { c.client.deleteModule(line.deviceType, line.tableIndex, 3); });
    QVERIFY(waitFor([&]() { return outcome.errors.size() > errors || outcome.writes > writes; }));

    QCOMPARE(c.fake.lineConfig().SensorCount, held.SensorCount);
    QCOMPARE(c.fake.lineConfig().IoCount, held.IoCount);
    QCOMPARE(outcome.errors.mid(errors),
             QStringList(QStringLiteral("Операция «Удаление модуля ВТ-Л с адресом 3» не выполнена: пока был открыт "
                                        "вопрос, в ЦУ-Л изменилось число модулей (%1). В ЦУ-Л ничего не передано")
                             .arg(counts)));
    QCOMPARE(outcome.writes, writes);
    QCOMPARE(writeRequests(c.fake), QStringList());
    const QString differ = filesDiffer(meanwhile, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
}

// Without a status the counts a task read serve that task alone. A module
// search reads them and then fails; another tool changes the controller;
// the next task, a search or a deletion, reads them again before it sends
// anything: the search tells what it found against the counts it read, and
// the deletion is refused before its question, in words that say the
// controller changed since the program read it.
void TestChangesMeanwhile::countsServeOneTask_data()
{
    QTest::addColumn<bool>("searchNext");   // else a deletion
    QTest::newRow("search, then search") << true;
    QTest::newRow("search, then deletion") << false;
}

void TestChangesMeanwhile::countsServeOneTask()
{
    QFETCH(bool, searchNext);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readTables(c, outcome));
    const quint16 sensors = c.fake.lineConfig().SensorCount;
    QStringList results;
    connect(&c.client, &LantrelClient::taskResult, this, [&](const QString &t) { results << t; });

    c.fake.setCommandBusyTime(RD_SETT_SECT, 0);
    c.fake.failCommand(RD_SETT_SECT);
    c.fake.clearLog();
    c.client.findLineModules();
    QVERIFY(waitFor([&]() { return !outcome.errors.isEmpty() && !c.client.taskRunning(); }));
    QCOMPARE(lineReads(c.fake, -1), 1);

    // Another tool adds a sensor to the tables, and one more is on the line
    // at an address no table holds.
    c.fake.appendModuleRow(10, 450, OtherToolsSensor, SECT_ACC);
    c.fake.addLineModule({NewSensor, 451, SECT_ACC});
    const QHash<int, QByteArray> changed = configurationBytes(c.fake);
    const int errors = outcome.errors.size();
    const int datasets = outcome.datasets;
    c.fake.clearLog();
    const int from = c.fake.logPosition();
    if (searchNext) {
        c.client.findLineModules();
        QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
        QCOMPARE(outcome.errors.mid(errors), QStringList());
        QCOMPARE(results.last(), QStringLiteral("Поиск линейных модулей - найдено новых модулей: 1"));
        QCOMPARE(c.fake.lineConfig().SensorCount, quint16(sensors + 2));
        // The counts were read before the search's command.
        int searched = -1;
        for (const FakeCommand &command : c.fake.commands()) {
            if (command.code == RD_SETT_SECT && command.position >= from)
                searched = command.position;
        }
        QVERIFY(searched >= 0);
        QVERIFY(lineReads(c.fake, searched) >= 1);
        return;
    }

    FirstErrorAt refused(c);
    int asked = 0;
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(3);
    c.client.askFirst([&]() { return ++asked, true; },
                      [&]() { c.client.deleteModule(line.deviceType, line.tableIndex, 3); });
    QVERIFY(waitFor([&]() { return outcome.errors.size() > errors && !c.client.taskRunning(); }));
    QCOMPARE(asked, 0);
    QCOMPARE(lineReads(c.fake, refused.position), 1);
    const QString words = outcome.errors.value(errors);
    QVERIFY2(words.startsWith(QStringLiteral("Операция «Удаление модуля ВТ-Л с адресом 3» не выполнена: в ЦУ-Л "
                                             "изменилось число модулей с тех пор, как программа прочитала или "
                                             "передала его конфигурацию (датчиков: %1 → %2).")
                                  .arg(sensors)
                                  .arg(sensors + 1)),
             qPrintable(words));
    QCOMPARE(writeRequests(c.fake), QStringList());
    const QString differ = filesDiffer(changed, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
}

// Without a status the counts a deletion read, unlike those of the tables,
// are a change told as the status would tell it: with nothing unsent the
// tables are read again at once; with an unsent edit nothing is read and
// the windows are told once, to ask or to show that the controller changed.
void TestChangesMeanwhile::refusalTellsTheChange_data()
{
    QTest::addColumn<bool>("edited");
    QTest::newRow("nothing unsent") << false;
    QTest::newRow("an unsent edit") << true;
}

void TestChangesMeanwhile::refusalTellsTheChange()
{
    QFETCH(bool, edited);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readTables(c, outcome));
    if (edited) {
        quint16 index = 0;
        c.client.addModule(SECT_ACC, NewSensor, 460, index);
        QVERIFY(c.client.hasUnsentEdits());
    }
    QSignalSpy told(&c.client, &LantrelClient::controllerConfigurationChanged);
    c.fake.appendModuleRow(10, 450, OtherToolsSensor, SECT_ACC);
    const int datasets = outcome.datasets;
    FirstErrorAt refused(c);
    c.fake.clearLog();
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(3);
    c.client.deleteModule(line.deviceType, line.tableIndex, 3);
    QVERIFY(waitFor([&]() { return !outcome.errors.isEmpty() && !c.client.taskRunning(); }));
    QCOMPARE(writeRequests(c.fake), QStringList());

    if (!edited) {
        QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
        QCOMPARE(c.client.lineModulesModel()->moduleAt(450).serialNumber, OtherToolsSensor);
        QCOMPARE(told.count(), 0);
        return;
    }
    QVERIFY(told.count() == 1 || told.wait(LongWaitMs));
    QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }));
    // Only the counts were read: the edit stays, and the change stays told
    // until the tables are read.
    QCOMPARE(outcome.datasets, datasets);
    QCOMPARE(lineReads(c.fake, -1), 1);
    QCOMPARE(c.fake.requests(20, 10).size(), 0);
    QCOMPARE(c.client.lineModulesModel()->moduleAt(460).serialNumber, NewSensor);
    QCOMPARE(c.client.tablesPicture(), LantrelClient::TablesPicture::Unread);
    // Another task and its end tell it no more.
    const int errors = outcome.errors.size();
    c.client.deleteModule(line.deviceType, line.tableIndex, 3);
    QVERIFY(waitFor([&]() { return outcome.errors.size() > errors && !c.client.taskRunning(); }));
    QCOMPARE(told.count(), 1);
}

// The window gave up waiting for the addressing mode while the mode's read
// of the counts was under way; its answer comes after the task ended. It
// tells the counts as they were, for no task: the tables another tool
// changed are not taken for the controller's, they are read again.
void TestChangesMeanwhile::answerAfterTheWaitEnded()
{
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readTables(c, outcome));
    const quint16 sensors = c.fake.lineConfig().SensorCount;
    c.fake.appendModuleRow(10, 450, OtherToolsSensor, SECT_ACC);
    FakeInjection slow = FakeInjection::make(FakeInjection::Delay, 20, 1, 5000);
    slow.file = 8;
    c.fake.addInjection(slow);
    const int from = c.fake.logPosition();
    c.client.setAddressingMode(true, false);
    QVERIFY(waitFor([&]() { return firstReadOf(c.fake, 8, from) >= 0; }));
    const int datasets = outcome.datasets;
    c.client.abandonAwaitedTask();
    QVERIFY(!c.client.taskRunning());
    QCOMPARE(c.client.controllerConfigModel()->lineConfig.SensorCount, sensors);

    QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
    QCOMPARE(c.client.controllerConfigModel()->lineConfig.SensorCount, quint16(sensors + 1));
    QCOMPARE(c.client.lineModulesModel()->moduleAt(450).serialNumber, OtherToolsSensor);
    QCOMPARE(c.fake.requests(21).size(), 0);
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
    QVERIFY(readTables(c, outcome, monitoring));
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
    QVERIFY(readTables(c, outcome));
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
    const int datasets = outcome.datasets;
    int refusedAt = -1;
    QObject::connect(&c.client, &LantrelClient::clientError, &c.client, [&]() {
        if (refusedAt < 0)
            refusedAt = c.fake.logPosition();
    });
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(3);
    c.client.deleteModule(line.deviceType, line.tableIndex, 3);
    // Refused, and the tables read again after it.
    QVERIFY(waitFor([&]() { return (outcome.errors.size() > errors || outcome.writes > writes)
                                   && outcome.datasets > datasets && !c.client.taskRunning(); }));

    int countsReads = 0;
    for (const FakeRequest &r : c.fake.requests(20, 8))
        countsReads += r.position < refusedAt ? 1 : 0;
    QCOMPARE(countsReads, 1);
    QCOMPARE(c.client.lineModulesModel()->moduleAt(450).serialNumber, OtherToolsSensor);
    QVERIFY2(outcome.errors.value(errors).contains(QStringLiteral("(датчиков: 24 → 25)")),
             qPrintable(outcome.errors.value(errors)));
    QCOMPARE(writeRequests(c.fake), QStringList());
    const QString differ = filesDiffer(meanwhile, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
}

// The clearing writes no relay-module table: the controller keeps its relay
// modules, and its line settings their count and its line mode, as it holds
// them when the clearing starts, in memory and in the flash the clearing
// saves to. The program's tables may say otherwise: a file loaded while
// connected holds one relay module more or one fewer, or another tool added
// or took away a relay module, or changed the line mode, after the read.
enum class Relays { FileHasMore, FileHasFewer, OtherToolAdded, OtherToolRemoved, OtherToolsLineMode };
Q_DECLARE_METATYPE(Relays)

void TestChangesMeanwhile::clearingKeepsRelayModules_data()
{
    QTest::addColumn<Relays>("relays");
    QTest::newRow("one more in the file") << Relays::FileHasMore;
    QTest::newRow("one fewer in the file") << Relays::FileHasFewer;
    QTest::newRow("another tool added one after the read") << Relays::OtherToolAdded;
    QTest::newRow("another tool took one away after the read") << Relays::OtherToolRemoved;
    QTest::newRow("another tool changed the line mode after the read") << Relays::OtherToolsLineMode;
}

void TestChangesMeanwhile::clearingKeepsRelayModules()
{
    QFETCH(Relays, relays);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readTables(c, outcome));
    const auto setRelayCount = [&c](quint8 count) {
        Konfig_Line_t line = c.fake.lineConfig();
        line.RelayCount = count;
        c.fake.setLineConfig(line);
    };
    const auto addThird = [&]() {
        Konfig_Modul_t third = c.fake.record<Konfig_Modul_t>(17, 1);
        third.IPAddr = QHostAddress(QStringLiteral("192.168.0.62")).toIPv4Address();
        third.LineAddr = 103;
        c.fake.setRecord(17, 2, third);
        setRelayCount(3);
    };
    const auto removeSecond = [&]() {
        c.fake.setRecord(17, 1, Konfig_Modul_t());
        setRelayCount(1);
    };
    QCOMPARE(c.fake.lineConfig().RelayCount, quint8(2));

    switch (relays) {
    case Relays::FileHasMore:
    case Relays::FileHasFewer: {
        const bool more = relays == Relays::FileHasMore;
        const QHash<int, QByteArray> generated = configurationBytes(c.fake);
        if (more) {
            addThird();
            QVERIFY(readAgain(c, outcome));
        }
        const QString path = m_dir.filePath(QStringLiteral("relays.xml"));
        QVERIFY(c.client.saveConfigFile(path));
        if (more) {
            for (auto it = generated.cbegin(); it != generated.cend(); ++it)
                c.fake.setFileBytes(it.key(), it.value());
        } else {
            addThird();
        }
        QVERIFY(readAgain(c, outcome));
        const int datasets = outcome.datasets;
        QVERIFY(c.client.loadConfigFile(path));
        QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
        QCOMPARE(c.client.controllerConfigModel()->lineConfig.RelayCount, quint8(more ? 3 : 2));
        QCOMPARE(c.fake.lineConfig().RelayCount, quint8(more ? 2 : 3));
        break;
    }
    case Relays::OtherToolAdded:
        addThird();
        break;
    case Relays::OtherToolRemoved:
        removeSecond();
        break;
    case Relays::OtherToolsLineMode: {
        Konfig_Line_t line = c.fake.lineConfig();
        line.LineMode = quint8(line.LineMode == 0 ? 1 : 0);
        c.fake.setLineConfig(line);
        break;
    }
    }
    const Konfig_Line_t held = c.fake.lineConfig();
    const QByteArray relayTable = c.fake.fileBytes(17);

    const int writes = outcome.writes;
    c.client.clearModulesConfig();
    QVERIFY(waitFor([&]() { return outcome.writes > writes && !c.client.taskRunning(); }));
    QCOMPARE(outcome.errors, QStringList());

    QCOMPARE(c.fake.lineConfig().SensorCount, quint16(0));
    QCOMPARE(c.fake.lineConfig().RelayCount, held.RelayCount);
    QCOMPARE(c.fake.lineConfig().LineMode, held.LineMode);
    QCOMPARE(c.fake.fileBytes(17), relayTable);
    // The flash the clearing saved to.
    QCOMPARE(lineSettings(c.fake.flashFileBytes(8)).SensorCount, quint16(0));
    QCOMPARE(lineSettings(c.fake.flashFileBytes(8)).RelayCount, held.RelayCount);
    QCOMPARE(lineSettings(c.fake.flashFileBytes(8)).LineMode, held.LineMode);
    QCOMPARE(c.fake.flashFileBytes(17), relayTable);
}

// Another tool changes records of the tables a deletion writes while its
// question is open, and leaves the counts as they were: it takes the sensor
// at 11 away and puts another in (no status between the two tells it, with
// monitoring off or in the addressing mode), or edits a row, which no
// status tells at all. "Да" sends nothing: the tables the deletion writes
// are read again and hold other records than the program read. The
// refusal is told as a change of the counts is: the tables are read again,
// or, with an unsent edit, the windows are told to ask.
enum class RowChange { SensorSwapped, SensorEdited, IoEdited };
Q_DECLARE_METATYPE(RowChange)

void TestChangesMeanwhile::rowsChangedWhileAsked_data()
{
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<Way>("way");
    QTest::addColumn<RowChange>("how");
    QTest::addColumn<bool>("edited");   // an unsent edit is at stake
    QTest::addColumn<QString>("changed");

    const QString sensor11 = QStringLiteral("запись 11 таблицы модулей ВТ-Л и ВС-Л");
    const QString sensor5 = QStringLiteral("запись 5 таблицы модулей ВТ-Л и ВС-Л");
    QTest::newRow("no status, sensor swapped, deletion")
        << false << Way::Deletion << RowChange::SensorSwapped << false << sensor11;
    QTest::newRow("no status, sensor swapped, deletion, unsent edit")
        << false << Way::Deletion << RowChange::SensorSwapped << true << sensor11;
    QTest::newRow("no status, sensor edited, deletion")
        << false << Way::Deletion << RowChange::SensorEdited << false << sensor5;
    QTest::newRow("status, sensor edited, deletion")
        << true << Way::Deletion << RowChange::SensorEdited << false << sensor5;
    QTest::newRow("mode, sensor swapped, address given")
        << false << Way::GivenAddress << RowChange::SensorSwapped << false << sensor11;
    QTest::newRow("mode, I/O module edited, address given")
        << false << Way::GivenAddress << RowChange::IoEdited << false
        << QStringLiteral("запись 3 таблицы модулей ПС-Л");
}

void TestChangesMeanwhile::rowsChangedWhileAsked()
{
    QFETCH(bool, monitoring);
    QFETCH(Way, way);
    QFETCH(RowChange, how);
    QFETCH(bool, edited);
    QFETCH(QString, changed);
    const MonitoringFor monitor(monitoring);

    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readTables(c, outcome, monitoring));
    if (edited) {
        quint16 index = 0;
        c.client.addModule(SECT_ACC, NewSensor, 460, index);
        QVERIFY(c.client.hasUnsentEdits());
    }
    if (way == Way::GivenAddress) {
        QVERIFY(startMode(c));
        c.fake.addLineModule({NewSensor, 0, SECT_ACC});
    }
    const Konfig_Line_t held = c.fake.lineConfig();
    const auto changeRows = [&]() {
        switch (how) {
        case RowChange::SensorSwapped:
            c.fake.vacateModuleRow(10, 10);
            c.fake.appendModuleRow(10, 450, OtherToolsSensor, SECT_ACC);
            break;
        case RowChange::SensorEdited: {
            Konfig_Section_t sensor = fakeRecord<Konfig_Section_t>(c.fake, 10, 4);
            sensor.Range = quint8((sensor.Range + 1) % 4);
            c.fake.setRecord(10, 4, sensor);
            break;
        }
        case RowChange::IoEdited: {
            Konfig_MVV_t io = fakeRecord<Konfig_MVV_t>(c.fake, 15, 2);
            io.TSign = quint8(io.TSign + 10);
            c.fake.setRecord(15, 2, io);
            break;
        }
        }
        QCOMPARE(c.fake.lineConfig().SensorCount, held.SensorCount);
        if (monitoring)
            QVERIFY(statusBlocksPass(c));
    };

    QSignalSpy told(&c.client, &LantrelClient::controllerConfigurationChanged);
    QHash<int, QByteArray> meanwhile;
    const int errors = outcome.errors.size();
    const int writes = outcome.writes;
    const int datasets = outcome.datasets;
    c.fake.clearLog();
    c.fake.clearCommands();
    QString operation;
    const auto question = [&]() {
        changeRows();
        meanwhile = configurationBytes(c.fake);
        return true;
    };
    if (way == Way::GivenAddress) {
        operation = QStringLiteral("Удаление модуля ПС-Л с адресом 201");
        QVERIFY(!giveAddressInMode(c, 201, SECT_ACC, NewSensor, question));
    } else {
        operation = QStringLiteral("Удаление модуля ВТ-Л с адресом 3");
        const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(3);
        c.client.askFirst(question, [&]() { c.client.deleteModule(line.deviceType, line.tableIndex, 3); });
    }
    QVERIFY(waitFor([&]() { return outcome.errors.size() > errors || outcome.writes > writes; }));

    QCOMPARE(outcome.errors.size(), errors + 1);
    const QString words = outcome.errors.value(errors);
    const QString lead = QStringLiteral("Операция «%1» не выполнена: пока был открыт вопрос, в ЦУ-Л изменилось "
                                        "содержимое таблиц (")
                             .arg(operation);
    QVERIFY2(words.startsWith(lead) && words.contains(changed)
                 && words.endsWith(QStringLiteral("). В ЦУ-Л ничего не передано")),
             qPrintable(words));
    QCOMPARE(writeRequests(c.fake), QStringList());
    QCOMPARE(addressCommands(c.fake).size(), 0);
    QCOMPARE(outcome.writes, writes);
    const QString differ = filesDiffer(meanwhile, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));

    // Followed as a change the counts told: read again, or asked about.
    if (edited) {
        QVERIFY(told.count() == 1 || told.wait(LongWaitMs));
        QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }));
        QCOMPARE(outcome.datasets, datasets);
        QCOMPARE(c.client.lineModulesModel()->moduleAt(460).serialNumber, NewSensor);
        QCOMPARE(c.client.tablesPicture(), LantrelClient::TablesPicture::Unread);
        return;
    }
    QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
    QCOMPARE(told.count(), 0);
    QCOMPARE(c.client.tablesPicture(), LantrelClient::TablesPicture::Own);
    switch (how) {
    case RowChange::SensorSwapped:
        QCOMPARE(c.client.lineModulesModel()->moduleAt(450).serialNumber, OtherToolsSensor);
        QCOMPARE(c.client.lineModulesModel()->moduleAt(11).deviceType, quint8(DEV_NOT));
        break;
    case RowChange::SensorEdited:
        QCOMPARE(c.client.sensorsConfigModel()->moduleAt(4).range, fakeRecord<Konfig_Section_t>(c.fake, 10, 4).Range);
        break;
    case RowChange::IoEdited:
        QCOMPARE(c.client.ioModulesConfigModel()->moduleAt(2).relayTime, fakeRecord<Konfig_MVV_t>(c.fake, 15, 2).TSign);
        break;
    }
}

// A deletion goes as before where the records it rewrites are those the
// program read: nothing changed, or another tool changed a table the
// deletion does not write (it reads only those it writes, with the line
// settings and the relay modules). Over a file's tables, which are to
// replace the controller's whole as the question says, a swap at equal
// counts is written over.
enum class Untouched { NothingChanged, SensorEditedScpDeleted, FileOverSwap };
Q_DECLARE_METATYPE(Untouched)

void TestChangesMeanwhile::rowsUnchangedGo_data()
{
    QTest::addColumn<Untouched>("how");
    QTest::addColumn<QList<int>>("reread");   // the files read after the question

    QTest::newRow("nothing changed, sensor deleted") << Untouched::NothingChanged << QList<int>{8, 10, 13, 11, 17};
    QTest::newRow("sensor edited, line protection deleted")
        << Untouched::SensorEditedScpDeleted << QList<int>{8, 20, 17};
    QTest::newRow("file, sensor swapped, sensor deleted") << Untouched::FileOverSwap << QList<int>{8};
}

void TestChangesMeanwhile::rowsUnchangedGo()
{
    QFETCH(Untouched, how);
    QFETCH(QList<int>, reread);

    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readTables(c, outcome, false,
                       how == Untouched::FileOverSwap ? m_dir.filePath(QStringLiteral("over.xml")) : QString()));
    const quint16 address = how == Untouched::SensorEditedScpDeleted ? 302 : 3;
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(address);
    const Konfig_Line_t held = c.fake.lineConfig();
    Konfig_Section_t sensor = fakeRecord<Konfig_Section_t>(c.fake, 10, 4);
    sensor.Range = quint8((sensor.Range + 1) % 4);

    int asked = -1;
    const int errors = outcome.errors.size();
    const int writes = outcome.writes;
    c.fake.clearLog();
    c.client.askFirst(
        [&]() {
            if (how == Untouched::SensorEditedScpDeleted) {
                c.fake.setRecord(10, 4, sensor);
            } else if (how == Untouched::FileOverSwap) {
                c.fake.vacateModuleRow(10, 10);
                c.fake.appendModuleRow(10, 450, OtherToolsSensor, SECT_ACC);
            }
            asked = c.fake.logPosition();
            return true;
        },
        [&]() { c.client.deleteModule(line.deviceType, line.tableIndex, address); });
    QVERIFY(waitFor([&]() { return outcome.writes > writes && !c.client.taskRunning(); }));
    QCOMPARE(outcome.errors.mid(errors), QStringList());

    // What was read between the question and the write.
    int firstWrite = -1;
    for (const FakeRequest &r : c.fake.requestsFrom(asked)) {
        if (r.function == 21 && firstWrite < 0)
            firstWrite = r.position;
    }
    QVERIFY(firstWrite > asked);
    QList<int> files;
    for (const FakeRequest &r : c.fake.requestsFrom(asked, firstWrite)) {
        if (r.function == 20 && !files.contains(r.file()))
            files << r.file();
    }
    QCOMPARE(files, reread);

    switch (how) {
    case Untouched::NothingChanged:
        QCOMPARE(c.fake.lineConfig().SensorCount, quint16(held.SensorCount - 1));
        QCOMPARE(fakeRecord<Konfig_Section_t>(c.fake, 10, 2).LineAddr, quint16(4));
        break;
    case Untouched::SensorEditedScpDeleted:
        QCOMPARE(c.fake.lineConfig().ScpCount, quint16(held.ScpCount - 1));
        QCOMPARE(c.fake.lineConfig().SensorCount, held.SensorCount);
        QCOMPARE(fakeRecord<Konfig_MKZ_t>(c.fake, 20, 1).DeviceType, quint8(DEV_NOT));
        QCOMPARE(fakeRecord<Konfig_Section_t>(c.fake, 10, 4).Range, sensor.Range);
        break;
    case Untouched::FileOverSwap:
        // The file's sensors without the one deleted: the one at 11 is back.
        QCOMPARE(c.fake.lineConfig().SensorCount, quint16(held.SensorCount - 1));
        QCOMPARE(fakeRecord<Konfig_Section_t>(c.fake, 10, 9).LineAddr, quint16(11));
        for (const Konfig_Section_t &s : c.fake.sensors())
            QVERIFY(s.SerialNo != OtherToolsSensor);
        break;
    }
}

// A write of part of the tables that carries no unsent line mode or relay
// modules sends the line mode and relay-module count the controller holds
// as it writes, and the program holds them after it, with the relay
// modules the controller holds, marking none of them as an edit: a whole
// write next puts back nothing another tool changed. Another tool changes
// the line mode and the relay modules while the question of a deletion (with
// monitoring, whose status tells module counts only) or of the clearing is
// open. An unsent edit of the line mode goes with the deletion; the
// clearing keeps it unsent.
enum class Settings { ModeAndRelayAdded, RelayAdded, RelayRemovedAndMode, ModeOnly };
Q_DECLARE_METATYPE(Settings)

void TestChangesMeanwhile::writesLeaveTheControllersSettings_data()
{
    QTest::addColumn<bool>("clearing");   // else a deletion
    QTest::addColumn<Settings>("how");
    QTest::addColumn<bool>("modeEdited");

    for (bool clearing : {false, true}) {
        const QString name = clearing ? QStringLiteral("clearing") : QStringLiteral("deletion");
        QTest::newRow(qPrintable(name + QStringLiteral(", mode changed and relay module added")))
            << clearing << Settings::ModeAndRelayAdded << false;
        QTest::newRow(qPrintable(name + QStringLiteral(", relay module added")))
            << clearing << Settings::RelayAdded << false;
        QTest::newRow(qPrintable(name + QStringLiteral(", relay module removed and mode changed")))
            << clearing << Settings::RelayRemovedAndMode << false;
        QTest::newRow(qPrintable(name + QStringLiteral(", mode changed, mode edited")))
            << clearing << Settings::ModeOnly << true;
    }
}

void TestChangesMeanwhile::writesLeaveTheControllersSettings()
{
    QFETCH(bool, clearing);
    QFETCH(Settings, how);
    QFETCH(bool, modeEdited);
    const MonitoringFor monitor(!clearing);

    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readTables(c, outcome, !clearing));
    QCOMPARE(c.fake.lineConfig().LineMode, quint8(1));
    QCOMPARE(c.fake.lineConfig().RelayCount, quint8(2));
    const quint8 editedMode = 0;
    if (modeEdited) {
        c.client.controllerConfigModel()->setData(ControllerConfigModel::LineModeParam, editedMode, Qt::EditRole);
        QVERIFY(c.client.hasUnsentEdits());
    }

    const auto otherTool = [&]() {
        Konfig_Line_t line = c.fake.lineConfig();
        if (how == Settings::ModeAndRelayAdded || how == Settings::RelayRemovedAndMode || how == Settings::ModeOnly)
            line.LineMode = 2;
        if (how == Settings::ModeAndRelayAdded || how == Settings::RelayAdded) {
            Konfig_Modul_t third = fakeRecord<Konfig_Modul_t>(c.fake, 17, 1);
            third.IPAddr = QHostAddress(QStringLiteral("192.168.0.62")).toIPv4Address();
            third.LineAddr = 103;
            third.Reserved9 = 3;
            c.fake.setRecord(17, 2, third);
            line.RelayCount = 3;
        } else if (how == Settings::RelayRemovedAndMode) {
            c.fake.setRecord(17, 1, Konfig_Modul_t());
            line.RelayCount = 1;
        }
        c.fake.setLineConfig(line);
        if (!clearing)
            [&]() { QVERIFY(statusBlocksPass(c)); }();
        return true;
    };
    const int writes = outcome.writes;
    if (clearing) {
        c.client.askFirst(otherTool, [&]() { c.client.clearModulesConfig(); });
    } else {
        const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(3);
        c.client.askFirst(otherTool, [&]() { c.client.deleteModule(line.deviceType, line.tableIndex, 3); });
    }
    QVERIFY(waitFor([&]() { return outcome.writes > writes && !c.client.taskRunning(); }));
    QCOMPARE(outcome.errors, QStringList());

    // The controller keeps what the other tool gave it, but an edit the
    // deletion carries.
    const quint8 mode = modeEdited && !clearing ? editedMode : quint8(2);
    const quint8 relayCount = how == Settings::RelayRemovedAndMode ? 1 : how == Settings::ModeOnly ? 2 : 3;
    const QStringList relayTable = relayModuleRecords(c.fake);
    const QStringList relayModules = heldRelayModules(c.fake);
    QCOMPARE(relayModules.size(), int(relayCount));
    QCOMPARE(c.fake.lineConfig().LineMode, how == Settings::RelayAdded ? quint8(1) : mode);
    QCOMPARE(c.fake.lineConfig().RelayCount, relayCount);
    QCOMPARE(c.fake.lineConfig().SensorCount, quint16(clearing ? 0 : 23));

    // The program holds what the controller holds; an unsent edit stays one.
    const Konfig_Line_t shown = c.client.controllerConfigModel()->lineConfig;
    QCOMPARE(shown.LineMode, modeEdited ? editedMode : c.fake.lineConfig().LineMode);
    QCOMPARE(shown.RelayCount, relayCount);
    QCOMPARE(shownRelayModules(c.client), relayModules);
    QCOMPARE(c.client.hasUnsentEdits(), modeEdited && clearing);

    // A whole write puts back nothing the other tool changed.
    QSignalSpy written(&c.client, &LantrelClient::wholeConfigurationWritten);
    c.client.writeConfiguration();
    QVERIFY(written.wait(LongWaitMs));
    QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }));
    QCOMPARE(outcome.errors, QStringList());
    QCOMPARE(relayModuleRecords(c.fake), relayTable);
    QCOMPARE(c.fake.lineConfig().RelayCount, relayCount);
    QCOMPARE(c.fake.lineConfig().LineMode, modeEdited ? editedMode : quint8(how == Settings::RelayAdded ? 1 : 2));
}

// The clearing writes nothing unless it read what it leaves as the
// controller holds it: the line settings and the relay modules.
void TestChangesMeanwhile::clearingSendsNothingUnread_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<QString>("words");

    QTest::newRow("line settings") << 8 << QStringLiteral("Конфигурация линейных модулей не очищена: параметры линии ЦУ-Л не прочитаны");
    QTest::newRow("relay modules") << 17 << QStringLiteral("Конфигурация линейных модулей не очищена: из ЦУ-Л не прочитаны: записи 1–2 таблицы модулей ЖН-Т");
}

void TestChangesMeanwhile::clearingSendsNothingUnread()
{
    QFETCH(int, file);
    QFETCH(QString, words);

    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readTables(c, outcome));
    const QHash<int, QByteArray> before = configurationBytes(c.fake);
    FakeInjection refused = FakeInjection::exception(2, 20);
    refused.file = file;
    c.fake.addInjection(refused);
    c.fake.clearLog();
    const int writes = outcome.writes;
    c.client.clearModulesConfig();
    QVERIFY(waitFor([&]() { return (!outcome.errors.isEmpty() || outcome.writes > writes) && !c.client.taskRunning(); }));

    QCOMPARE(outcome.errors.size(), 1);
    QVERIFY2(outcome.errors.first().startsWith(words + QStringLiteral(". Причина: "))
                 && outcome.errors.first().endsWith(QStringLiteral("В ЦУ-Л ничего не передано")),
             qPrintable(outcome.errors.first()));
    QCOMPARE(writeRequests(c.fake), QStringList());
    const QString differ = filesDiffer(before, configurationBytes(c.fake));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
    QCOMPARE(c.client.controllerConfigModel()->lineConfig.SensorCount, c.fake.lineConfig().SensorCount);
    QCOMPARE(c.client.lineModulesModel()->moduleAt(3).serialNumber, fakeRecord<Konfig_Section_t>(c.fake, 10, 2).SerialNo);
    QVERIFY(!c.client.hasUnsentEdits());
}

// With monitoring off, the answer of a task's read of the counts comes
// after a window gave up waiting for the task, and matches the tables. It
// serves no later task: another tool then adds a sensor, and the next
// deletion reads the counts before its question, which it does not ask.
void TestChangesMeanwhile::lateAnswerLeavesCountsUnread()
{
    // The slow answer is waited for, not asked again.
    appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), LongWaitMs);
    appSettings->sync();
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readTables(c, outcome));
    const quint16 sensors = c.fake.lineConfig().SensorCount;
    Said said(c.client);
    FakeInjection slow = FakeInjection::make(FakeInjection::Delay, 20, 1, 2000);
    slow.file = 8;
    c.fake.addInjection(slow);
    const int from = c.fake.logPosition();
    // The address task of the line modules page, whose module takes the
    // place of the I/O module at 201: it reads the counts before its address.
    c.fake.addLineModule({NewSensor, 0, SECT_ACC});
    const LineModuleRecord occupant = c.client.lineModulesModel()->moduleAt(201);
    c.client.askFirst([&]() { return c.client.deleteForAddress(occupant.deviceType, occupant.tableIndex, 201); },
                      [&]() { c.client.setModuleAddressSerial(SECT_ACC, NewSensor, 201, false); });
    QVERIFY(waitFor([&]() { return firstReadOf(c.fake, 8, from) >= 0; }));
    c.client.abandonAwaitedTask();
    QVERIFY(!c.client.taskRunning());
    QVERIFY(waitFor([&]() {
        return said.log.contains(QStringLiteral("Ответ на запрос чтения вне выполняемого чтения конфигурации не учтён"));
    }));
    QCOMPARE(c.fake.lineConfig().SensorCount, sensors);
    QCOMPARE(outcome.errors, QStringList());

    c.fake.appendModuleRow(10, 450, OtherToolsSensor, SECT_ACC);
    FirstErrorAt refused(c);
    int asked = 0;
    c.fake.clearLog();
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(3);
    c.client.askFirst([&]() { return ++asked, true; },
                      [&]() { c.client.deleteModule(line.deviceType, line.tableIndex, 3); });
    QVERIFY(waitFor([&]() { return !outcome.errors.isEmpty() && !c.client.taskRunning(); }));
    QCOMPARE(asked, 0);
    QCOMPARE(lineReads(c.fake, refused.position), 1);
    QVERIFY2(outcome.errors.first().contains(QStringLiteral("(датчиков: %1 → %2)").arg(sensors).arg(sensors + 1)),
             qPrintable(outcome.errors.first()));
    QCOMPARE(writeRequests(c.fake), QStringList());
}

// In the addressing mode the window gives up waiting for the address task
// while it reads the tables it would write over, another tool having edited
// a sensor row meanwhile. The pages that answer after the task ended are
// no read of the program's tables: the models keep what they showed.
void TestChangesMeanwhile::lateTablesGoNowhere()
{
    // The slow page is waited for, not asked again.
    appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), LongWaitMs);
    appSettings->sync();
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readTables(c, outcome));
    QVERIFY(startMode(c));
    c.fake.addLineModule({NewSensor, 0, SECT_ACC});
    const quint8 range = c.client.sensorsConfigModel()->moduleAt(4).range;
    Konfig_Section_t sensor = fakeRecord<Konfig_Section_t>(c.fake, 10, 4);
    sensor.Range = quint8((sensor.Range + 1) % 4);
    c.fake.setRecord(10, 4, sensor);
    Said said(c.client);
    FakeInjection slow = FakeInjection::make(FakeInjection::Delay, 20, 1, 2000);
    slow.file = 10;
    c.fake.addInjection(slow);
    const int from = c.fake.logPosition();
    const LineModuleRecord occupant = c.client.lineModulesModel()->moduleAt(201);
    c.client.askFirst([&]() { return c.client.deleteForAddress(occupant.deviceType, occupant.tableIndex, 201); },
                      [&]() { c.client.setModuleAddressSerial(SECT_ACC, NewSensor, 201, false); });
    int slowAt = -1;
    QVERIFY(waitFor([&]() { return (slowAt = firstReadOf(c.fake, 10, from)) >= 0; }));
    c.client.abandonAwaitedTask();
    QVERIFY(!c.client.taskRunning());

    // Every read from the slow page on, the last one of the relay modules,
    // is answered after the task ended.
    const QString unasked = QStringLiteral("Ответ на запрос чтения вне выполняемого чтения конфигурации не учтён");
    QVERIFY(waitFor([&]() {
        QSet<QPair<int, int>> pages;
        for (const FakeRequest &r : c.fake.requestsFrom(slowAt)) {
            if (r.function == 20)
                pages.insert({r.file(), r.record()});
        }
        return pages.contains({17, 2}) && said.log.count(unasked) >= pages.size();
    }));
    QCOMPARE(c.client.sensorsConfigModel()->moduleAt(4).range, range);
    QCOMPARE(outcome.errors, QStringList());
    QCOMPARE(c.fake.requests(21).size(), 0);
    QCOMPARE(addressCommands(c.fake).size(), 0);
}

QTEST_GUILESS_MAIN(TestChangesMeanwhile)
#include "tst_changesmeanwhile.moc"
