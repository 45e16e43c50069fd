// Whose module tables a deletion from the line modules page writes: a file's
// not yet sent, which replace the controller's whole, or the controller's
// own as read or written last, of which it writes only what it takes. The
// question says which, and the controller then holds what it said.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "controllerstates.h"
#include "linemodulespagerig.h"

using namespace LineModulesTest;
using ClientTest::MonitoringFor;

namespace {

const QString UnreadWords = QStringLiteral("Конфигурация не читалась из ЦУ-Л");
const QString SensorTableWords = QStringLiteral("таблица модулей ВТ-Л и ВС-Л");

// The module at `address`, as the controller's module tables hold it: its
// serial number, or 0 for none.
quint32 heldAt(const FakeController &fake, quint16 address)
{
    for (const Konfig_Section_t &r : fake.sensors()) {
        if (r.DeviceType != 0 && r.LineAddr == address)
            return r.SerialNo;
    }
    for (const Konfig_MVV_t &r : fake.ioModules()) {
        if (r.DeviceType != 0 && r.LineAddr == address)
            return r.SerialNo;
    }
    for (const Konfig_MKZ_t &r : fake.scpModules()) {
        if (r.DeviceType != 0 && r.LineAddr == address)
            return r.SerialNo;
    }
    return 0;
}

// `count` status blocks told to the client from now on, and no task
// running after them: whatever they started has ended.
bool statusPasses(LantrelClient &client, int count)
{
    QSignalSpy status(&client, &LantrelClient::powerStatusChanged);
    return waitFor([&]() { return status.count() >= count && !client.taskRunning(); });
}

} // namespace

class TestDeletionTables : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ClientTest::setUpQuietEnvironment(m_dir, this); }
    void cleanup() { MonitoringFor::set(false); }

    void deletionOverFileLoadedOffline_data();
    void deletionOverFileLoadedOffline();
    void deletionBesideUnsentAdd();
    void deletionAfterCountsReadAgain_data();
    void deletionAfterCountsReadAgain();

private:
    QTemporaryDir m_dir;
};

// A file loaded offline, then the connection, whose read is declined: the
// controller's line settings were never read, and another tool gave it a
// line-protection module and changed an I/O module meanwhile. The deletion
// from the menu, or the one the addressing mode makes to give a sensor the
// address of an I/O module, writes the file's tables whole, less the module,
// whatever the status told or did not; its question says so with the
// controller's counts against the file's. The same deletion made in the file
// offline says what the controller is to hold.
void TestDeletionTables::deletionOverFileLoadedOffline_data()
{
    QTest::addColumn<bool>("addressing");
    QTest::addColumn<bool>("monitoring");   // the status blocks tell the module counts
    QTest::addColumn<QString>("counts");

    const QString sensorGoes = QStringLiteral("датчиков: 24 → 23; ТЗ-Л: 3 → 2");
    const QString ioGoes = QStringLiteral("ПС-Л: 4 → 3; ТЗ-Л: 3 → 2");
    QTest::newRow("menu deletion, status told") << false << true << sensorGoes;
    QTest::newRow("menu deletion, no status") << false << false << sensorGoes;
    QTest::newRow("addressing mode add, status told") << true << true << ioGoes;
    QTest::newRow("addressing mode add, no status") << true << false << ioGoes;
}

void TestDeletionTables::deletionOverFileLoadedOffline()
{
    QFETCH(bool, addressing);
    QFETCH(bool, monitoring);
    QFETCH(QString, counts);
    const MonitoringFor monitor(monitoring);

    Rig rig;
    QVERIFY(rig.ready);
    LantrelClient &client = rig.pc.client;
    FakeController &fake = rig.pc.fake;
    const QString file = m_dir.filePath(QStringLiteral("offline.xml"));
    QVERIFY(client.saveConfigFile(file));

    // Offline: the controller is changed by another tool, the file loaded.
    client.shutdownDriver();
    fake.appendModuleRow(20, 350, serialOf(22, 7001), SECT_MKZ);
    Konfig_MVV_t io = fake.record<Konfig_MVV_t>(15, 3);
    io.TSign = quint8(io.TSign + 1);
    fake.setRecord(15, 3, io);
    QSignalSpy datasets(&client, &LantrelClient::datasetChanged);
    QVERIFY(client.loadConfigFile(file));
    QVERIFY(waitFor([&]() { return datasets.count() == 1 && !client.taskRunning(); }));
    QVERIFY(client.fileUnsent());

    // Connected, the read it would take is asked about: "Нет".
    QSignalSpy asked(&client, &LantrelClient::controllerConfigurationChanged);
    QSignalSpy status(&client, &LantrelClient::powerStatusChanged);
    QVERIFY(ClientTest::connectClient(client));
    client.rereadConfiguration();
    QVERIFY(waitFor([&]() { return asked.count() == 1 && !client.taskRunning(); }));
    if (monitoring)
        QVERIFY(statusPasses(client, 1));
    QCOMPARE(datasets.count(), 1);
    QVERIFY(client.fileUnsent());
    rig.page->disableFormActions(false);

    // The same deletion in the file offline.
    const quint16 address = addressing ? 201 : 24;
    const QString expected = m_dir.filePath(QStringLiteral("offline-expected.xml"));
    {
        LantrelClient offline;
        ControllerStates::Outcome offlineOutcome(offline);
        QVERIFY(offline.loadConfigFile(file));
        QVERIFY(waitFor([&]() { return offlineOutcome.datasets == 1; }));
        const LineModuleRecord line = offline.lineModulesModel()->moduleAt(address);
        offline.deleteModule(line.deviceType, line.tableIndex, address);
        QVERIFY(waitFor([&]() { return offlineOutcome.writes == 1; }));
        QCOMPARE(offlineOutcome.errors, QStringList());
        QVERIFY(offline.saveConfigFile(expected));
    }

    QSignalSpy errors(&client, &LantrelClient::clientError);
    QSignalSpy written(&client, &LantrelClient::writeFinished);
    fake.clearLog();
    WindowTest::MessageBoxRecorder boxes;
    deleteByPage(rig, addressing);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitFor([&]() { return !client.taskRunning() && (!written.isEmpty() || !errors.isEmpty()); }));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(written.count(), 1);

    QFile saved(expected);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString differ = ControllerStates::fileHoldsController(saved.readAll(), fake);
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
    QCOMPARE(heldAt(fake, 350), quint32(0));
    // The sensor the addressing mode puts in the place waits for the next write.
    if (addressing)
        QCOMPARE(client.lineModulesModel()->moduleAt(201).serialNumber, NewSensor);

    const QStringList questions = questionsAsked(boxes);
    QCOMPARE(questions.size(), 1);
    QVERIFY2(!questions.first().contains(UnreadWords), qPrintable(questions.first()));
    const QString fileWords = QStringLiteral("<p>Конфигурация загружена из файла и не передана в ЦУ-Л: удаление "
                                             "запишет в ЦУ-Л все таблицы модулей из файла целиком, без удаляемого "
                                             "модуля, вместо таблиц ЦУ-Л (%1).</p>")
                                  .arg(counts);
    QVERIFY2(questions.first().contains(fileWords), qPrintable(questions.first()));
}

// Read, with the status telling the counts, and a sensor added in the
// program and not sent; two status blocks tell the controller's counts,
// which are those it was read with, not those of the program's line
// settings. The tables are the controller's: the deletion of an I/O module
// that no sensor's interaction drives writes the line settings, the I/O
// modules and the interactions alone, and the added sensor stays unsent.
void TestDeletionTables::deletionBesideUnsentAdd()
{
    const MonitoringFor monitor;
    // With eight I/O modules no sensor's interaction drives the first one.
    Rig rig(24, 8, 2);
    QVERIFY(rig.ready);
    LantrelClient &client = rig.pc.client;
    FakeController &fake = rig.pc.fake;
    QVERIFY(statusPasses(client, 2));
    for (int k = 0; k < client.interactionsConfigModel()->rowCount(); ++k) {
        const InteractionRecord rec = client.interactionsConfigModel()->interactionAt(k);
        QVERIFY(!(rec.executorType == SECT_MVV && rec.executorNumber == 1 && rec.sourceKind == SensorModuleSource));
    }

    quint16 index = 0;
    client.addModule(SECT_ACC, NewSensor, 450, index);
    QCOMPARE(client.lineModulesModel()->moduleAt(450).serialNumber, NewSensor);
    QCOMPARE(client.controllerConfigModel()->lineConfig.SensorCount, quint16(25));
    QVERIFY(client.hasUnsentModuleTableEdits());
    QVERIFY(statusPasses(client, 2));

    QSignalSpy errors(&client, &LantrelClient::clientError);
    QSignalSpy written(&client, &LantrelClient::writeFinished);
    fake.clearLog();
    WindowTest::MessageBoxRecorder boxes;
    rig.deleteFromMenu(201);
    QVERIFY(waitFor([&]() { return !client.taskRunning() && (!written.isEmpty() || !errors.isEmpty()); }));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(written.count(), 1);

    QCOMPARE(tablesWritten(fake),
             sortedList({QStringLiteral("21 file 8"), QStringLiteral("21 file 11"), QStringLiteral("21 file 15")}));
    const QStringList questions = questionsAsked(boxes);
    QCOMPARE(questions.size(), 1);
    QVERIFY2(!questions.first().contains(UnreadWords), qPrintable(questions.first()));
    QVERIFY2(!questions.first().contains(SensorTableWords), qPrintable(questions.first()));
    // Nor the line settings as an edit sent along: they go with the
    // controller's sensor count, not the one the add changed.
    QVERIFY2(!questions.first().contains(QStringLiteral("параметры линии")), qPrintable(questions.first()));
    QCOMPARE(heldAt(fake, 201), quint32(0));
    QCOMPARE(fake.lineConfig().IoCount, quint16(7));
    // The added sensor: in the program, not in the controller, still unsent.
    QCOMPARE(heldAt(fake, 450), quint32(0));
    QCOMPARE(fake.lineConfig().SensorCount, quint16(24));
    QCOMPARE(client.lineModulesModel()->moduleAt(450).serialNumber, NewSensor);
    QVERIFY(client.hasUnsentModuleTableEdits());
    QVERIFY(client.unsentEditsSentWithDeletion(sensorTypeAt(5), 5).contains(SensorTableWords));
}

// Another tool adds a sensor, as the status tells or a deletion, reading the
// counts first, finds and refuses; either way the program reads the
// controller again whole. The tables are the controller's again: the deletion of a sensor
// asks nothing of unread tables and writes the line settings, the sensors,
// their rules and the interactions, and the added sensor stays.
void TestDeletionTables::deletionAfterCountsReadAgain_data()
{
    QTest::addColumn<bool>("monitoring");
    QTest::newRow("status told the change") << true;
    QTest::newRow("a refused deletion read it") << false;
}

void TestDeletionTables::deletionAfterCountsReadAgain()
{
    QFETCH(bool, monitoring);
    const MonitoringFor monitor(monitoring);

    Rig rig;
    QVERIFY(rig.ready);
    LantrelClient &client = rig.pc.client;
    FakeController &fake = rig.pc.fake;
    if (monitoring)
        QVERIFY(statusPasses(client, 2));

    const quint32 added = serialOf(24, 7001);
    QSignalSpy datasets(&client, &LantrelClient::datasetChanged);
    QSignalSpy errors(&client, &LantrelClient::clientError);
    fake.appendModuleRow(10, 450, added, SECT_ACC);
    if (monitoring) {
        // The status tells the new counts: the program reads the tables.
        QVERIFY(waitFor([&]() { return datasets.count() == 1 && !client.taskRunning(); }));
        QVERIFY(statusPasses(client, 1));
    } else {
        {
            WindowTest::MessageBoxRecorder boxes;
            rig.deleteFromMenu(24);
            QVERIFY(waitFor([&]() { return !client.taskRunning() && !errors.isEmpty(); }));
            QCOMPARE(questionsAsked(boxes), QStringList());
        }
        QVERIFY2(errors.first().first().toString().contains(QStringLiteral("датчиков: 24 → 25")),
                 qPrintable(errors.first().first().toString()));
        QCOMPARE(ClientTest::writeRequests(fake), QStringList());
        errors.clear();
        // The counts it read are a change told: the tables are read again.
        QVERIFY(waitFor([&]() { return datasets.count() == 1 && !client.taskRunning(); }));
        rig.page->disableFormActions(false);
    }
    QVERIFY(client.datasetComplete());
    QCOMPARE(client.lineModulesModel()->moduleAt(450).serialNumber, added);

    QSignalSpy written(&client, &LantrelClient::writeFinished);
    fake.clearLog();
    WindowTest::MessageBoxRecorder boxes;
    rig.deleteFromMenu(24);
    QVERIFY(waitFor([&]() { return !client.taskRunning() && (!written.isEmpty() || !errors.isEmpty()); }));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(written.count(), 1);

    QCOMPARE(tablesWritten(fake), sortedList({QStringLiteral("21 file 8"), QStringLiteral("21 file 10"),
                                              QStringLiteral("21 file 11"), QStringLiteral("21 file 13")}));
    const QStringList questions = questionsAsked(boxes);
    QCOMPARE(questions.size(), 1);
    QVERIFY2(!questions.first().contains(UnreadWords), qPrintable(questions.first()));
    QCOMPARE(heldAt(fake, 24), quint32(0));
    QCOMPARE(heldAt(fake, 450), added);
    QCOMPARE(fake.lineConfig().SensorCount, quint16(24));
    QCOMPARE(fakeTablesDiffer(fake, client), QStringList());
}

QTEST_MAIN(TestDeletionTables)
#include "tst_deletiontables.moc"
